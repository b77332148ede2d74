"""The library's two money forms, converted to and from Decimal.

Money counts ten-thousandths of a unit in 8 bytes and is read from text
with two decimal places; SmallMoney counts thousandths in 4 bytes.  The
conversions run through the library's own functions, so Python sees the
values a host sees.  Where the library would quietly drop digits or
saturate an amount, these functions raise instead: an amount with more
places than the form reads, or beyond its range, is a BadArgumentError.
"""
import ctypes
from decimal import (ROUND_DOWN, Context, Decimal, DivisionByZero, InvalidOperation, Overflow,
                     localcontext)

from . import _mirror
from ._native import load_library
from .errors import BadArgumentError

MONEY_PLACES = 2
SMALL_MONEY_PLACES = 3
MONEY_MAX = Decimal("922337203685477.58")      # the largest magnitude read with 2 places
SMALL_MONEY_MAX = Decimal("2147483.647")

# The checks compute in a context of their own, so that the caller's decimal
# context (fewer digits, traps off, another rounding) changes neither which
# amounts are taken nor the text they become.  An integer part of this many
# digits fits no slot and no form; below it every amount is exact here.
_CONTEXT = Context(prec=50, rounding=ROUND_DOWN, traps=[InvalidOperation, Overflow, DivisionByZero])
_TOO_MANY_DIGITS = 30


def to_decimal(value, what="amount"):
    """An int, str or Decimal (a float through its shortest text) as a
    finite Decimal; BadArgumentError for anything else."""
    if isinstance(value, bool):
        raise BadArgumentError("%s: not a number: %r" % (what, value))
    if isinstance(value, float):
        value = repr(value)
    try:
        d = value if isinstance(value, Decimal) else Decimal(value)
    except (InvalidOperation, TypeError, ValueError):
        raise BadArgumentError("%s: not a number: %r" % (what, value)) from None
    if not d.is_finite():
        raise BadArgumentError("%s: not a finite number: %r" % (what, value))
    return d


def amount_text(value, places, what="amount", limit=None):
    """The fixed-point text of an amount with exactly ``places`` decimals;
    BadArgumentError when it has more places, or its magnitude is above
    ``limit``."""
    d = to_decimal(value, what)
    with localcontext(_CONTEXT):
        if d != 0 and d.adjusted() >= _TOO_MANY_DIGITS:
            if limit is not None:
                raise BadArgumentError("%s %s is beyond the range of the form (%s)"
                                       % (what, value, limit))
            raise BadArgumentError("%s %s has too many digits" % (what, value))
        if d == 0:
            d = abs(d)  # "-0" would be stored as a negative zero
        if d != d.quantize(Decimal(1).scaleb(-places)):
            raise BadArgumentError("%s %s has more than %d decimal places" % (what, value, places))
        if limit is not None and abs(d) > limit:
            raise BadArgumentError("%s %s is beyond the range of the form (%s)"
                                   % (what, value, limit))
        return format(d, ".%df" % places)


def money(value, library=None):
    """A Money record for an amount (at most two decimal places)."""
    text = amount_text(value, MONEY_PLACES, limit=MONEY_MAX)
    out = _mirror.Money()
    load_library(library).VQAPI_StrToMoney(text.encode("ascii"), ctypes.byref(out))
    return out


def from_money(value, library=None):
    """The amount of a Money record (or of its 64-bit raw value) as a Decimal
    with two places, as the library prints it."""
    if isinstance(value, int) and not isinstance(value, bool):
        if not -2**63 <= value < 2**64:
            raise BadArgumentError("%d is not a 64-bit Money value" % value)
        raw = value & 0xFFFFFFFFFFFFFFFF
        value = _mirror.Money(raw & 0xFFFFFFFF, raw >> 32)
    elif not isinstance(value, _mirror.Money):
        raise BadArgumentError("not a Money record or value: %r" % (value,))
    return Decimal(load_library(library).VQAPI_MoneyToStr(value).decode("ascii"))


def small_money(value, library=None):
    """A SmallMoney value (an int) for an amount (at most three places)."""
    text = amount_text(value, SMALL_MONEY_PLACES, limit=SMALL_MONEY_MAX)
    out = ctypes.c_int32()
    load_library(library).VQAPI_StrToSmallMoney(text.encode("ascii"), ctypes.byref(out))
    return out.value


def from_small_money(value, library=None):
    """The amount of a SmallMoney value as a Decimal with three places."""
    if isinstance(value, bool) or not isinstance(value, int) or not -2**31 <= value < 2**31:
        raise BadArgumentError("not a 32-bit SmallMoney value: %r" % (value,))
    return Decimal(load_library(library).VQAPI_SmallMoneyToStr(value).decode("ascii"))

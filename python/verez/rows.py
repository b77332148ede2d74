"""The rows and results of the fund operations, as dataclasses.

Texts are str (decoded from GBK), amounts, units, prices and ratios are
Decimal (None where the server left the field empty), serial numbers int.
An amount the server writes is an optional sign and ASCII digits with at
most one decimal point, white space around them; any other text (an exponent,
NaN, Infinity, "1_000", the digits of another script) raises
ProtocolError, as a text that is no number at all does.
Each dataclass is filled from its record of the header by one table,
FIELDS: attribute, record field, kind.
"""
import codecs
import re
from dataclasses import dataclass
from decimal import Decimal
from typing import Optional

from .errors import ProtocolError


@dataclass(frozen=True)
class Fund:
    """A fund, from funds() (fund codes) and fund_info() (which adds the
    company and the charge mode)."""
    code: str
    name: str
    state: str                       # 0 open, 1 issuing, 2/3 purchases/redemptions suspended, ...
    issue_units: Optional[Decimal]
    issue_price: Optional[Decimal]
    nav: Optional[Decimal]           # net asset value of one unit
    min_individual: Optional[Decimal]
    min_institution: Optional[Decimal]
    min_holding: Optional[Decimal]
    max_redeem: Optional[Decimal]
    max_ratio_individual: Optional[Decimal] = None
    max_ratio_institution: Optional[Decimal] = None
    company: str = ""
    charge_mode: str = ""


@dataclass(frozen=True)
class FundBusiness:
    """A business a fund allows, from fund_businesses()."""
    code: str
    company: str
    name: str
    state: str
    issue_units: Optional[Decimal]
    business: str
    min_individual: Optional[Decimal]
    min_institution: Optional[Decimal]
    issue_price: Optional[Decimal]
    nav: Optional[Decimal]
    charge_mode: str


@dataclass(frozen=True)
class Holding:
    """Units of one fund held by an account, from holdings()."""
    registrar_account: str
    fund_code: str
    fund_name: str
    units_yesterday: Optional[Decimal]
    units: Optional[Decimal]
    available: Optional[Decimal]
    frozen: Optional[Decimal]
    market_value: Optional[Decimal]


@dataclass(frozen=True)
class Order:
    """An order, from orders() and orders_between() (which add the last
    three fields)."""
    fund_code: str
    registrar_account: str
    trading_account: str
    serial: int
    business: str
    amount: Optional[Decimal]
    units: Optional[Decimal]
    time: str
    state: str
    state_text: str
    info: str
    error_info: str = ""
    date: str = ""
    fund_name: str = ""


@dataclass(frozen=True)
class Trade:
    """A confirmed order, from trades() and trades_between()."""
    registrar_account: str
    trading_account: str
    account: str
    fund_name: str
    fund_code: str
    order_date: str
    serial: int
    order_units: Optional[Decimal]
    order_amount: Optional[Decimal]
    trade_date: str
    units: Optional[Decimal]
    amount: Optional[Decimal]
    price: Optional[Decimal]
    business: str
    error_code: int


@dataclass(frozen=True)
class RegistrarAccount:
    """An account at a fund company's registrar, from registrar_accounts()."""
    state: str
    registrar_account: str
    holder_name: str
    id_number: str


@dataclass(frozen=True)
class TradingAccount:
    """A trading account, from trading_accounts(); ``main`` is known only
    from main_accounts()."""
    account: str
    main: Optional[bool] = None


@dataclass(frozen=True)
class Dividend:
    """A dividend paid, from dividends()."""
    date: str
    fund_code: str
    fund_name: str
    basis_units: Optional[Decimal]
    company: str
    account: str
    registrar_account: str
    branch: str
    city: str
    mode: str
    amount: Optional[Decimal]
    reinvested_units: Optional[Decimal]
    ratio: Optional[Decimal]
    per_unit: Optional[Decimal]
    fee: Optional[Decimal]
    stamp_tax: Optional[Decimal]
    extra1: str
    extra2: str


@dataclass(frozen=True)
class Cash:
    """The cash of an account, from cash(): its balance and what new orders
    may use."""
    balance: Optional[Decimal]
    available: Optional[Decimal]


@dataclass(frozen=True)
class Receipt:
    """The outcome of an order: the serial number the server gave it, and
    whether every step of the operation went through."""
    serial: int
    done: bool


# Record field of each attribute, and its kind: s text, c one character,
# d Decimal, i integer, b flag ("1" is True).
FIELDS = {
    "jjdm": (Fund, "code:jjdm name:jjmc state:ztbz/c issue_units:fxzs/d issue_price:fxjg/d "
                   "nav:jjjg/d min_individual:grzdrgje/d min_institution:frzdrgje/d "
                   "min_holding:zdcyfe/d max_redeem:zgshfe/d max_ratio_individual:grzgcybl/d "
                   "max_ratio_institution:frzgcybl/d"),
    "jjxx": (Fund, "code:jjdm company:djgsjc name:jjmc state:ztbz/c issue_units:fxzs/d "
                   "issue_price:fxjg/d nav:jjjg/d min_individual:grzdrgje/d "
                   "min_institution:frzdrgje/d min_holding:zdcyfe/d max_redeem:zgshfe/d "
                   "charge_mode:sffs"),
    "jyjjxx": (FundBusiness, "code:jjdm company:djgsjc name:jjmc state:ztbz/c issue_units:fxzs/d "
                             "business:jylxmc min_individual:grzdfss/d min_institution:frzdfss/d "
                             "issue_price:fxjg/d nav:jjjg/d charge_mode:sffs"),
    "jjgf": (Holding, "registrar_account:tadm fund_code:jjdm fund_name:jjmc "
                      "units_yesterday:zrgfye/d units:gfye/d available:gfkys/d frozen:gfycdjs/d "
                      "market_value:zqsz/d"),
    "jjwt": (Order, "fund_code:jjdm registrar_account:tadm trading_account:jyzh serial:lsh/i "
                    "business:jylx amount:wtje/d units:wtsl/d time:wtsj state:shfs "
                    "state_text:fsbz info:hfbz"),
    "qbwt": (Order, "fund_code:jjdm registrar_account:tadm trading_account:jyzh serial:lsh/i "
                    "business:jylx amount:wtje/d units:wtsl/d time:wtsj state:shfs "
                    "state_text:fsbz info:hfbz error_info:wterrinfo date:wtrq fund_name:jjmc"),
    "jjcj": (Trade, "registrar_account:tadm trading_account:jyzh account:zjzh fund_name:jjmc "
                    "fund_code:jjdm order_date:wtrq serial:lsh/i order_units:wtsl/d "
                    "order_amount:wtje/d trade_date:cjrq units:cjsl/d amount:cjje/d price:cjjg/d "
                    "business:jylx error_code:errcode/i"),
    "tadm": (RegistrarAccount, "state:zhzt/c registrar_account:tadm holder_name:gdxm id_number:zjhm"),
    "jyzh": (TradingAccount, "account:jyzh"),
    "zjyzh": (TradingAccount, "account:jyzh main:mainjyzh/b"),
    "fhmx": (Dividend, "date:fhrq fund_code:jjdm fund_name:jjmc basis_units:fhdjgs/d company:djgsdm "
                       "account:zjzh registrar_account:tadm branch:yybdm city:city mode:fhbz/c "
                       "amount:fhje/d reinvested_units:fhgs/d ratio:fhbl/d per_unit:mgfhje/d "
                       "fee:sxf/d stamp_tax:yhs/d extra1:zf1 extra2:zf2"),
}


def _undecodable(error):
    """U+FFFD for a code that is not GBK.  A lead byte and a trail byte of
    0x80 or above are one code without a character (a user-defined one, a
    gap): both are passed, so that the trail is not read as the lead of a
    character that is not there.  An ASCII byte after a lead stays itself.
    The byte 0x80 alone is the euro sign, as glibc's GBK and Windows' code
    page 936 read it (Python's own GBK has no euro sign); encoding, the
    euro sign becomes 0x80, and any other character GBK lacks is an error."""
    if isinstance(error, UnicodeEncodeError):
        euros = error.object[error.start:error.end]
        if euros.strip("\u20ac"):
            raise error
        return b"\x80" * len(euros), error.end
    data, at = error.object, error.start
    if data[at] == 0x80:
        return "\u20ac", at + 1
    pair = 0x81 <= data[at] <= 0xFE and at + 1 < len(data) and 0x80 <= data[at + 1] <= 0xFE
    return "\ufffd", at + (2 if pair else 1)


codecs.register_error("verez.gbk", _undecodable)


def gbk(data):
    """GBK bytes as str, each code that is not GBK as U+FFFD."""
    return bytes(data).decode("gbk", "verez.gbk")


def to_gbk(value):
    """A str as GBK bytes; UnicodeEncodeError for a character GBK lacks."""
    return value.encode("gbk", "verez.gbk")


def text(raw):
    """A GBK text of a record slot, up to its NUL."""
    if isinstance(raw, int):
        raw = bytes([raw])
    return gbk(bytes(raw).split(b"\0", 1)[0])


# Decimal() reads more than an amount: NaN and sNaN (which raise in the
# caller's comparisons, and make its row unhashable), Infinity, exponents
# ("1e999", which no quantize to cents takes), "1_000" as 1000 and the
# digits of any script (full-width "１２３" as 123), none of which is the
# text the server wrote as an amount.
_AMOUNT = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)\Z")


def decimal(raw, what):
    """A decimal text of the server as a Decimal; None when empty."""
    t = text(raw).strip()
    if not t:
        return None
    if not _AMOUNT.match(t):
        raise ProtocolError("%s is not a decimal number: %r" % (what, t))
    return Decimal(t)


def build(member, record):
    """The dataclass of a query's result record (the CxResult member)."""
    cls, spec = FIELDS[member]
    values = {}
    for item in spec.split():
        attr, _, source = item.partition(":")
        field, _, kind = source.partition("/")
        raw = getattr(record, field)
        if kind == "d":
            values[attr] = decimal(raw, field.upper())
        elif kind == "i":
            values[attr] = int(raw)
        elif kind == "b":
            values[attr] = text(raw) == "1"
        else:
            values[attr] = text(raw)
    return cls(**values)


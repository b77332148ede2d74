"""Connections: connect(), the fund operations and queries, request()."""
import ctypes
import math
import socket
import threading
from contextlib import contextmanager
from dataclasses import dataclass

from . import _layouts, _mirror as m, rows
from ._native import load_library
from .errors import (BadArgumentError, BusyError, ConnectError, ConnectionLostError,
                     InterfaceError, Interrupted, OrderIncompleteError, ProtocolError,
                     RefusedError, TimeoutError, VerezError)
from .money import amount_text

_slots_in_use = set()
_slots_lock = threading.Lock()

# Error record codes of the library, and the exception each one raises.
_RECORD_ERRORS = {
    m.VQ_ANSWER_ERR_MALFORMED: ProtocolError,
    m.VQ_ANSWER_ERR_TIMEOUT: TimeoutError,
    m.VQ_ANSWER_ERR_LOST: ConnectionLostError,
    m.VQ_ANSWER_ERR_REFUSED: BadArgumentError,
}

# The library's own error texts, by their codes: an error text can stay on
# the connection after a later request of the same operation was answered
# (a cancellation's order check goes out after its refund failed).
_LIBRARY_TEXTS = {
    "数据分组错误！": m.VQ_ANSWER_ERR_MALFORMED,
    "请求超时！": m.VQ_ANSWER_ERR_TIMEOUT,
    "数据发送错误！": m.VQ_ANSWER_ERR_LOST,
    "连接已被断开！": m.VQ_ANSWER_ERR_LOST,
}


@dataclass(frozen=True)
class Teller:
    """Teller information stored in a connection: teller1 and teller2 go
    into the fund requests that carry the teller, header1 and header2 into
    the header of every request block.  Those carry at most 6, 20, 4 and 10
    bytes of them (GBK): a longer text raises BadArgumentError."""
    teller1: str = ""
    teller2: str = ""
    header1: str = ""
    header2: str = ""


@dataclass(frozen=True)
class Counter:
    """The counter's information, from counter()."""
    code: str
    branch: str
    name: str
    address: str
    phone: str
    teller: str
    teller_name: str
    tellers: int
    state: str
    city: str


def _gbk(value, what, secret=False):
    if not isinstance(value, str):
        raise BadArgumentError("%s must be a str, not %s" % (what, type(value).__name__))
    try:
        data = rows.to_gbk(value)
    except UnicodeEncodeError:
        shown = what if secret else "%s %r" % (what, value)
        raise BadArgumentError("%s cannot be written in GBK" % shown) from None
    if b"\0" in data:
        raise BadArgumentError("%s holds a NUL character" % what)
    return data


def _put(record, field, value, what=None, room=None):
    """Writes a text into a slot of a record.  The library terminates every
    text slot of an input record at its last byte, so a slot of N bytes
    holds N-1 (``room`` overrides it).  A funds password is never part of
    an error message."""
    what = what or field
    secret = field == "funds_password"
    data = _gbk(value, what, secret)
    size = getattr(type(record), field).size
    room = size - 1 if room is None else room
    if len(data) > room:
        shown = what if secret else "%s %r" % (what, value)
        raise BadArgumentError("%s is longer than %d bytes in GBK" % (shown, room))
    setattr(record, field, data)


def _char(value, what):
    """One option character as the byte a record holds (never 0)."""
    data = _gbk(value, what) if isinstance(value, str) else None
    if data is None or len(data) != 1:
        raise BadArgumentError("%s must be one single-byte character, not %r" % (what, value))
    return data


def _mode(value):
    """The operation mode: a character from "0" up, or a number 0 to 20."""
    if isinstance(value, int) and not isinstance(value, bool) and (
            0 <= value <= 20 or 48 <= value <= 255):
        return value
    if isinstance(value, str) and len(value) == 1 and 48 <= ord(value) <= 255:
        return ord(value)
    raise BadArgumentError("the operation mode is a character from '0' up, or a number 0 to 20 "
                           "or 48 to 255, "
                           "not %r" % (value,))


def _selector(account, what="account"):
    """The library chooses the request by the first character of an account:
    '0' a counter account, '1' a direct one; anything else it refuses
    without sending, so the binding refuses it first."""
    if not isinstance(account, str) or account[:1] not in ("0", "1"):
        raise BadArgumentError("%s must begin with '0' or '1' here, not %r" % (what, account))


def _int32(value, what):
    if not isinstance(value, int) or isinstance(value, bool) or not -2**31 <= value < 2**31:
        raise BadArgumentError("%s %r is not a 32-bit number" % (what, value))
    return value


def _ipv4(host):
    # A str that cannot be encoded (a lone surrogate) or that holds a NUL
    # raises ValueError from the socket module.
    try:
        socket.inet_aton(host)
        if host.count(".") == 3:
            return host
    except (OSError, TypeError, ValueError):
        pass
    try:
        return socket.gethostbyname(host)
    except (OSError, TypeError, ValueError):
        raise BadArgumentError("server %r is not an IPv4 address or a host name" % (host,)) from None


def _server_entries(servers):
    if isinstance(servers, tuple) and len(servers) == 2 and isinstance(servers[1], int):
        servers = [servers]
    servers = list(servers)
    if not 1 <= len(servers) <= 3:
        raise BadArgumentError("give one to three (host, port) pairs, not %d" % len(servers))
    entries = (m.ServerAddr * 3)()
    for entry, server in zip(entries, servers):
        try:
            host, port = server
        except (TypeError, ValueError):
            raise BadArgumentError("a server is a (host, port) pair, not %r" % (server,)) from None
        if not isinstance(port, int) or not 0 < port < 65536:
            raise BadArgumentError("port %r is not 1 to 65535" % (port,))
        entry.address = _ipv4(host).encode("ascii")
        entry.protocol = b"tcp"
        entry.port[0], entry.port[1] = port & 0xFF, port >> 8
    for entry in entries[len(servers):]:
        # An entry without an address fails at once, without a packet.
        entry.protocol = b"tcp"
    return entries


def _is_error_record(length, answer):
    """Whether VQAPI_Answer handed out an error record: the header alone,
    with a result code (a row of an answer always has 0 there), or with
    code 0 where the rows of its type are longer than the header (an error
    answer of code 0 is an error answer too)."""
    return length == m.VQ_ANSWER_HEADER_LEN and (
        answer.result_code != 0
        or m.ANSWER_LENGTHS.get(answer.request_type, 0) > m.VQ_ANSWER_HEADER_LEN)


def _error_record_fields(answer):
    """The code and message of an error record."""
    raw = bytes(answer)[m.VQ_ANSWER_ERROR_MESSAGE_OFFSET:m.VQ_ANSWER_MIN_SIZE]
    return answer.result_code, rows.text(raw)


def _take_slot():
    with _slots_lock:
        for slot in range(m.VQ_SLOT_COUNT):
            if slot not in _slots_in_use:
                _slots_in_use.add(slot)
                return slot
    raise ConnectError("all %d connection slots are in use" % m.VQ_SLOT_COUNT, m.VQ_ERR_FAILED)


def _free_slot(slot):
    with _slots_lock:
        _slots_in_use.discard(slot)


def connect(servers, timeout=10, library=None, *, teller=None, mode="0"):
    """Opens a connection to a trading server and returns it.

    ``servers``: one to three (host, port) pairs, tried in this order now
    and whenever the connection has to be made again.  ``timeout``: the
    answer timeout in seconds, 0 to 2**32 - 1, a fraction rounded up (0:
    an answer times out once the clock's second ends, as the library's
    header says); the library fixes it
    once per process, at the first connect, and a later different value
    only warns; None takes the one fixed, or 10 at the first connect.
    ``library``: the path of libverez; without it the one named by
    VEREZ_LIBRARY, else the installed one, else the one built beside these
    sources.  ``teller``: a Teller to store in the connection.
    ``mode``: the operation mode of the fund operations ("0" to "9").

    The base key comes from the library's settings (VEREZ_BASE_KEY or its
    configuration file).  Raises ConnectError when no server answered or no
    valid base key is set.
    """
    lib = load_library(library)
    entries = _server_entries(servers)
    _mode(mode)
    seconds = None
    if timeout is not None:
        # The library takes whole seconds in 32 bits: a larger value would
        # reach it wrapped (2**32 as 0, which times out every answer at the
        # end of the clock's second).  NaN fails both comparisons.
        if isinstance(timeout, (int, float)) and not isinstance(timeout, bool) and (
                0 <= timeout < 2**32):
            seconds = math.ceil(timeout)
        if seconds is None or seconds >= 2**32:
            raise BadArgumentError("timeout is a number of seconds from 0 to %d, not %r"
                                   % (2**32 - 1, timeout))
    lib.init_system(seconds)
    slot = _take_slot()
    handle = ctypes.c_size_t(0)
    slot_value = ctypes.c_int32(slot)
    connection = None
    try:
        r = lib.VQAPI_Connect_MT(entries, ctypes.byref(handle), ctypes.byref(slot_value))
        if r == m.VQ_OK:
            connection = Connection(lib, slot, handle.value, mode)
    finally:
        if connection is None:
            # Failed, or a Ctrl-C raised on the call's return: a connection
            # the library made (its handle written) has no owner, and is
            # ended with its slot given back.
            if handle.value:
                lib.VQ_Release(handle.value)
            _free_slot(slot)
    if r != m.VQ_OK:
        if r == m.VQ_ERR_BUSY:
            raise BusyError("the connection slot is in use by another thread", r)
        if r == m.VQ_ERR_NO_SERVER:
            raise ConnectError("no server entry answered, or no valid base key is set "
                               "(VEREZ_BASE_KEY, VEREZ_CONFIG, verez.ini)", r)
        raise ConnectError("the library could not create the connection", r)
    if teller is not None:
        try:
            connection.set_teller(teller)
        except BaseException:
            connection.close()
            raise
    return connection


def _unknown_outcome(r, error):
    """Whether a request that went out got no whole answer (late, cut off,
    unreadable), so that it may have been carried out."""
    return r == m.VQ_ERR_LOST or error.error_code in (
        m.VQ_ANSWER_ERR_MALFORMED, m.VQ_ANSWER_ERR_TIMEOUT, m.VQ_ANSWER_ERR_LOST)


def _may_have_been_done(error, what="the order", look="orders() before placing it again"):
    """The error of a change of unknown outcome, saying so and where it shows."""
    error.message = ("%s; %s may or may not have been carried out: look at %s"
                     % (error.message, what, look))
    error.args = (error.message,)
    return error


def _interrupted(result, cancellation):
    """The Interrupted for a Ctrl-C raised on the return of an order's call.
    The library writes the result record only when the order request went
    through: done "1" all its steps, "0" a follow-up step failed."""
    what = "the cancellation of order" if cancellation else "order"
    if result.done == b"1":
        return Interrupted("interrupted after %s %d was carried out" % (what, result.serial),
                           rows.Receipt(result.serial, True))
    if result.done == b"0":
        if cancellation:
            message = ("interrupted after the cancellation of order %d went out and a follow-up "
                       "step failed; whether the order is cancelled is not known: look at "
                       "orders() and cash()" % result.serial)
        else:
            message = ("interrupted after order %d was placed and a follow-up step failed; the "
                       "order stands: look at orders()" % result.serial)
        return Interrupted(message, rows.Receipt(result.serial, False))
    return Interrupted("interrupted; the %s may or may not have been carried out: look at "
                       "orders() before placing it again"
                       % ("cancellation" if cancellation else "order"))


class Connection:
    """A connection to the trading server.

    Made by connect(); a context manager that closes it at the end of the
    with block, after which every call raises InterfaceError.  A connection
    serves one thread at a time: a call while another thread is inside a
    call on it raises BusyError at once (give each thread its own
    connection).  Query methods run the query when called and return an
    iterator over its rows; a query without rows yields nothing.  After a
    time-out (TimeoutError) the library closes the connection and its next
    call connects again, so that the late answer is never taken for the
    answer of a later request.

    ``mode`` (an attribute, set by connect()) is the operation mode that the
    fund operations send unless a call gives its own ``mode=``.

    A connection cannot be copied or pickled (TypeError): it owns its slot
    and socket.
    """

    def __init__(self, library, slot, handle, mode="0"):
        self._lib = library
        self._slot = slot
        self._handle = handle
        self._guard = threading.Lock()
        self._user = None
        self.mode = mode

    def __repr__(self):
        return "<verez.Connection slot %d %s>" % (self._slot, "closed" if self.closed else "open")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __reduce_ex__(self, protocol):
        # A copy would hold the same slot: closing both would end the slot
        # twice, the second time ending whatever connection a later
        # connect has filed in it meanwhile.  A pickle cannot carry the
        # live socket.  copy.copy, copy.deepcopy and pickle all come here.
        raise TypeError("a verez.Connection cannot be copied or pickled")

    def __del__(self):
        try:
            if getattr(self, "_handle", None) is not None:
                self.close()
        except Exception:
            pass

    @property
    def closed(self):
        """True once the connection has been closed."""
        return self._handle is None

    def close(self):
        """Ends the connection (closes its socket).  Closing twice is
        harmless."""
        if self._handle is None:
            return
        if not self._guard.acquire(blocking=False):
            raise BusyError("the connection is in use by another thread", m.VQ_ERR_BUSY)
        try:
            if self._handle is None:
                return
            if self._handle:
                # Ended by its handle, not by its slot: another copy of the
                # binding in this process (imported under another name, or
                # in a subinterpreter) keeps its own record of the slots, and
                # may have filed its own connection in this slot since.
                self._lib.VQ_Release(self._handle)
            self._handle = None
            _free_slot(self._slot)
        finally:
            self._guard.release()

    @contextmanager
    def _use(self):
        if self._handle is None:
            raise InterfaceError("the connection is closed")
        if not self._guard.acquire(blocking=False):
            user = self._user
            raise BusyError("the connection is in use by thread %s"
                            % (user.name if user else "another thread"), m.VQ_ERR_BUSY)
        try:
            if self._handle is None:
                raise InterfaceError("the connection is closed")
            self._user = threading.current_thread()
            yield self._handle
        finally:
            self._user = None
            self._guard.release()

    # ---- errors ------------------------------------------------------------

    def _first_record(self, handle):
        """The result of VQAPI_Answer and the record it fills, for the first
        record of the answer the connection holds: a request of type 99
        rewinds the answer to it."""
        record = m.RequestRecord()
        record.request_type = m.VQ_REQ_SET_CURSOR
        record.body[0] = 1
        answer = m.AnswerRecord()
        self._lib.VQAPI_Request(ctypes.byref(record), handle)
        return self._lib.VQAPI_Answer(ctypes.byref(answer), handle), answer

    def _error_record(self, handle):
        """The code and message of the error record the connection holds."""
        r, answer = self._first_record(handle)
        if _is_error_record(r, answer):
            return _error_record_fields(answer)
        text = rows.gbk(self._lib.VQ_GetErrormsg(handle) or b"")
        return _LIBRARY_TEXTS.get(text), text

    def _answered_before(self, handle):
        """The request type answered before the one whose error record the
        connection holds (an error answer leaves the last request type as
        it was); None when it holds no error record."""
        r, answer = self._first_record(handle)
        return answer.request_type if _is_error_record(r, answer) else None

    def _error(self, r, handle):
        """The exception for a negative result of the library."""
        if r == m.VQ_ERR_FAILED:
            code, message = self._error_record(handle)
            cls = _RECORD_ERRORS.get(code, RefusedError)
            return cls(message or "the request was refused", r, code)
        if r == m.VQ_ERR_LOST:
            return ConnectionLostError("the connection was lost during the request; "
                                       "the next call connects again", r)
        if r == m.VQ_ERR_RECONNECT:
            return ConnectionLostError("the connection had been lost and no server entry "
                                       "answered", r)
        if r == m.VQ_ERR_NO_HANDLE:
            return InterfaceError("the connection is no longer live", r)
        if r == m.VQ_ERR_BUSY:
            return BusyError("another thread is inside a call on the connection", r)
        return VerezError("the library returned %d" % r, r)

    # ---- plumbing ------------------------------------------------------------

    def _input(self, cls, mode, **texts):
        record = cls()
        record.mode = bytes([_mode(self.mode if mode is None else mode)])
        for field, value in texts.items():
            _put(record, field, value)
        return record

    def _query(self, function, record, member):
        with self._use() as h:
            n = function(ctypes.byref(record), h)
            if n < 0:
                error = self._error(n, h)
                if error.error_code == m.VQ_ANSWER_ERR_NO_ROWS:
                    return iter(())
                raise error
            out = []
            for _ in range(n):
                result = m.CxResult()
                r = self._lib.VQ_GetCxResult(ctypes.byref(result), h)
                if r == 0:
                    break
                if r < 0:
                    raise self._error(r, h)
                out.append(rows.build(member, getattr(result, member)))
        return iter(out)

    def _order(self, function, record, result, handle, cancellation=False):
        result.done = b"\0"
        try:
            r = function(ctypes.byref(record), ctypes.byref(result), handle)
        except KeyboardInterrupt:
            raise _interrupted(result, cancellation) from None
        if r < 0:
            error = self._error(r, handle)
            unknown = _unknown_outcome(r, error)
            if result.done == b"0":
                receipt = rows.Receipt(result.serial, False)
                # A cancellation's order check follows its refund: a refused
                # refund leaves only its error text (no error record) and
                # the order open; the order check refused, or a step whose
                # answer did not come, leave the refund made or not.
                if cancellation and (unknown or error.error_code is not None):
                    message = ("the cancellation of order %d went out, but a follow-up step "
                               "failed: %s; whether the order is cancelled is not known: look "
                               "at orders() and cash()" % (result.serial, error.message))
                elif cancellation:
                    message = ("the cancellation of order %d did not happen, its refund was "
                               "refused: %s" % (result.serial, error.message))
                # A purchase: once its funds step was answered the cash is
                # taken, whatever its order check met; a refused funds step
                # took nothing; one without a whole answer may have.  (A
                # lost connection leaves no error record, and reading one
                # would connect again.)
                elif (r == m.VQ_ERR_FAILED
                      and self._answered_before(handle) == m.VQ_REQ_FUNDS_DEBIT):
                    message = ("order %d stands and its funds step took its cash, but its "
                               "order check failed: %s" % (result.serial, error.message))
                elif not unknown:
                    message = ("order %d stands without its cash: its funds step was "
                               "refused: %s" % (result.serial, error.message))
                else:
                    message = ("order %d stands, but a follow-up step failed: %s; whether its "
                               "cash was taken is not known: look at orders() and cash()"
                               % (result.serial, error.message))
                raise OrderIncompleteError(message, r, error.error_code, receipt)
            raise _may_have_been_done(error) if unknown else error
        return rows.Receipt(result.serial, result.done == b"1")

    # ---- connection ----------------------------------------------------------

    def set_teller(self, teller=None, **fields):
        """Stores teller information (a Teller, or its fields as keywords)
        in the connection."""
        teller = teller or Teller(**fields)
        info = m.GyInfo()
        # The requests carry fewer bytes than the record's slots hold: a
        # longer text would be cut without a word.
        for field, room in (("teller1", 6), ("teller2", 20), ("header1", 4), ("header2", 10)):
            _put(info, field, getattr(teller, field), "teller " + field, room)
        with self._use() as h:
            if self._lib.VQ_SetGyInfo(info, h) != 0:
                raise InterfaceError("the connection is no longer live")

    @property
    def error_message(self):
        """The message of the last error record read on the connection."""
        with self._use() as h:
            text = self._lib.VQ_GetErrormsg(h)
        return rows.gbk(text or b"")

    # ---- orders --------------------------------------------------------------

    def _purchase(self, business, account, fund_code, amount, password, option, number2,
                  text8, text20, customer, mode):
        amount = amount_text(amount, 2, "amount")
        if customer is not None:
            if business not in ("JJRG", "JJSG"):
                raise BadArgumentError("a reserved order takes no customer record")
            record = self._input(m.PurchaseKhInput, mode, fund_code=fund_code, account=account,
                                 funds_password=password, text20_1=customer, number=amount,
                                 business_code=business, text20_2=text20)
            record.option = _char(option, "option")
            function, result = self._lib.VQ_Jjmrkh, m.TradeResult()
        else:
            record = self._input(m.PurchaseInput, mode, fund_code=fund_code, account=account,
                                 funds_password=password, number1=amount, number2=number2,
                                 text8=text8, business_code=business, text20=text20)
            record.option = _char(option, "option")
            function, result = self._lib.VQ_Jjmr, m.TradeResult()
        with self._use() as h:
            return self._order(function, record, result, h)

    def buy(self, account, fund_code, amount, *, password="", reserved=False, option="0",
            number2="", text8="", text20="", customer=None, mode=None):
        """Purchases units of a fund for an amount of cash (JJSG; YYSG when
        ``reserved``).  A counter account (not beginning with "1") also
        sends the funds request with its funds ``password`` and the order
        check.  ``customer`` selects the purchase with the longer customer
        record (VQ_Jjmrkh).  Returns a Receipt; OrderIncompleteError when
        the order stands but its funds request or its order check failed."""
        return self._purchase("YYSG" if reserved else "JJSG", account, fund_code, amount,
                              password, option, number2, text8, text20, customer, mode)

    def subscribe(self, account, fund_code, amount, *, password="", reserved=False, option="0",
                  number2="", text8="", text20="", customer=None, mode=None):
        """Subscribes to a fund in its issue period (JJRG; YYRG when
        ``reserved``); otherwise as buy()."""
        return self._purchase("YYRG" if reserved else "JJRG", account, fund_code, amount,
                              password, option, number2, text8, text20, customer, mode)

    def redeem(self, account, fund_code, units, *, reserved=False, option="0", number2="",
               option2="0", text4="", text8="", text20="", mode=None):
        """Redeems units of a fund (JJSH; YYSH when ``reserved``); the
        units are frozen until the order is settled.  Returns a Receipt."""
        record = self._input(m.RedeemInput, mode, fund_code=fund_code, account=account,
                             number1=amount_text(units, 2, "units"), number2=number2,
                             text4=text4, text8=text8,
                             business_code="YYSH" if reserved else "JJSH", text20=text20)
        record.option1 = _char(option, "option")
        record.option2 = _char(option2, "option2")
        with self._use() as h:
            return self._order(self._lib.VQ_Jjsh, record, m.TradeResult(), h)

    def convert(self, account, fund_code, into_fund, units, *, mode=None):
        """Converts units of one fund into another fund of the same
        company.  Returns a Receipt."""
        record = self._input(m.ConvertInput, mode, fund_code=fund_code, account=account,
                             number=amount_text(units, 2, "units"), target_fund_code=into_fund)
        with self._use() as h:
            return self._order(self._lib.VQ_Jjzh, record, m.ConvertResult(), h)

    def cancel(self, account, fund_code, serial, *, password="", mode=None):
        """Cancels an order that is not yet confirmed, by its serial number;
        a purchase's cash is given back (with the funds ``password`` for a
        counter account).  Returns a Receipt."""
        record = self._input(m.CancelInput, mode, fund_code=fund_code, account=account)
        _put(record, "funds_password", password, "password", room=19)
        record.serial = _int32(serial, "serial")
        with self._use() as h:
            return self._order(self._lib.VQ_Jycd, record, m.TradeResult(), h, cancellation=True)

    def set_dividend_mode(self, account, fund_code, reinvest, *, into_fund="", mode=None):
        """Chooses how a holding's dividends are paid: in cash, or reinvested
        (into ``into_fund`` of the same company, or the fund itself).
        ``reinvest`` is a bool (or 0 or 1).  Returns a Receipt."""
        # Only a flag: the record's own "0" (cash) is a true value, which
        # would reinvest.
        if reinvest not in (0, 1) or not isinstance(reinvest, int):
            raise BadArgumentError("reinvest is True or False, not %r" % (reinvest,))
        record = self._input(m.ZtzfsInput, mode, fund_code=fund_code, account=account,
                             text6=into_fund)
        record.option = b"1" if reinvest else b"0"
        result = m.ZtzfsResult()
        result.done = b"\0"
        with self._use() as h:
            try:
                r = self._lib.VQ_Ztzfs(ctypes.byref(record), ctypes.byref(result), h)
            except KeyboardInterrupt:
                # The change is filed as an order, whose result says
                # whether it went through.
                raise _interrupted(result, False) from None
            if r < 0:
                # The change is filed as an order: without a whole answer
                # it may have been made.
                error = self._error(r, h)
                raise _may_have_been_done(error) if _unknown_outcome(r, error) else error
        return rows.Receipt(result.serial, result.done == b"1")

    # ---- account and password ----------------------------------------------------

    def check_password(self, account, password, *, mode=None):
        """Checks an account's funds password; True, or RefusedError with
        the server's reason."""
        _selector(account)
        record = self._input(m.CheckZjmmInput, mode, account=account, funds_password=password)
        out = ctypes.c_char(b"0")
        with self._use() as h:
            r = self._lib.VQ_CheckZjmm(ctypes.byref(record), ctypes.byref(out), h)
            if r < 0:
                raise self._error(r, h)
        return out.value == b"1"

    def cash(self, account, password="", *, option="0", text="", mode=None):
        """The cash of an account: a Cash with its balance and the amount
        new orders may use.  A counter account gives its funds password."""
        _selector(account)
        record = self._input(m.JJZjcxInput, mode, account=account, funds_password=password,
                             text20=text)
        record.option = _char(option, "option")
        out = m.JJZjcxOutput()
        with self._use() as h:
            r = self._lib.VQ_JJZjcx(ctypes.byref(record), ctypes.byref(out), h)
            if r < 0:
                raise self._error(r, h)
        return rows.Cash(rows.decimal(out.field1, "balance"), rows.decimal(out.field2, "available"))

    def set_main_account(self, account, trading_account, *, fund_code="", mode=None):
        """Makes ``trading_account`` the account's main trading account;
        returns the server's answer text."""
        record = self._input(m.SzzjyzhInput, mode, fund_code=fund_code, account=account,
                             text12=trading_account)
        result = m.SzzjyzhResult()
        result.done = b"\0"
        with self._use() as h:
            try:
                r = self._lib.VQ_Szzjyzh(ctypes.byref(record), ctypes.byref(result), h)
            except KeyboardInterrupt:
                # Flag "1": the change was answered; "0" may be a refusal or
                # an answer that did not come.
                if result.done == b"1":
                    raise Interrupted("interrupted after the main account change was answered: %s"
                                      % rows.text(result.field1)) from None
                raise Interrupted("interrupted; the main account change may or may not have been "
                                  "made: look at main_accounts() before making it again") from None
            if r < 0:
                # A change of the book: without a whole answer it may have
                # been made.
                error = self._error(r, h)
                if _unknown_outcome(r, error):
                    raise _may_have_been_done(error, "the change",
                                              "main_accounts() before making it again")
                raise error
        return rows.text(result.field1)

    # ---- queries -------------------------------------------------------------

    def funds(self, code="", *, option="0", mode=None):
        """The funds (all, or the one of ``code``): an iterator of Fund."""
        record = self._input(m.CxjjdmInput, mode, fund_code=code)
        record.option = _char(option, "option")
        return self._query(self._lib.VQ_Cxjjdm, record, "jjdm")

    def fund_info(self, code="", *, mode=None):
        """Fund information with company and charge mode: Fund rows."""
        record = self._input(m.CxjjxxInput, mode, fund_code=code)
        return self._query(self._lib.VQ_Cxjjxx, record, "jjxx")

    def fund_businesses(self, code="", business="", *, mode=None):
        """The businesses funds allow now: FundBusiness rows."""
        record = self._input(m.CxjyjjxxInput, mode, fund_code=code, text4=business)
        return self._query(self._lib.VQ_Cxjyjjxx, record, "jyjjxx")

    def holdings(self, account, fund_code="", *, option="0", mode=None):
        """An account's holdings: Holding rows."""
        record = self._input(m.JjgfcxInput, mode, account=account, fund_code=fund_code)
        record.option = _char(option, "option")
        return self._query(self._lib.VQ_Jjgfcx, record, "jjgf")

    def orders(self, account, fund_code="", serial=0, *, mode=None):
        """An account's orders (of one fund, or the one of ``serial``):
        Order rows."""
        record = self._input(m.JjwtcxInput, mode, account=account, fund_code=fund_code)
        record.number = _int32(serial, "serial")
        return self._query(self._lib.VQ_Jjwtcx, record, "jjwt")

    def orders_between(self, account, start="", end="", fund_code="", *, mode=None):
        """An account's orders between two dates (YYYYMMDD): Order rows with
        their date and fund name."""
        record = self._input(m.QbwtcxInput, mode, text8_1=start, text8_2=end, account=account,
                             fund_code=fund_code)
        return self._query(self._lib.VQ_Qbwtcx, record, "qbwt")

    def trades(self, account, date="", *, mode=None):
        """An account's trades (of one date, or all): Trade rows."""
        record = self._input(m.JjcjcxInput, mode, account=account, text8=date)
        return self._query(self._lib.VQ_Jjcjcx, record, "jjcj")

    def trades_between(self, account, start="", end="", *, mode=None):
        """An account's trades between two dates: Trade rows."""
        record = self._input(m.JjjdcjcxInput, mode, text8_1=start, text8_2=end, account=account)
        return self._query(self._lib.VQ_Jjjdcjcx, record, "jjcj")

    def registrar_accounts(self, account, fund_code="", *, mode=None):
        """An account's registrar accounts (at the company of ``fund_code``,
        or at all): RegistrarAccount rows."""
        record = self._input(m.CxtadmInput, mode, fund_code=fund_code, account=account)
        return self._query(self._lib.VQ_Cxtadm, record, "tadm")

    def trading_accounts(self, account, *, mode=None):
        """An account's trading accounts: TradingAccount rows."""
        record = self._input(m.CxjyzhInput, mode, account=account)
        return self._query(self._lib.VQ_Cxjyzh, record, "jyzh")

    def main_accounts(self, account, fund_code="", *, mode=None):
        """An account's trading accounts with the main one marked:
        TradingAccount rows with ``main`` set."""
        record = self._input(m.CxzjyzhInput, mode, fund_code=fund_code, account=account)
        return self._query(self._lib.VQ_Cxzjyzh, record, "zjyzh")

    def dividends(self, account, fund_code="", start="", end="", *, option="0", mode=None):
        """Dividends paid to an account: Dividend rows."""
        record = self._input(m.CxfhmxInput, mode, fund_code=fund_code, account=account,
                             text8_1=start, text8_2=end)
        record.option = _char(option, "option")
        return self._query(self._lib.VQ_Cxfhmx, record, "fhmx")

    def counter(self, code="", *, mode=None):
        """The counter's information (of ``code``, or the server's first):
        a Counter."""
        record = self._input(m.CxgtgyInput, mode, text2=code)
        with self._use() as h:
            r = self._lib.VQ_Cxgtgy(ctypes.byref(record), h)
            if r < 0:
                raise self._error(r, h)
            # The call reads its answer itself; read it again from the start.
            fields = self._records(h, self._rewind(h, 1))
        if not fields:
            raise ProtocolError("the counter answer holds no record")
        f = fields[0]
        return Counter(f["field1"], f["field2"], f["field3"], f["field4"], f["field5"],
                       f["field6"], f["field7"], f["field8"], f["field9"], f["field10"])

    # ---- any request -------------------------------------------------------------

    def _rewind(self, handle, row):
        record = m.RequestRecord()
        record.request_type = m.VQ_REQ_SET_CURSOR
        ctypes.memmove(ctypes.addressof(record) + 15, (row & 0xFFFFFFFF).to_bytes(4, "little"), 4)
        r = self._lib.VQAPI_Request(ctypes.byref(record), handle)
        if r < 0:
            raise self._error(r, handle)
        return r

    def _records(self, handle, count):
        out = []
        money = lambda v: self._lib.VQAPI_MoneyToStr(v).decode("ascii")
        small = lambda v: self._lib.VQAPI_SmallMoneyToStr(v).decode("ascii")
        for _ in range(max(count, 0)):
            answer = m.AnswerRecord()
            r = self._lib.VQAPI_Answer(ctypes.byref(answer), handle)
            if r == 0:
                break
            if r < 0:
                raise self._error(r, handle)
            if _is_error_record(r, answer):
                # Type 99 after a refused request reads its error record
                # again: the refusal, not a row of the previous answer.
                code, message = _error_record_fields(answer)
                if code == m.VQ_ANSWER_ERR_NO_ROWS:
                    break
                raise _RECORD_ERRORS.get(code, RefusedError)(
                    message or "the request was refused", m.VQ_ERR_FAILED, code)
            out.append(_layouts.decode(bytes(answer), answer.request_type, money, small))
        return out

    def request(self, request_type, *, mode=None, branches=None, **fields):
        """Sends a request of any type and returns an iterator over its
        answer records, each a dict decoded by the type's answer layout
        (server field names in lower case, "field<n>" for the fields of a
        text answer; Money and SmallMoney as Decimal).

        The body fields are given by their record offsets as the header
        lists them for the type: ``f15="000001", f22="1"``.  A char is a
        one-character str, an int32 an int, a numeric field an int or a
        str (a numeric field's int in 32 bits).  ``branches``: the two
        branch codes of the request, a pair of str (at most 4 characters
        each).  Type 99 (VQ_REQ_SET_CURSOR, f15 the row) reads
        the previous answer again from that row; a refused request read
        again raises its error again.
        """
        if not isinstance(request_type, int) or not 0 <= request_type < 2**32:
            raise BadArgumentError("request type %r is not a 32-bit number" % (request_type,))
        record = m.RequestRecord()
        record.request_type = request_type
        record.operation_mode = _mode(self.mode if mode is None else mode)
        layout = {"f%d" % offset: (offset, kind, width)
                  for offset, kind, width in m.REQUEST_FIELDS.get(request_type, ())}
        if request_type == m.VQ_REQ_SET_CURSOR:
            layout = {"f15": (15, "uint32", 4)}
            fields.setdefault("f15", 1)
            # The library compares the row as a signed number: from 2**31 on
            # it would hand out a blank record for every row of the answer.
            if isinstance(fields["f15"], int) and not 1 <= fields["f15"] < 2**31:
                raise BadArgumentError("the rows of an answer are numbered from 1 to %d, not %r"
                                       % (2**31 - 1, fields["f15"]))
        base = ctypes.addressof(record)
        for name, value in fields.items():
            if name not in layout:
                raise BadArgumentError("request type %d has no field %s (it has %s)"
                                       % (request_type, name, ", ".join(layout) or "none"))
            offset, kind, width = layout[name]
            if kind in ("int32", "uint32"):
                low, high = (-2**31, 2**31) if kind == "int32" else (0, 2**32)
                if not isinstance(value, int) or not low <= value < high:
                    raise BadArgumentError("%s must be a %s number, not %r" % (name, kind, value))
                data = (value & 0xFFFFFFFF).to_bytes(4, "little")
            elif kind == "char":
                data = _char(value, name)
            else:
                if kind == "numeric" and isinstance(value, int) and not isinstance(value, bool):
                    # The library reads the text as atol does, clamped to 32
                    # bits: a larger number would go out as the limit.
                    value = str(_int32(value, name))
                # Which fields hold passwords the binding does not know, so
                # no message shows a text field's value.
                data = _gbk(value, name, secret=True)
                if len(data) > width:
                    raise BadArgumentError("%s is longer than its %d bytes" % (name, width))
            ctypes.memmove(base + offset, data, len(data))
        if branches is not None:
            # A str is not a pair: "12" would go out as the codes "1" and "2".
            pair = None
            if not isinstance(branches, (str, bytes)):
                try:
                    pair = tuple(branches)
                except TypeError:
                    pass
            if pair is None or len(pair) != 2:
                raise BadArgumentError("branches is a pair of branch codes, not %r" % (branches,))
            first, second = (_gbk(b, "branch code") for b in pair)
            if len(first) > m.VQ_BRANCH_CODE_MAX or len(second) > m.VQ_BRANCH_CODE_MAX:
                raise BadArgumentError("a branch code has at most %d characters" % m.VQ_BRANCH_CODE_MAX)
        if branches is None:
            function, args = self._lib.VQAPI_Request, (ctypes.byref(record),)
        else:
            function, args = self._lib.VQAPI_Request_fzdm, (ctypes.byref(record), first, second)
        with self._use() as h:
            # The library's result is put into a list by C code (list.extend
            # over map), so that it is kept when Python raises a Ctrl-C on
            # the call's return; an empty list: the call was not made.
            result = []
            try:
                result.extend(map(function, *([a] for a in args + (h,))))
                return iter(self._answer_rows(h, result[0], branches is not None))
            except KeyboardInterrupt:
                if not result:
                    raise
            raise self._request_interrupted(h, request_type, result[0], branches is not None)

    def _answer_rows(self, handle, n, fzdm=False):
        if n < 0:
            if (fzdm and n == m.VQ_ERR_FAILED
                    and self._answered_before(handle) is None):
                # VQAPI_Request_fzdm reports a connection lost during the
                # request as VQ_ERR_FAILED, without an error record (its
                # refusals all leave one); the error text is then an
                # earlier one.
                raise ConnectionLostError("the connection was lost during the request; "
                                          "the next call connects again", n)
            error = self._error(n, handle)
            if error.error_code == m.VQ_ANSWER_ERR_NO_ROWS:
                return []
            raise error
        return self._records(handle, n)

    def _request_interrupted(self, handle, request_type, n, fzdm=False):
        """The Interrupted for a Ctrl-C raised on the return of request():
        the request was finished, and its answer is read again from its
        first row (the connection keeps it; reading it sends nothing)."""
        try:
            if n >= 0:
                self._rewind(handle, 1)
            rows_read = self._answer_rows(handle, n, fzdm)
        except VerezError as error:
            raise Interrupted("interrupted after request type %d failed: %s"
                              % (request_type, error)) from error
        return Interrupted("interrupted after request type %d was answered; its answer "
                           "records are in rows" % request_type, rows=rows_read)

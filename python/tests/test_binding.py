"""The binding without the simulator: money conversions, arguments refused
before anything is sent, connection errors, the closed connection, the
thread guard, and request() against the test peer."""
import copy
import ctypes.util
import decimal
import importlib.util
import inspect
import os
import pickle
import re
import signal
import socket
import sys
import tempfile
import threading
import time
import traceback
import unittest
from decimal import Decimal

import support
import verez
from verez import _mirror


class MoneyTest(unittest.TestCase):
    def test_conversions_through_the_library(self):
        cases = [("0", "0.00", 0), ("12", "12.00", 120000), (".5", "0.50", 5000),
                 ("-12.5", "-12.50", None), (Decimal("922337203685477.58"),
                                             "922337203685477.58", 9223372036854775800),
                 (7, "7.00", 70000), (0.1, "0.10", 1000), ("-0", "0.00", 0)]
        for text, shown, raw in cases:
            with self.subTest(text=text):
                value = verez.money(text)
                if raw is not None:
                    self.assertEqual(value.low | value.high << 32, raw)
                self.assertEqual(verez.from_money(value), Decimal(shown))
                self.assertEqual(str(verez.from_money(value)), shown)
        negative = verez.money("-12.5")
        self.assertEqual((negative.low, negative.high), (4294842296, 4294967295))
        self.assertEqual(verez.from_money(negative.low | negative.high << 32), Decimal("-12.50"))

    def test_small_money(self):
        for text, raw, shown in [("12.5", 12500, "12.500"), ("-12.5", -12501, "-12.500"),
                                 ("2147483.647", 2147483647, "2147483.647")]:
            with self.subTest(text=text):
                self.assertEqual(verez.small_money(text), raw)
                self.assertEqual(str(verez.from_small_money(raw)), shown)
        self.assertEqual(str(verez.from_small_money(-1)), "-0.000")

    def test_amounts_the_form_cannot_hold_raise(self):
        for convert, value in [(verez.money, "12.345"), (verez.money, "1e20"),
                               (verez.money, "abc"), (verez.money, float("nan")),
                               (verez.money, True), (verez.small_money, "1.2345"),
                               (verez.small_money, "2147484")]:
            with self.subTest(value=value):
                with self.assertRaises(verez.BadArgumentError):
                    convert(value)

    def test_amounts_are_checked_exactly_whatever_the_callers_decimal_context(self):
        # The caller's context (its precision, its traps) must change
        # neither which amounts are taken nor how they are refused.
        taken = [(verez.money, "1500.50", "1500.50"), (verez.money, "922337203685477.58", None),
                 (verez.money, "-922337203685477.58", None), (verez.money, "5.0000", "5.00"),
                 (verez.money, "1E+3", "1000.00"), (verez.small_money, "-2147483.647", None)]
        refused = [(verez.money, "922337203685477.59"), (verez.money, "-922337203685477.581"),
                   (verez.money, "0.000100"), (verez.small_money, "0.00010"),
                   (verez.money, "1" * 30), (verez.money, 1e300), (verez.money, "1E+40"),
                   (verez.small_money, "2147483.6470001"), (verez.small_money, "2147483.648")]
        back = {verez.money: verez.from_money, verez.small_money: verez.from_small_money}
        for prec, traps in [(28, True), (3, True), (3, False)]:
            with decimal.localcontext() as ctx:
                ctx.prec = prec
                if not traps:
                    ctx.traps[decimal.InvalidOperation] = False
                for convert, value, shown in taken:
                    with self.subTest(prec=prec, traps=traps, value=value):
                        out = back[convert](convert(value))
                        self.assertEqual(str(out), shown or value)
                for convert, value in refused:
                    with self.subTest(prec=prec, traps=traps, value=value):
                        with self.assertRaises(verez.BadArgumentError):
                            convert(value)
        # Digits beyond any slot or form are refused, not raised as a
        # decimal signal, whatever the size of the exponent.
        for value in ("1e30", -10**40, Decimal("1e999999"), 1e300, "0.01e-999999"):
            for convert in (verez.money, verez.small_money):
                with self.subTest(value=value, convert=convert.__name__):
                    with self.assertRaises(verez.BadArgumentError):
                        convert(value)
        self.assertEqual(verez.from_money(verez.money("0e+999")), Decimal("0.00"))

    def test_values_the_form_cannot_hold_raise(self):
        # Neither wrapped into another amount nor a raw ctypes error.
        for convert, value in [(verez.from_small_money, 2**31), (verez.from_small_money, -2**31 - 1),
                               (verez.from_small_money, 1.5), (verez.from_small_money, "12"),
                               (verez.from_money, 2**64 + 1), (verez.from_money, -2**63 - 1),
                               (verez.from_money, 1.5), (verez.from_money, "12")]:
            with self.subTest(convert=convert.__name__, value=value):
                with self.assertRaises(verez.BadArgumentError):
                    convert(value)
        self.assertEqual(str(verez.from_small_money(-2**31)), "-2147483.647")


class TextTest(unittest.TestCase):
    def test_a_code_that_is_not_gbk_is_one_replacement_and_the_next_character_itself(self):
        # A two-byte code without a character (user-defined, a gap) is one
        # U+FFFD; an ASCII byte after a lead stays; a text cut at its slot's
        # end ends in U+FFFD.
        cases = [(b"\xaa\xa1\xb0\xa1", "\ufffd啊"), (b"\xfe\xfe\xb0\xa1", "\ufffd啊"),
                 (b"\xa2\xa0\xb0\xa1", "\ufffd啊"), (b"\xa1\x40\xb0\xa1", "\ufffd@啊"),
                 (b"\x81\xff\xb0\xa1", "\ufffd\ufffd啊"), (b"\xb0\xa1\xb0\0\xa1", "啊\ufffd"),
                 ("华信".encode("gbk") + b"\0x", "华信"),
                 (b"\x80\xb0\xa1\x80", "€啊€")]  # 0x80: the euro sign, as glibc and Windows read it
        from verez import _layouts, rows
        request_type, (offset, _, width, name) = next(
            (t, f) for t, fields in sorted(_layouts.FIELDS.items()) for f in fields
            if f[1] == "text" and f[2] >= 6)
        for raw, shown in cases:
            with self.subTest(raw=raw):
                self.assertEqual(rows.text(raw), shown)
                record = bytearray(_mirror.ANSWER_LENGTHS[request_type])
                record[offset:offset + len(raw)] = raw
                decoded = _layouts.decode(bytes(record), request_type, lambda v: "0", lambda v: "0")
                self.assertEqual(decoded[name], shown)


    def test_the_euro_sign_is_written_as_the_byte_other_gbk_tools_read_it_from(self):
        # 0x80, as glibc's iconv and Windows' code page 936 (the CLI, the
        # simulator, a Windows host) have it; a character GBK lacks is still
        # refused.
        from verez import connection, rows
        for text, data in (("€", b"\x80"), ("基金€", b"\xbb\xf9\xbd\xf0\x80"),
                           ("€€1", b"\x80\x801")):
            with self.subTest(text=text):
                self.assertEqual(connection._gbk(text, "text"), data)
                self.assertEqual(rows.gbk(data), text)
        for text in ("€😀", "😀€"):
            with self.subTest(text=text):
                with self.assertRaises(verez.BadArgumentError):
                    connection._gbk(text, "text")


class ErrorTextTest(unittest.TestCase):
    def test_a_servers_text_in_an_error_is_shown_escaped(self):
        # What a traceback writes for the errors whose message may quote a
        # server's text: control characters escaped, .message unchanged.
        text = "after: \x1b]0;x\x07\x1b[2J\x9b1m\r"
        for error in (verez.RefusedError(text, error_code=1030), verez.Interrupted(text)):
            with self.subTest(error=type(error).__name__):
                self.assertEqual(error.message, text)
                shown = "".join(traceback.format_exception_only(error))
                self.assertIn("after: \\x1B]0;x\\x07\\x1B[2J\\u009B1m\\x0D", shown)
                self.assertFalse(re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", shown), repr(shown))


class ConnectTest(unittest.TestCase):
    def test_closed_port_raises_connect_error(self):
        start = time.monotonic()
        with self.assertRaises(verez.ConnectError) as cm:
            verez.connect([("127.0.0.1", support.closed_port())] * 3, timeout=5)
        self.assertEqual(cm.exception.code, _mirror.VQ_ERR_NO_SERVER)
        self.assertLess(time.monotonic() - start, 5)

    def test_bad_servers_are_refused_before_connecting(self):
        for servers in [[], [("127.0.0.1", 1)] * 4, [("127.0.0.1", 0)], [("127.0.0.1", "80")],
                        ["127.0.0.1"], [("no such host.invalid", 80)],
                        [("127.0.0.1\0", 80)], [("\ud800", 80)]]:
            with self.subTest(servers=servers):
                with self.assertRaises(verez.BadArgumentError):
                    verez.connect(servers, timeout=2)

    def test_timeouts_the_library_cannot_take_are_refused_before_it_is_set(self):
        # The library's answer timeout is 32 bits of whole seconds: 2**32
        # would reach it as 0.  Nothing is fixed for the process by a
        # refused value.
        lib = verez.load_library()
        fixed = lib.timeout
        for timeout in (2**32, 2**32 + 7, 4294967295.5, float("inf"), float("nan"), -1, "5",
                        True):
            with self.subTest(timeout=timeout):
                with self.assertRaises(verez.BadArgumentError):
                    verez.connect([("127.0.0.1", support.closed_port())], timeout=timeout)
                self.assertEqual(lib.timeout, fixed)

    def test_silent_server_times_out(self):
        # A server that accepts and never answers the key exchange: connect
        # gives up after the answer timeout fixed by the first connect.
        import socket
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        try:
            lib = verez.load_library()
            start = time.monotonic()
            with self.assertRaises(verez.ConnectError):
                verez.connect([listener.getsockname()], timeout=lib.timeout or 2)
            self.assertLess(time.monotonic() - start, 3 * (lib.timeout or 2) + 2)
        finally:
            listener.close()

    def test_a_missing_library_is_an_interface_error(self):
        with self.assertRaises(verez.InterfaceError):
            verez.connect([("127.0.0.1", 1)], library="/nonexistent/libverez.so")

    def test_the_library_named_another_way_is_the_one_already_loaded(self):
        # The process has one copy of the library and so one answer timeout:
        # a connect that names the same file by another path must see the
        # timeout fixed already (and warn about a different one), not take
        # its own value for the one the library keeps.
        path = os.environ["VEREZ_LIBRARY"]
        with tempfile.TemporaryDirectory() as d:
            link = os.path.join(d, "libverez.so")
            os.symlink(path, link)
            for other in (os.path.realpath(path), link):
                with self.subTest(path=other):
                    self.assertIs(verez.load_library(other), verez.load_library())

    def test_a_file_that_is_not_the_library_is_an_interface_error(self):
        # A shared object that loads but lacks the exports (another
        # library, another version of this one).
        other = ctypes.util.find_library("c")
        with self.assertRaises(verez.InterfaceError) as cm:
            verez.connect([("127.0.0.1", 1)], library=other)
        self.assertIn("VQAPI_InitSystem", str(cm.exception))
        with self.assertRaises(verez.InterfaceError):
            verez.load_library(other)


class PeerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peer = support.PeerServer()

    @classmethod
    def tearDownClass(cls):
        cls.peer.stop()

    def connect(self, **kw):
        return self.connect_to([("127.0.0.1", self.peer.port)], **kw)

    def connect_to(self, servers, **kw):
        return verez.connect(servers, timeout=5, **kw)

    def test_context_manager_closes_and_later_calls_raise(self):
        with self.connect() as conn:
            self.assertFalse(conn.closed)
            self.assertEqual([f.code for f in conn.funds()], ["000001", "000002", "000003"])
        self.assertTrue(conn.closed)
        conn.close()  # closing twice is harmless
        for call in (conn.funds, lambda: conn.request(110), lambda: conn.cash("1001", "")):
            with self.assertRaises(verez.InterfaceError):
                call()

    def test_a_connection_is_neither_copied_nor_pickled(self):
        # A copy would hold the same slot: closed after the original, once
        # a new connection has taken that slot, it would end the new one.
        with self.connect() as conn:
            for how in (copy.copy, copy.deepcopy, pickle.dumps):
                with self.subTest(how=how.__name__):
                    with self.assertRaises(TypeError):
                        how(conn)
            with self.connect() as other:
                self.assertEqual(len(list(other.funds())), 3)
            self.assertEqual(len(list(conn.funds())), 3)

    def test_closing_ends_this_connection_whatever_another_binding_filed_in_its_slot(self):
        # Each copy of the binding keeps its own record of the slots it has
        # given out, and the library's slot table is the process's: another
        # copy (imported under another name, as a subinterpreter imports
        # its own) files its connection in a slot this one holds.  Closing
        # ours must end ours, not the one the slot names now.
        here = os.path.dirname(verez.__file__)
        spec = importlib.util.spec_from_file_location(
            "verez_second_copy", os.path.join(here, "__init__.py"), submodule_search_locations=[here])
        second = importlib.util.module_from_spec(spec)
        sys.modules[spec.name] = second
        spec.loader.exec_module(second)
        ours = self.connect()
        handle = ours._handle
        theirs = second.connect([("127.0.0.1", self.peer.port)], timeout=5)
        try:
            ours.close()
            self.assertIsNone(ours._lib.VQ_GetErrormsg(handle))  # ours ended
            self.assertEqual(len(list(theirs.funds())), 3)
        finally:
            theirs.close()

    def test_ctrl_c_during_connect_leaves_no_connection_open(self):
        # SIGINT while the library waits on a first entry that never
        # answers: it goes on to the peer and connects, and Python raises
        # the KeyboardInterrupt on the call's return.  The connection no one
        # got must be ended, and its slot given back: every slot can still
        # be had afterwards.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        conns = []
        try:
            timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
            timer.start()
            try:
                with self.assertRaises(KeyboardInterrupt):
                    self.connect_to([silent.getsockname(), ("127.0.0.1", self.peer.port)])
            finally:
                timer.join()
            with self.assertRaises(verez.ConnectError):
                while len(conns) <= _mirror.VQ_SLOT_COUNT:
                    conns.append(self.connect())
            self.assertEqual(len(conns), _mirror.VQ_SLOT_COUNT)
        finally:
            silent.close()
            for conn in conns:
                conn.close()

    def test_rows_are_dataclasses_with_decimal(self):
        with self.connect() as conn:
            funds = list(conn.funds())
        self.assertIsInstance(funds[0], verez.Fund)
        self.assertEqual(funds[0].name, "FUND A")
        self.assertEqual(funds[0].nav, Decimal("1.0123"))
        self.assertEqual(funds[1].state, "1")
        self.assertIsNone(funds[0].issue_price)  # the peer leaves it out

    def test_request_decodes_by_layout_and_rewinds(self):
        with self.connect() as conn:
            rows = list(conn.request(_mirror.VQ_REQ_FUND_CODES, f15="", f22="1"))
            self.assertEqual([r["jjdm"] for r in rows], ["000001", "000002", "000003"])
            self.assertEqual(rows[2]["jjjg"], "0.9")
            again = list(conn.request(_mirror.VQ_REQ_SET_CURSOR, f15=2))
            self.assertEqual([r["jjdm"] for r in again], ["000002", "000003"])
            self.assertEqual(list(conn.request(_mirror.VQ_REQ_SET_CURSOR)), rows)
            # Row 0, and rows the library compares as negative numbers, would
            # hand out blank records for every row of the answer.
            for row in (0, 2**31, 2**32 - 1):
                with self.subTest(row=row):
                    with self.assertRaises(verez.BadArgumentError):
                        list(conn.request(_mirror.VQ_REQ_SET_CURSOR, f15=row))
            # A text answer for a layout of Money fields: type 24 reads
            # field 2; the peer answers "0" alone, so it is 0.00.
            self.assertEqual(list(conn.request(_mirror.VQ_REQ_FUNDS_AVAILABLE, f15="1")),
                             [{"field2": Decimal("0.00")}])

    def test_an_error_answer_read_again_is_the_same_error(self):
        # Type 99 after a refusal yields its error record again; it is not
        # a row of the answer before it.
        with self.connect() as conn:
            self.assertEqual(len(list(conn.funds())), 3)
            with self.assertRaises(verez.BadArgumentError) as refused:
                conn.request(31)
            with self.assertRaises(verez.BadArgumentError) as again:
                list(conn.request(_mirror.VQ_REQ_SET_CURSOR))
            self.assertEqual((again.exception.error_code, again.exception.message),
                             (refused.exception.error_code, refused.exception.message))
            self.assertEqual(len(list(conn.funds())), 3)

    def test_library_refusals_carry_its_code(self):
        with self.connect() as conn:
            for request_type in (31, 100, 141, 311):
                with self.subTest(request_type=request_type):
                    with self.assertRaises(verez.BadArgumentError) as cm:
                        conn.request(request_type)
                    self.assertEqual(cm.exception.code, _mirror.VQ_ERR_FAILED)
                    self.assertEqual(cm.exception.error_code, _mirror.VQ_ANSWER_ERR_REFUSED)
                    self.assertEqual(cm.exception.message, "功能尚未实现！")
            # Modes 21 to 47, which the library would refuse, are refused
            # by the binding before the call.
            for mode in (21, 47, "\x15", 256, "中"):
                with self.subTest(mode=mode):
                    with self.assertRaises(verez.BadArgumentError) as cm:
                        conn.request(110, mode=mode)
                    self.assertIsNone(cm.exception.code)
            # The connection goes on working.
            self.assertEqual(len(list(conn.funds())), 3)

    def test_bad_arguments_raise_before_anything_is_sent(self):
        with self.connect() as conn:
            cases = [
                lambda: conn.funds("基金😀"),                 # GBK has no emoji
                lambda: conn.funds("1234567"),                 # 7 bytes in a 6-byte slot
                lambda: conn.funds("基金代"),                   # 6 bytes: fits
                lambda: conn.holdings("0001\0", ""),           # NUL inside a text
                lambda: conn.buy("000100000001", "110001", "10.001"),
                lambda: conn.buy("000100000001", "110001", 10, option=""),
                lambda: conn.check_password("200100000001", "1"),
                lambda: conn.cancel("000100000001", "110001", 2**31),
                lambda: conn.orders("000100000001", "", 2**40),
                lambda: conn.request(110, f16="x"),
                lambda: conn.request(110, f15="1234567", f22="ab"),
                lambda: conn.request(160, f36="12"),
                lambda: conn.request(110, mode="xy"),
                lambda: conn.request(110, branches=("12345", "1")),
                lambda: conn.request(110, branches="12"),      # a str is not a pair
                lambda: conn.request(110, branches=("12",)),
                lambda: conn.request(110, branches=("12", "1", "1")),
                lambda: conn.request(110, branches=12),
                # Numeric fields are read by the library clamped to 32 bits.
                lambda: conn.request(_mirror.VQ_REQ_STATEMENT_HISTORY, f47=2**31),
                lambda: conn.request(_mirror.VQ_REQ_FUNDS_FLOW, f45=-2**31 - 1),
                lambda: conn.set_teller(teller1="超过六个字节"),
                # The record's own "0" is cash: taken for a flag it would be
                # true, and reinvest.
                lambda: conn.set_dividend_mode("000100000001", "110001", "0"),
                lambda: conn.set_dividend_mode("000100000001", "110001", 2),
                lambda: conn.set_dividend_mode("000100000001", "110001", None),
            ]
            for i, case in enumerate(cases):
                with self.subTest(case=i):
                    if i == 2:
                        self.assertEqual(list(case()), [f for f in conn.funds()])
                        continue
                    with self.assertRaises(verez.BadArgumentError):
                        case()
            self.assertEqual(len(list(conn.funds())), 3)

    def test_a_refused_password_is_not_shown_in_the_error(self):
        secret = "s3cret-s3cret-s3cret"
        with self.connect() as conn:
            for password in (secret, secret[:6] + "\u20a9"):  # too long; the won sign GBK lacks
                cases = [
                    (lambda: conn.check_password("000100000001", password), "password"),
                    (lambda: conn.cash("000100000001", password), "password"),
                    (lambda: conn.buy("000100000001", "110001", 1000, password=password), "password"),
                    (lambda: conn.cancel("000100000001", "110001", 1, password=password), "password"),
                    # 22 is the funds password of type 101, which the raw
                    # path does not know: it shows no text field's value
                    # (its slot is 21 bytes).
                    (lambda: conn.request(101, f15="0001", f22=password * 2), "f22"),
                ]
                for i, (case, named) in enumerate(cases):
                    with self.subTest(password=password, case=i):
                        with self.assertRaises(verez.BadArgumentError) as cm:
                            case()
                        self.assertIn(named, str(cm.exception))
                        self.assertNotIn(secret[:6], str(cm.exception))
                        self.assertNotIn(secret[:6], repr(cm.exception.args))

    def test_a_second_timeout_only_warns(self):
        lib = verez.load_library()
        self.connect().close()
        fixed = lib.timeout
        with self.assertWarns(RuntimeWarning) as cm:
            line = inspect.currentframe().f_lineno + 1
            verez.connect([("127.0.0.1", self.peer.port)], timeout=fixed + 4).close()
        self.assertEqual(lib.timeout, fixed)
        # The warning names the caller's line, where the reader and the
        # filters by module look for it.
        self.assertEqual((cm.filename, cm.lineno), (__file__, line))

    def test_teller_texts_longer_than_the_requests_carry_are_refused(self):
        with self.connect() as conn:
            for field, room in (("teller1", 6), ("teller2", 20), ("header1", 4), ("header2", 10)):
                with self.subTest(field=field):
                    conn.set_teller(**{field: "7" * room})
                    conn.set_teller(**{field: "华" * (room // 2)})
                    for text in ("7" * (room + 1), "7" + "华" * (room // 2)):
                        with self.assertRaises(verez.BadArgumentError):
                            conn.set_teller(**{field: text})
            self.assertEqual(len(list(conn.funds())), 3)

    def test_teller_and_branches_are_accepted(self):
        teller = verez.Teller("T01", "TELLER-0001", "0001", "BRANCH0001")
        with self.connect(teller=teller) as conn:
            rows = list(conn.request(110, f15="", f22="1", branches=("12", "0001")))
            self.assertEqual(len(rows), 3)
            self.assertEqual(list(conn.request(110, f15="", f22="1", branches=["12", ""])), rows)
            # The ends of the 32-bit range go out as numeric fields.
            for value in (2**31 - 1, -2**31):
                with self.subTest(value=value):
                    self.assertEqual(len(list(conn.request(_mirror.VQ_REQ_STATEMENT_HISTORY,
                                                           f47=value))), 1)


class ThreadGuardTest(unittest.TestCase):
    """One connection, two threads: the second call is refused while the
    first is inside the library, and works once it has left."""

    def test_second_thread_is_refused_while_the_first_is_inside(self):
        peer = support.PeerServer()
        try:
            conn = verez.connect([("127.0.0.1", peer.port)], timeout=5)
            inside, leave = threading.Event(), threading.Event()
            real = conn._lib

            class Blocking:
                def __getattr__(self, name):
                    function = getattr(real, name)
                    if name != "VQ_Cxjjdm":
                        return function

                    def call(*args):
                        inside.set()
                        leave.wait(10)
                        return function(*args)
                    return call

            conn._lib = Blocking()
            results = []
            first = threading.Thread(target=lambda: results.append(list(conn.funds())),
                                     name="first-teller")
            first.start()
            self.assertTrue(inside.wait(10))
            with self.assertRaises(verez.BusyError) as cm:
                conn.funds()
            self.assertIn("first-teller", str(cm.exception))
            with self.assertRaises(verez.BusyError):
                conn.close()
            leave.set()
            first.join(10)
            self.assertEqual(len(results[0]), 3)
            conn._lib = real
            self.assertEqual(len(list(conn.funds())), 3)  # free again
            conn.close()
        finally:
            peer.stop()

    def test_threads_with_connections_of_their_own(self):
        peer = support.PeerServer()
        errors, counts = [], []

        def work():
            try:
                with verez.connect([("127.0.0.1", peer.port)], timeout=5) as conn:
                    for _ in range(20):
                        counts.append(len(list(conn.funds())))
            except Exception as e:  # reported below
                errors.append(e)
        try:
            threads = [threading.Thread(target=work) for _ in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(60)
        finally:
            peer.stop()
        self.assertEqual(errors, [])
        self.assertEqual(counts, [3] * 160)


if __name__ == "__main__":
    support.main()

"""The binding against a hostile or broken server: the test peer answers
every call with chosen blocks (support.PeerServer(scripted=True)).  Every
call must come back with the documented types (dataclasses of str, int and
finite Decimal, dicts decoded by the layouts) or raise a VerezError:
never a bare decimal, Unicode, index or ctypes error, and never a value
that is not what the server wrote."""
import dataclasses
import random
import typing
import unittest
from decimal import Decimal

import support
import verez
from support import error_answer, table_answer, text_answer
from verez import _layouts

ACCOUNT = "000100000001"
DIRECT = "100100000001"  # a direct account: no funds step, no password

# Every public call that reads an answer, with the request type whose
# answer layout names the columns of its table (a text answer: its own type).
CALLS = [
    ("funds", 110, lambda c: list(c.funds())),
    ("fund_info", 111, lambda c: list(c.fund_info())),
    ("fund_businesses", 112, lambda c: list(c.fund_businesses("110001", "JJSG"))),
    ("holdings", 120, lambda c: list(c.holdings(ACCOUNT))),
    ("orders", 190, lambda c: list(c.orders(ACCOUNT, serial=3))),
    ("orders_between", 280, lambda c: list(c.orders_between(ACCOUNT, "20260101", "20261231"))),
    ("trades", 200, lambda c: list(c.trades(ACCOUNT))),
    ("trades_between", 310, lambda c: list(c.trades_between(ACCOUNT, "20260101", "20261231"))),
    ("registrar_accounts", 210, lambda c: list(c.registrar_accounts(ACCOUNT))),
    ("trading_accounts", 250, lambda c: list(c.trading_accounts(ACCOUNT))),
    ("main_accounts", 260, lambda c: list(c.main_accounts(ACCOUNT))),
    ("dividends", 290, lambda c: list(c.dividends(ACCOUNT))),
    ("counter", 240, lambda c: c.counter()),
    ("cash", 220, lambda c: c.cash(ACCOUNT, "111111")),
    ("cash direct", 101, lambda c: c.cash(DIRECT)),
    ("check_password", 102, lambda c: c.check_password(ACCOUNT, "111111")),
    ("set_main_account", 270, lambda c: c.set_main_account(ACCOUNT, "J0001")),
    ("set_dividend_mode", 170, lambda c: c.set_dividend_mode(ACCOUNT, "110001", True)),
    ("buy", 130, lambda c: c.buy(ACCOUNT, "110001", "100.00", password="111111")),
    ("subscribe customer", 142,
     lambda c: c.subscribe(ACCOUNT, "110001", "100.00", password="111111", customer="C1")),
    ("redeem", 140, lambda c: c.redeem(ACCOUNT, "110001", "10")),
    ("convert", 150, lambda c: c.convert(ACCOUNT, "110001", "110002", "10")),
    ("cancel", 160, lambda c: c.cancel(ACCOUNT, "110001", 5, password="111111")),
    # The answer read again from its second row (type 99).
    ("rewinding", 110, lambda c: list(c.request(110)) + list(c.request(99, f15=2))),
] + [("request %d" % t, t, (lambda t: lambda c: list(c.request(t)))(t))
     for t in (0, 2, 7, 9, 12, 13, 18, 20, 21, 24, 25, 26, 30, 110, 130, 190, 200, 240, 260, 290)]

# The function numbers of the follow-up steps of orders (funds debit and
# credit, the order check) and of the password checks, which the random
# answers also give answers of their own.
STEPS = (40001010, 40001020, 20101002, 50000630, 40000630)

VALUES = [b"1.5", b"NaN", b"sNaN", b"Infinity", b"1e999", b"--1", b"", b"9" * 40, b"0",
          "１２３".encode("gbk"), b"1_000", b"\x81", b"\xb0", b"\x80", b"\xff\xff", b"\xa1\xa1",
          b"-", b".", b"1\x002", b"\x1b[2J", b"\x01", b"2147483648", b"-2147483649",
          b"20261332", b"abc", b"-0.00", b"  12.5 "]
LAYOUT_NAMES = sorted({name.upper().encode() for fields in _layouts.FIELDS.values()
                       for _, _, _, name in fields if not name.startswith("field")})


class Checker:
    """The types a result must have: its dataclass's annotations, the
    layout's kinds for a dict of request(), the types of the other calls."""

    def __init__(self):
        self.faults = []

    def value(self, v, allowed, where):
        if isinstance(v, Decimal) and Decimal in allowed:
            if not v.is_finite():
                self.faults.append("%s: %r is not a finite amount" % (where, v))
        elif type(v) not in allowed and not (v is None and type(None) in allowed):
            self.faults.append("%s: %r is not %s" % (where, v, allowed))

    def result(self, out, where, request_type):
        if isinstance(out, list):
            for item in out:
                self.result(item, where, request_type)
        elif isinstance(out, dict):
            kinds = {name: kind for _, kind, _, name in _layouts.FIELDS[request_type]}
            if set(out) != set(kinds):
                self.faults.append("%s: keys %s, not the layout's" % (where, sorted(out)))
            for name, v in out.items():
                kind = kinds.get(name)
                self.value(v, (str,) if kind in ("text", "char") else
                           (int,) if kind in ("int16", "int32") else (Decimal,),
                           "%s.%s" % (where, name))
        elif dataclasses.is_dataclass(out):
            hints = typing.get_type_hints(type(out))
            for field in dataclasses.fields(out):
                hint = hints[field.name]
                allowed = typing.get_args(hint) or (hint,)
                self.value(getattr(out, field.name), allowed, "%s.%s" % (where, field.name))
            try:
                hash(out), out == out
            except Exception as e:
                self.faults.append("%s: a row that cannot be hashed or compared: %r" % (where, e))
        else:
            self.value(out, (str, bool), where)


class HostileServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peer = support.PeerServer(scripted=True)
        cls.conn = verez.connect([("127.0.0.1", cls.peer.port)], timeout=1)

    @classmethod
    def tearDownClass(cls):
        cls.conn.close()
        cls.peer.stop()

    def tearDown(self):
        self.peer.answer({})

    def test_amount_texts_are_read_exactly_or_refused(self):
        # An amount is a sign, ASCII digits and one point; Decimal() reads
        # more, none of which is an amount the server wrote: NaN and sNaN
        # raise in a caller's comparison, "1_000" became 1000, full-width
        # digits 123.
        cases = [(b"1.5", "1.5"), (b"  12.50 ", "12.50"), (b"-0.01", "-0.01"), (b"+3", "3"),
                 (b".5", "0.5"), (b"5.", "5"), (b"12345678901234567", "12345678901234567"),
                 (b"0.0001", "0.0001"), (b"", None), (b"   ", None),
                 (b"NaN", verez.ProtocolError), (b"nan", verez.ProtocolError),
                 (b"sNaN", verez.ProtocolError), (b"Infinity", verez.ProtocolError),
                 (b"-Inf", verez.ProtocolError), (b"1e999", verez.ProtocolError),
                 (b"1E+5", verez.ProtocolError), (b"--1", verez.ProtocolError),
                 (b"1_000", verez.ProtocolError), ("１２３".encode("gbk"), verez.ProtocolError),
                 (b"0x10", verez.ProtocolError), (b"1.5.5", verez.ProtocolError),
                 (b"\x81", verez.ProtocolError), (b"1 2", verez.ProtocolError),
                 (b"-", verez.ProtocolError)]
        columns = [(b"JJDM", 6), (b"JJMC", 8), (b"ZTBZ", 1), (b"JJJG", 19)]
        reads = [("funds", lambda text: table_answer(columns, [[b"000001", b"F", b"0", text]]),
                  lambda: next(self.conn.funds()).nav),
                 ("cash", lambda text: text_answer(b"1.00", text),
                  lambda: self.conn.cash(DIRECT).available)]
        for text, expected in cases:
            for name, answer, read in reads:
                with self.subTest(text=text, call=name):
                    self.peer.answer({"*": answer(text)})
                    if isinstance(expected, type):
                        with self.assertRaises(expected):
                            read()
                    else:
                        got = read()
                        self.assertEqual(None if got is None else str(got), expected)

    def test_hand_picked_answers(self):
        fund = [(b"JJDM", 6), (b"JJMC", 8), (b"ZTBZ", 1), (b"JJJG", 19)]
        orders = [(b"JJDM", 6), (b"LSH", 12), (b"WTJE", 19)]
        cases = [
            # A lead byte alone in a one-character field is one U+FFFD and
            # leaves the next field whole.
            ("lead byte", {"*": table_answer(fund, [[b"000001", b"F", b"\x81", b"1.5"]])},
             lambda c: next(c.funds()),
             lambda row: (row.state, row.nav) == ("\ufffd", Decimal("1.5"))),
            # NUL ends a text; control characters stay in it (str() of an
            # error is where they are escaped).
            ("nul and controls", {"*": table_answer(fund, [[b"0\x001", b"A\x1bB\x7f", b"0"]])},
             lambda c: next(c.funds()), lambda row: (row.code, row.name) == ("0", "A\x1bB\x7f")),
            ("serial beyond 32 bits", {"*": table_answer(orders, [[b"1", b"99999999999", b"1"],
                                                                   [b"2", b"-99999999999", b"2"]])},
             lambda c: [o.serial for o in c.orders(ACCOUNT)],
             lambda serials: all(-2**31 <= s < 2**31 for s in serials) and len(serials) == 2),
            ("rewinding", {"*": table_answer(fund, [[b"000001", b"A", b"0", b"NaN"],
                                                     [b"000002", b"\x81", b"\x81", b"1e999"],
                                                     [b"000003", b"C\x00D", b"", b""]])},
             lambda c: (list(c.request(110)), list(c.request(99, f15=2))),
             lambda rows: len(rows[0]) == 3 and rows[1] == rows[0][1:]
             and rows[0][1]["jjjg"] == "1e999"),
            ("empty table", {"*": table_answer(fund, [])}, lambda c: list(c.funds()),
             lambda rows: rows == []),
            ("empty table, request()", {"*": table_answer(fund, [])},
             lambda c: list(c.request(110)), lambda rows: rows == []),
            ("error code not a number", {"*": error_answer(b"abc", b"no \x1b[2J such")},
             lambda c: list(c.funds()),
             lambda e: isinstance(e, verez.RefusedError) and e.message == "no \x1b[2J such"
             and "\x1b" not in str(e)),
            ("closed during the answer", {"*": ["close"]}, lambda c: list(c.funds()),
             lambda e: isinstance(e, verez.ConnectionLostError)),
            ("no answer", {"*": ["silent"]}, lambda c: c.cash(DIRECT),
             lambda e: isinstance(e, verez.TimeoutError)),
        ]
        for name, answers, call, check in cases:
            with self.subTest(name):
                self.peer.answer(answers)
                try:
                    out = call(self.conn)
                except verez.VerezError as e:
                    out = e
                self.assertTrue(check(out), out)
                # The next call, answered as the peer answers by default,
                # connects again where it has to and reads its own answer.
                self.peer.answer({})
                self.assertEqual([f.code for f in self.conn.funds()],
                                 ["000001", "000002", "000003"])

    def test_random_answers_give_documented_types_or_verez_errors(self):
        rng = random.Random(20260611)
        checker = Checker()
        for i in range(800):
            name, request_type, call = rng.choice(CALLS)
            answers = {"*": self.random_answer(rng, request_type)}
            for number in STEPS:
                if rng.random() < 0.5:
                    answers[number] = self.random_answer(rng, request_type)
            self.peer.answer(answers)
            try:
                out = call(self.conn)
            except verez.VerezError:
                continue
            except Exception as e:
                checker.faults.append("%s: raised %r" % (name, e))
                continue
            checker.result(out, "%s (answer %d)" % (name, i), request_type)
        self.assertEqual(checker.faults[:10], [])

    @staticmethod
    def random_answer(rng, request_type):
        """A text, error or table answer of hostile values, or blocks of
        random flags and bytes and a close (never silence, which would cost
        the answer timeout)."""
        def value():
            if rng.random() < 0.8:
                return rng.choice(VALUES)
            return bytes(rng.randrange(256) for _ in range(rng.randrange(30)))
        own = [name.upper().encode() for _, _, _, name in _layouts.FIELDS.get(request_type, ())]
        names = own if own and not own[0].startswith(b"FIELD") else LAYOUT_NAMES
        k = rng.random()
        if k < 0.3:
            return text_answer(*[value() for _ in range(rng.randrange(12))])
        if k < 0.45:
            return error_answer(value(), value())
        if k < 0.9:
            if rng.random() < 0.7:
                # The type's own columns in any order, some named twice.
                columns = [(n, rng.choice([1, 6, 12, 19, 19, 25]))
                           for n in rng.sample(names, rng.randrange(len(names) + 1))]
                if columns and rng.random() < 0.2:
                    columns.insert(rng.randrange(len(columns)), (rng.choice(columns)[0], 19))
            else:
                # Any names, widths the library refuses among them.
                columns = [(rng.choice(names if rng.random() < 0.9 else LAYOUT_NAMES),
                            rng.choice([0, 1, 19, 40, -1, 100, rng.randrange(-128, 128)]))
                           for _ in range(rng.randrange(len(names) + 3))]
            rows = []
            for _ in range(rng.randrange(5)):
                if rng.random() < 0.1:
                    rows.append(value())  # a row of raw bytes
                elif rng.random() < 0.8:
                    rows.append([value() for _ in columns])
                else:  # missing or extra values
                    rows.append([value() for _ in range(rng.randrange(len(columns) + 2))])
            return table_answer(columns, rows)
        if k < 0.97:
            return [(rng.randrange(256), rng.randrange(2), value())
                    for _ in range(rng.randrange(1, 4))] + ["close"]
        return ["close"]


if __name__ == "__main__":
    support.main()

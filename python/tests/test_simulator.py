"""Every operation against verez-sim, with the results checked against the
book; the error paths (wrong password, business refusals, server gone,
time-out, bad text) and connections on threads of their own.

Demo accounts and funds are read from the simulator (demo-accounts and
the fund queries), not assumed."""
import os
import re
import signal
import subprocess
import sys
import threading
import time
import traceback
import unittest
from decimal import Decimal

import support
import verez
from verez import _mirror

# The answer timeout is fixed for the process by its first connect.
TIMEOUT = 2


class Book(unittest.TestCase):
    """A simulator of its own for each test class, and a connection."""

    @classmethod
    def setUpClass(cls):
        cls.sim = support.Simulator()
        accounts = cls.sim.accounts
        cls.counter_account = max((a for a in accounts if a["account"][0] == "0"),
                                  key=lambda a: Decimal(a["cash"]))
        cls.direct = max((a for a in accounts if a["account"][0] == "1"),
                         key=lambda a: Decimal(a["cash"]))
        cls.poor = min((a for a in accounts if a["account"][0] == "0"),
                       key=lambda a: Decimal(a["cash"]))
        cls.conn = cls.connect()
        funds = list(cls.conn.funds())
        cls.funds = {f.code: f for f in funds}
        cls.open_funds = [f for f in funds if f.state == "0"]
        cls.issuing = [f for f in funds if f.state == "1"]

    @classmethod
    def connect(cls, **kw):
        return verez.connect([("127.0.0.1", cls.sim.port)], timeout=TIMEOUT, **kw)

    @classmethod
    def tearDownClass(cls):
        cls.conn.close()
        cls.sim.close()

    def cash(self, entry):
        return self.conn.cash(entry["account"], entry["password"])

    def open_fund(self, amount):
        """An open fund whose smallest purchase is at most amount."""
        return next(f for f in self.open_funds if f.min_individual <= amount)


class OrderTest(Book):
    def test_buy_takes_the_cash_and_cancel_gives_it_back(self):
        a = self.counter_account
        amount = Decimal("1234.56")
        fund = self.open_fund(amount)
        before = self.cash(a)
        receipt = self.conn.buy(a["account"], fund.code, amount, password=a["password"])
        self.assertTrue(receipt.done)
        self.assertGreater(receipt.serial, 0)
        (order,) = self.conn.orders(a["account"], fund.code, receipt.serial)
        self.assertEqual((order.serial, order.fund_code, order.amount, order.business),
                         (receipt.serial, fund.code, amount, "基金申购"))
        self.assertEqual(self.cash(a).balance, before.balance - amount)

        cancelled = self.conn.cancel(a["account"], fund.code, receipt.serial,
                                     password=a["password"])
        self.assertEqual(cancelled, verez.Receipt(receipt.serial, True))
        (order,) = self.conn.orders(a["account"], fund.code, receipt.serial)
        self.assertEqual(order.state_text, "已撤单")
        self.assertEqual(self.cash(a).balance, before.balance)

    def test_every_purchase_form(self):
        a, d = self.counter_account, self.direct
        amount = Decimal("2000.00")
        fund, issuing = self.open_fund(amount), self.issuing[0]
        cases = [
            ("buy", a, fund, {}, "基金申购"),
            ("buy", a, fund, {"reserved": True}, "基金预约申购"),
            ("buy", a, fund, {"customer": "客户甲"}, "基金申购"),
            ("subscribe", a, issuing, {}, "基金认购"),
            ("subscribe", a, issuing, {"reserved": True}, "基金预约认购"),
            ("subscribe", d, issuing, {"customer": "CUSTOMER"}, "基金认购"),
            ("buy", d, fund, {}, "基金申购"),   # direct: cash taken by the order itself
        ]
        for method, who, f, options, business in cases:
            with self.subTest(method=method, account=who["account"], options=options):
                before = self.cash(who).balance
                receipt = getattr(self.conn, method)(who["account"], f.code, amount,
                                                      password=who["password"], **options)
                self.assertTrue(receipt.done)
                (order,) = self.conn.orders(who["account"], f.code, receipt.serial)
                self.assertEqual((order.business, order.amount), (business, amount))
                self.assertEqual(self.cash(who).balance, before - amount)

    def test_redeem_and_convert_freeze_units(self):
        account, holding = None, None
        for entry in self.sim.accounts:
            for h in self.conn.holdings(entry["account"]):
                f = self.funds[h.fund_code]
                if h.available >= 200 and f.state in ("0", "2") and f.max_redeem >= 100:
                    account, holding = entry["account"], h
                    break
            if holding:
                break
        self.assertIsNotNone(holding, "no demo account holds units of a redeemable fund")
        receipt = self.conn.redeem(account, holding.fund_code, "100.00")
        self.assertTrue(receipt.done)
        (after,) = self.conn.holdings(account, holding.fund_code)
        self.assertEqual(after.frozen, holding.frozen + 100)
        self.assertEqual(after.available, holding.available - 100)
        (order,) = self.conn.orders(account, holding.fund_code, receipt.serial)
        self.assertEqual((order.business, order.units), ("基金赎回", Decimal("100.00")))

        company = next(f.company for f in self.conn.fund_info(holding.fund_code))
        into = next(f for f in self.conn.fund_info()
                    if f.company == company and f.code != holding.fund_code and f.state in "03")
        converted = self.conn.convert(account, holding.fund_code, into.code, "50.00")
        self.assertTrue(converted.done)
        (after2,) = self.conn.holdings(account, holding.fund_code)
        self.assertEqual(after2.frozen, after.frozen + 50)
        with self.assertRaises(verez.RefusedError) as cm:
            self.conn.redeem(account, holding.fund_code, after2.available + 1)
        self.assertIn("份额", cm.exception.message)

    def test_business_refusals_carry_the_servers_code_and_message(self):
        a, poor = self.counter_account, self.poor
        fund = self.open_fund(Decimal("1000"))
        closed = next(f for f in self.funds.values() if f.state == "4")
        cases = [
            (lambda: self.conn.check_password(a["account"], a["password"] + "9"), "密码"),
            (lambda: self.conn.buy(poor["account"], fund.code, Decimal(poor["cash"]) + 1000,
                                   password=poor["password"]), "资金"),
            (lambda: self.conn.buy(a["account"], closed.code, "1000", password=a["password"]),
             closed.code),
            (lambda: self.conn.cancel(a["account"], fund.code, 999999, password=a["password"]),
             "委托不存在"),
            (lambda: self.conn.cash(a["account"], "wrong"), "密码"),
        ]
        for i, (call, words) in enumerate(cases):
            with self.subTest(case=i):
                with self.assertRaises(verez.RefusedError) as cm:
                    call()
                self.assertEqual(cm.exception.code, _mirror.VQ_ERR_FAILED)
                self.assertGreater(cm.exception.error_code, 0)
                self.assertLess(cm.exception.error_code, 99995)
                self.assertIn(words, cm.exception.message)

    def test_wrong_password_leaves_the_order_without_its_cash(self):
        # The order request carries no password; the funds request that
        # follows does, and is refused: the order stands, done is false.
        a = self.counter_account
        fund = self.open_fund(Decimal("1000"))
        before = self.cash(a).balance
        with self.assertRaises(verez.OrderIncompleteError) as cm:
            self.conn.buy(a["account"], fund.code, "1000.00", password="not-it")
        receipt = cm.exception.receipt
        self.assertFalse(receipt.done)
        self.assertIn("密码", cm.exception.message)
        (order,) = self.conn.orders(a["account"], fund.code, receipt.serial)
        self.assertEqual(order.serial, receipt.serial)
        self.assertEqual(self.cash(a).balance, before)

    def test_cancel_with_a_wrong_password_keeps_the_order(self):
        a = self.counter_account
        fund = self.open_fund(Decimal("1000"))
        receipt = self.conn.buy(a["account"], fund.code, "1000.00", password=a["password"])
        balance = self.cash(a).balance
        with self.assertRaises(verez.OrderIncompleteError) as cm:
            self.conn.cancel(a["account"], fund.code, receipt.serial, password="not-it")
        self.assertEqual(cm.exception.receipt, verez.Receipt(receipt.serial, False))
        (order,) = self.conn.orders(a["account"], fund.code, receipt.serial)
        self.assertEqual(order.state_text, "已受理")   # still open, not cancelled
        self.assertEqual(self.cash(a).balance, balance)

    def test_text_gbk_cannot_hold_is_refused_before_sending(self):
        a = self.counter_account
        fund = self.open_fund(Decimal("1000"))
        count = len(list(self.conn.orders(a["account"])))
        for call in (lambda: self.conn.buy(a["account"], fund.code, "1000",
                                           password=a["password"], customer="Ωμέγα€"),
                     lambda: self.conn.buy(a["account"], fund.code, "1000", password="pässwörd😀"),
                     lambda: self.conn.set_main_account(a["account"], "JY\u20a9")):
            with self.assertRaises(verez.BadArgumentError):
                call()
        self.assertEqual(len(list(self.conn.orders(a["account"]))), count)


class SettleTest(Book):
    """On a book of its own: no other order of the account is settled."""

    def test_settled_orders_become_trades_and_holdings(self):
        a = self.counter_account
        fund = self.open_fund(Decimal("5000"))
        receipt = self.conn.buy(a["account"], fund.code, "5000.00", password=a["password"])
        units_before = sum((h.units for h in self.conn.holdings(a["account"], fund.code)),
                           Decimal(0))
        self.sim.settle()
        trade = next(t for t in self.conn.trades(a["account"]) if t.serial == receipt.serial)
        self.assertEqual((trade.fund_code, trade.amount, trade.price),
                         (fund.code, Decimal("5000.00"), self.funds[fund.code].nav))
        self.assertEqual(trade.units, (Decimal("5000") / trade.price).quantize(Decimal("0.01"),
                                                                                "ROUND_DOWN"))
        (holding,) = self.conn.holdings(a["account"], fund.code)
        self.assertEqual(holding.units, units_before + trade.units)
        period = [t.serial for t in self.conn.trades_between(a["account"], trade.trade_date,
                                                              trade.trade_date)]
        self.assertIn(receipt.serial, period)
        dated = [o for o in self.conn.orders_between(a["account"], trade.order_date,
                                                       trade.order_date, fund.code)]
        self.assertIn(receipt.serial, [o.serial for o in dated])
        self.assertEqual({o.fund_name for o in dated}, {fund.name})
        # A confirmed order cannot be cancelled.
        with self.assertRaises(verez.RefusedError) as cm:
            self.conn.cancel(a["account"], fund.code, receipt.serial, password=a["password"])
        self.assertIn("已确认", cm.exception.message)


class QueryTest(Book):
    def test_fund_queries(self):
        self.assertGreaterEqual(len(self.funds), 1)
        code, fund = next(iter(self.funds.items()))
        self.assertEqual(len(code), 6)
        self.assertTrue(any(ord(c) > 127 for c in fund.name))  # Chinese, decoded from GBK
        self.assertIsInstance(fund.nav, Decimal)
        (one,) = self.conn.funds(code)
        self.assertEqual(one, fund)
        (info,) = self.conn.fund_info(code)
        self.assertEqual((info.code, info.name, info.nav), (code, fund.name, fund.nav))
        self.assertTrue(info.company)
        businesses = {b.business for b in self.conn.fund_businesses(self.open_funds[0].code)}
        self.assertIn("基金申购", businesses)
        self.assertEqual(list(self.conn.funds("999999")), [])  # no rows: nothing, not an error

    def test_account_queries(self):
        a = self.counter_account["account"]
        registrars = list(self.conn.registrar_accounts(a))
        self.assertGreaterEqual(len(registrars), 1)
        self.assertTrue(all(r.holder_name and r.registrar_account for r in registrars))
        trading = [t.account for t in self.conn.trading_accounts(a)]
        marked = list(self.conn.main_accounts(a))
        self.assertEqual([t.account for t in marked], trading)
        self.assertEqual(sum(t.main for t in marked), 1)
        other = next(t.account for t in marked if not t.main)
        self.assertEqual(self.conn.set_main_account(a, other), other)
        self.assertEqual([t.account for t in self.conn.main_accounts(a) if t.main], [other])
        counter = self.conn.counter()
        self.assertTrue(counter.code and counter.name)
        self.assertIsInstance(counter.tellers, int)
        for d in self.conn.dividends(a):
            self.assertEqual(d.account, a)
            self.assertIsInstance(d.amount, Decimal)

    def test_dividend_mode(self):
        a = self.counter_account["account"]
        holding = next(iter(self.conn.holdings(a)))
        receipt = self.conn.set_dividend_mode(a, holding.fund_code, True)
        self.assertTrue(receipt.done)
        (order,) = self.conn.orders(a, holding.fund_code, receipt.serial)
        self.assertEqual(order.info, "红利再投资")
        with self.assertRaises(verez.RefusedError):
            self.conn.set_dividend_mode(a, "999999", False)

    def test_check_password_and_cash(self):
        for who in (self.counter_account, self.direct):
            with self.subTest(account=who["account"]):
                self.assertTrue(self.conn.check_password(who["account"], who["password"]))
                self.assertEqual(self.cash(who).balance, Decimal(who["cash"]))

    def test_an_answer_read_again_keeps_its_refusal(self):
        # Type 99 reads the previous answer again: after a refusal its error
        # record, after a query without rows nothing, never a row of the
        # answer before them.
        a = self.counter_account["account"]
        self.assertGreater(len(list(self.conn.holdings(a))), 0)
        with self.assertRaises(verez.RefusedError) as refused:
            self.conn.check_password(a, "wrong1")
        with self.assertRaises(verez.RefusedError) as again:
            list(self.conn.request(_mirror.VQ_REQ_SET_CURSOR))
        self.assertEqual((again.exception.error_code, again.exception.message),
                         (refused.exception.error_code, refused.exception.message))
        self.assertGreater(len(list(self.conn.holdings(a))), 0)
        self.assertEqual(list(self.conn.funds("999999")), [])
        self.assertEqual(list(self.conn.request(_mirror.VQ_REQ_SET_CURSOR)), [])

    def test_request_decodes_host_types(self):
        a = self.counter_account
        (row,) = self.conn.request(_mirror.VQ_REQ_FUNDS_BALANCE, f15="0", f16=a["account"])
        self.assertEqual(row["zjzh"], a["account"])
        self.assertEqual(row["zjye"], self.cash(a).balance)  # Money, as Decimal
        exchanges = list(self.conn.request(_mirror.VQ_REQ_EXCHANGES))
        self.assertTrue(exchanges and all(isinstance(r["gddmcd"], int) for r in exchanges))
        funds = list(self.conn.request(_mirror.VQ_REQ_FUND_CODES, f15="", f22="1"))
        self.assertEqual([r["jjdm"] for r in funds], list(self.funds))


class HostRequestTest(Book):
    def test_money_and_small_money_fields_come_out_as_decimal(self):
        security = next(iter(self.conn.request(_mirror.VQ_REQ_SECURITIES)))
        (quote,) = self.conn.request(_mirror.VQ_REQ_QUOTE, f15=security["jysdm"],
                                     f16=security["zqdm"], f27="")
        self.assertEqual((quote["field5"], quote["field6"]), (security["zqdm"], security["zqmc"]))
        price = quote["field18"]                       # SmallMoney: thousandths
        self.assertEqual(price.as_tuple().exponent, -3)
        step = Decimal("0.010")
        self.assertEqual([quote["field%d" % n] for n in (22, 24, 26, 28, 30, 32)],
                         [price - step, price - 2 * step, price - 3 * step,
                          price + step, price + 2 * step, price + 3 * step])
        self.assertLess(quote["field34"], price)       # lower limit, read at offset 148
        self.assertGreater(quote["field35"], price)    # upper limit, read at offset 144
        self.assertEqual(quote["field10"], quote["field20"])   # Money: turnover
        self.assertEqual(quote["field10"].as_tuple().exponent, -2)
        self.assertEqual(quote["field11"], quote["field21"])   # int32: volume
        positions = list(self.conn.request(_mirror.VQ_REQ_POSITIONS, f17=security["jysdm"],
                                           f18=self.counter_account["account"], f31=" ", f32=""))
        self.assertTrue(positions, "the demo account with the most cash holds no securities")
        for position in positions:
            with self.subTest(security=position["zqdm"]):
                self.assertEqual(position["cksz"], position["gfye"] * position["ckszjg"])


class ReadmeTest(Book):
    def test_the_readme_example_runs(self):
        readme = os.path.join(os.path.dirname(support.__file__), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        section = text[text.index("## Python binding"):]
        code = section[section.index("```python") + 9:]
        code = code[:code.index("```")]
        self.assertLessEqual(len(code.strip().splitlines()), 10)
        # The example's account is one of the demo accounts.
        self.assertTrue(any(a["account"] in code for a in self.sim.accounts))
        code = code.replace("7708", str(self.sim.port))
        import contextlib
        import io
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(code, "README.md", "exec"), {})
        lines = out.getvalue().splitlines()
        self.assertRegex(lines[0], r"^order \d+ done$")
        self.assertIn("基金申购", lines[1])
        self.assertTrue(lines[2].startswith("Cash(balance=Decimal("))


class FaultTest(unittest.TestCase):
    def test_time_out_then_the_connection_goes_on(self):
        # The library notices the silence after more than TIMEOUT whole
        # seconds of its clock, so the answer comes well after that.
        delay = 3 * TIMEOUT + 1
        sim = support.Simulator("--fault", "110:delay:%d" % (delay * 1000))
        try:
            conn = verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT)
            start = time.monotonic()
            with self.assertRaises(verez.TimeoutError) as cm:
                list(conn.funds())
            self.assertLess(time.monotonic() - start, delay)
            self.assertEqual(cm.exception.error_code, _mirror.VQ_ANSWER_ERR_TIMEOUT)
            self.assertEqual(cm.exception.message, "请求超时！")
            # Once the late answer has come, the connection answers the
            # next request with its own answer.
            time.sleep(max(0, delay - (time.monotonic() - start)) + 0.5)
            a = sim.accounts[1]
            expected = [(h.fund_code, h.units) for h in conn.holdings(a["account"])]
            with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as fresh:
                self.assertEqual([(h.fund_code, h.units) for h in fresh.holdings(a["account"])],
                                 expected)
            conn.close()
        finally:
            sim.close()

    def test_an_order_whose_answer_does_not_come_whole_is_of_unknown_outcome(self):
        # The book applies each of these orders, then their answer is
        # ignored for its checksum, late or cut off.
        cases = [
            ("130:checksum", verez.TimeoutError,
             lambda c, d, k: c.buy(d["account"], "110002", "1000.00")),
            ("140:delay:%d" % (3 * TIMEOUT * 1000 + 1000), verez.TimeoutError,
             lambda c, d, k: c.redeem(k["account"], "110001", "1.00")),
            ("150:close", verez.ConnectionLostError,
             lambda c, d, k: c.convert(k["account"], "110001", "110002", "1.00")),
            ("170:checksum", verez.TimeoutError,
             lambda c, d, k: c.set_dividend_mode(k["account"], "110001", True)),
        ]
        for fault, error, order in cases:
            with self.subTest(fault=fault):
                sim = support.Simulator("--fault", fault)
                try:
                    direct = next(a for a in sim.accounts if a["account"][0] == "1")
                    counter = next(a for a in sim.accounts if a["account"][0] == "0")
                    with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                        count = sum(len(list(conn.orders(a["account"]))) for a in (direct, counter))
                        with self.assertRaises(error) as cm:
                            order(conn, direct, counter)
                        after = sum(len(list(conn.orders(a["account"]))) for a in (direct, counter))
                finally:
                    sim.close()
                self.assertEqual(after, count + 1, "the book holds the order")
                self.assertIn("may or may not have been carried out", str(cm.exception))
                self.assertIn("orders()", str(cm.exception))

    def test_a_request_with_branch_codes_whose_connection_is_lost_is_a_lost_connection(self):
        # The book files the purchase, then the connection is closed before
        # its answer.  With branch codes the library reports that loss as
        # VQ_ERR_FAILED without an error record: it is no refusal, and not
        # the text of the refusal before it.
        sim = support.Simulator("--fault", "130:close")
        try:
            d = next(a for a in sim.accounts if a["account"][0] == "1")
            with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                count = len(list(conn.orders(d["account"])))
                for earlier in (None, "wrong1"):
                    with self.subTest(earlier_refusal=earlier):
                        if earlier:
                            with self.assertRaises(verez.RefusedError):
                                conn.check_password(d["account"], earlier)
                        with self.assertRaises(verez.ConnectionLostError) as cm:
                            conn.request(_mirror.VQ_REQ_FUND_PURCHASE, f15="110002",
                                         f22=d["account"], f36="0", f37="1000.00", f84="JJSG",
                                         branches=("0001", "0001"))
                        self.assertIsNone(cm.exception.error_code)
                        count += 1
                        self.assertEqual(len(list(conn.orders(d["account"]))), count,
                                         "the book holds the order")
        finally:
            sim.close()

    def test_an_error_answer_of_code_0_is_a_refusal_read_again_as_one(self):
        # Its record is the header alone, where the rows of the type are
        # longer; read again, it is no row with the message as its fields.
        sim = support.Simulator("--fault", "110:error:0:零号错误")
        try:
            with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                for call in (conn.funds, lambda: conn.request(_mirror.VQ_REQ_FUND_CODES),
                             lambda: conn.request(_mirror.VQ_REQ_SET_CURSOR)):
                    with self.assertRaises(verez.RefusedError) as cm:
                        list(call())
                    self.assertEqual((cm.exception.error_code, cm.exception.message),
                                     (0, "零号错误"))
        finally:
            sim.close()

    def test_a_servers_control_characters_are_shown_escaped_in_the_errors_text(self):
        # A message that would retitle the window, clear the screen and go
        # back over its line if a traceback wrote it raw: str() (what a
        # traceback shows) escapes them, .message keeps the server's text.
        message = "拒绝\x1b]0;x\x07\x1b[2J\t失败\r"
        sim = support.Simulator("--fault", "110:error:1030:" + message)
        try:
            with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                with self.assertRaises(verez.RefusedError) as cm:
                    list(conn.funds())
        finally:
            sim.close()
        self.assertEqual(cm.exception.message, message)
        for shown in (str(cm.exception),
                      "".join(traceback.format_exception_only(cm.exception))):
            self.assertIn("拒绝\\x1B]0;x\\x07\\x1B[2J\\x09失败\\x0D (1030", shown)
            self.assertFalse(re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", shown), repr(shown))

    def test_a_main_account_change_whose_answer_does_not_come_whole_is_of_unknown_outcome(self):
        sim = support.Simulator("--fault", "270:checksum")
        try:
            a = next(a for a in sim.accounts if a["account"][0] == "0")["account"]
            with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                other = next(t.account for t in conn.main_accounts(a) if not t.main)
                with self.assertRaises(verez.TimeoutError) as cm:
                    conn.set_main_account(a, other)
                main = [t.account for t in conn.main_accounts(a) if t.main]
        finally:
            sim.close()
        self.assertEqual(main, [other], "the book made the change")
        self.assertIn("the change may or may not have been carried out", str(cm.exception))
        self.assertIn("main_accounts()", str(cm.exception))

    def test_a_cancellation_whose_follow_up_step_goes_wrong_is_of_unknown_outcome(self):
        # The refund (105) applied with its answer ignored, not applied at
        # all, or the order check (230) refused after it: the order may be
        # cancelled or not.
        for fault in ("105:checksum", "105:silence", "230:error:1099:check refused"):
            with self.subTest(fault=fault):
                sim = support.Simulator()
                try:
                    a = next(a for a in sim.accounts if a["account"][0] == "0")
                    with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                        receipt = conn.buy(a["account"], "110001", "1000.00", password=a["password"])
                    sim.stop()
                    sim.options = ["--fault", fault]
                    sim.start()
                    with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                        with self.assertRaises(verez.OrderIncompleteError) as cm:
                            conn.cancel(a["account"], "110001", receipt.serial, password=a["password"])
                finally:
                    sim.close()
                self.assertEqual(cm.exception.receipt, verez.Receipt(receipt.serial, False))
                self.assertIn("whether the order is cancelled is not known", str(cm.exception))
                self.assertNotIn("stands", str(cm.exception))

    def test_ctrl_c_during_an_order_is_raised_with_its_outcome(self):
        # SIGINT while the library waits for a follow-up step's answer: the
        # call finishes, and the KeyboardInterrupt that Python raises on its
        # return carries what the order came to instead of losing it.
        cases = [
            ("103:delay:1500", "buy", True),
            ("105:delay:1500", "cancel", True),
            ("103:delay:%d" % (3 * TIMEOUT * 1000 + 1000), "buy", False),
        ]
        for fault, call, done in cases:
            with self.subTest(fault=fault, call=call):
                sim = support.Simulator()
                try:
                    a = next(a for a in sim.accounts if a["account"][0] == "0")
                    args = (a["account"], "110001")
                    with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                        bought = conn.buy(*args, "1000.00", password=a["password"])
                    sim.stop()
                    sim.options = ["--fault", fault]
                    sim.start()
                    with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                        timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
                        timer.start()
                        try:
                            with self.assertRaises(KeyboardInterrupt) as cm:
                                if call == "cancel":
                                    conn.cancel(*args, bought.serial, password=a["password"])
                                else:
                                    conn.buy(*args, "1000.00", password=a["password"])
                        finally:
                            timer.join()
                    with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                        orders = {o.serial: o for o in conn.orders(a["account"])}
                finally:
                    sim.close()
                self.assertIsInstance(cm.exception, verez.Interrupted)
                receipt = cm.exception.receipt
                self.assertEqual(receipt.done, done, str(cm.exception))
                self.assertIn("order %d" % receipt.serial, str(cm.exception))
                if call == "cancel":
                    self.assertEqual(receipt.serial, bought.serial)
                    self.assertEqual(orders[receipt.serial].state, "X")
                else:
                    self.assertNotEqual(receipt.serial, bought.serial)
                    self.assertEqual(orders[receipt.serial].amount, Decimal("1000.00"))

    def test_ctrl_c_during_a_dividend_or_main_account_change_is_raised_with_its_outcome(self):
        # SIGINT while the library waits for the change's answer: the book
        # has made the change either way; the answer came late (delay) or
        # not at all (checksum: ignored, the call times out).
        cases = [("170:delay:1500", True), ("170:checksum", False),
                 ("270:delay:1500", True), ("270:checksum", False)]
        for fault, answered in cases:
            with self.subTest(fault=fault):
                sim = support.Simulator("--fault", fault)
                try:
                    a = next(a for a in sim.accounts if a["account"][0] == "0")["account"]
                    with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                        other = next(t.account for t in conn.main_accounts(a) if not t.main)
                        timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
                        timer.start()
                        try:
                            with self.assertRaises(KeyboardInterrupt) as cm:
                                if fault.startswith("170"):
                                    conn.set_dividend_mode(a, "110001", True)
                                else:
                                    conn.set_main_account(a, other)
                        finally:
                            timer.join()
                    with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                        main = [t.account for t in conn.main_accounts(a) if t.main]
                        orders = {o.serial: o for o in conn.orders(a)}
                finally:
                    sim.close()
                e = cm.exception
                self.assertIsInstance(e, verez.Interrupted)
                if fault.startswith("170"):
                    if answered:
                        self.assertTrue(e.receipt.done, str(e))
                        self.assertEqual(orders[e.receipt.serial].info, "红利再投资")
                    else:
                        self.assertIsNone(e.receipt)
                        self.assertIn("may or may not have been carried out", str(e))
                else:
                    self.assertEqual(main, [other], "the book made the change")
                    if answered:
                        self.assertIn("was answered: " + other, str(e))
                    else:
                        self.assertIn("may or may not have been made", str(e))
                        self.assertIn("main_accounts()", str(e))

    def test_ctrl_c_during_a_request_is_raised_with_its_answer(self):
        # SIGINT while the library waits for a bank transfer's answer: the
        # request finishes, and the KeyboardInterrupt raised on its return
        # carries its answer records, or its refusal as the cause.
        for right_password in (True, False):
            with self.subTest(right_password=right_password):
                sim = support.Simulator("--fault", "3902:delay:1500")
                try:
                    a = next(a for a in sim.accounts if a["account"][0] == "0")
                    password = a["password"] if right_password else a["password"] + "9"
                    with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                        before = conn.cash(a["account"], a["password"]).balance
                        timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
                        timer.start()
                        try:
                            with self.assertRaises(KeyboardInterrupt) as cm:
                                conn.request(_mirror.VQ_REQ_BANK_TRANSFER, f15=a["account"],
                                             f28="0", f29="2", f30="100.00", f47="01",
                                             f50=a["bank_account"], f71=password, f82=15)
                        finally:
                            timer.join()
                        after = conn.cash(a["account"], a["password"]).balance
                finally:
                    sim.close()
                e = cm.exception
                self.assertIsInstance(e, verez.Interrupted)
                if right_password:
                    self.assertEqual(after, before - Decimal("100.00"))
                    (row,) = e.rows
                    self.assertIn("成功", row["field2"])
                else:
                    self.assertEqual(after, before)
                    self.assertIsNone(e.rows)
                    self.assertIsInstance(e.__cause__, verez.RefusedError)
                    self.assertIn(e.__cause__.message, str(e))

    def test_a_first_connect_without_a_timeout_fixes_the_default_one(self):
        # timeout=None takes the timeout fixed for the process, and at the
        # first connect none is fixed yet: left uninitialised, the library
        # would time out every answer at the end of its clock's second, so
        # an answer that takes longer than a second would never come.  A
        # process of its own, as this one fixed its timeout long ago.
        sim = support.Simulator("--fault", "110:delay:1500")
        try:
            code = ("import verez\n"
                    "conn = verez.connect([('127.0.0.1', %d)], timeout=None)\n"
                    "print(len(list(conn.funds())), conn._lib.timeout)\n" % sim.port)
            run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                 timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            rows, fixed = run.stdout.split()
            self.assertGreater(int(rows), 0)
            self.assertEqual(int(fixed), 10)
        finally:
            sim.close()

    def test_a_purchase_whose_follow_up_step_fails_says_whether_its_cash_was_taken(self):
        # The funds step (103) refused takes nothing; once it is answered the
        # cash is taken, whatever the order check (230) then meets; a funds
        # step without a whole answer may have taken it.  The message is
        # held against the cash the book then shows.
        refused, taken = "stands without its cash", "its funds step took its cash"
        unknown = "whether its cash was taken is not known"
        cases = [
            ("103:error:1099:no funds", None, refused, False),
            ("230:error:1099:check refused", None, taken, True),
            ("230:error:1099:check refused", "customer text", taken, True),
            ("230:silence", None, taken, True),
            ("103:silence", None, unknown, None),
            ("103:close", "customer text", unknown, None),
            ("230:close", None, unknown, None),
        ]
        for fault, customer, said, cash_taken in cases:
            with self.subTest(fault=fault, customer=customer):
                sim = support.Simulator("--fault", fault)
                try:
                    a = next(a for a in sim.accounts if a["account"][0] == "0")
                    with verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT) as conn:
                        before = conn.cash(a["account"], a["password"]).balance
                        with self.assertRaises(verez.OrderIncompleteError) as cm:
                            conn.buy(a["account"], "110001", "1000.00", password=a["password"],
                                     customer=customer)
                        after = conn.cash(a["account"], a["password"]).balance
                finally:
                    sim.close()
                self.assertFalse(cm.exception.receipt.done)
                self.assertIn(said, str(cm.exception))
                for other in {refused, taken, unknown} - {said}:
                    self.assertNotIn(other, str(cm.exception))
                if cash_taken is not None:
                    self.assertEqual(before - after, Decimal("1000.00") if cash_taken else 0)

    def test_server_gone_then_back(self):
        sim = support.Simulator()
        try:
            a = sim.accounts[0]
            conn = verez.connect([("127.0.0.1", sim.port)], timeout=TIMEOUT)
            self.assertTrue(conn.check_password(a["account"], a["password"]))
            sim.stop()
            with self.assertRaises(verez.ConnectionLostError):
                conn.check_password(a["account"], a["password"])
            with self.assertRaises(verez.ConnectionLostError) as cm:
                conn.check_password(a["account"], a["password"])
            self.assertEqual(cm.exception.code, _mirror.VQ_ERR_RECONNECT)
            sim.options = []
            port = sim.port
            sim.process = None
            sim.start_on(port)
            self.assertTrue(conn.check_password(a["account"], a["password"]))
            conn.close()
        finally:
            sim.close()


class ThreadTest(Book):
    def test_connections_on_threads_of_their_own(self):
        a = self.counter_account
        fund = self.open_fund(Decimal("1000"))
        before = self.cash(a).balance
        serials, errors = [], []

        def work():
            try:
                with self.connect() as conn:
                    for _ in range(5):
                        serials.append(conn.buy(a["account"], fund.code, "1000.00",
                                                password=a["password"]).serial)
            except Exception as e:
                errors.append(e)
        threads = [threading.Thread(target=work) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        self.assertEqual(errors, [])
        self.assertEqual(len(set(serials)), 40)
        mine = {o.serial for o in self.conn.orders(a["account"], fund.code)}
        self.assertLessEqual(set(serials), mine)
        self.assertEqual(self.cash(a).balance, before - 40 * 1000)

    def test_one_connection_shared_by_threads_is_refused_not_corrupted(self):
        a = self.counter_account
        barrier = threading.Barrier(4)
        outcomes = []

        def work():
            barrier.wait()
            for _ in range(30):
                try:
                    rows = list(self.conn.holdings(a["account"]))
                    outcomes.append(("ok", len(rows)))
                except verez.BusyError:
                    outcomes.append(("busy", None))
        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        expected = len(list(self.conn.holdings(a["account"])))
        self.assertEqual(len(outcomes), 120)
        self.assertEqual({n for kind, n in outcomes if kind == "ok"}, {expected})


if __name__ == "__main__":
    if not os.environ.get("VEREZ_SIM"):
        print("skipped: verez-sim is not built")
        sys.exit(support.SKIP)
    support.main()

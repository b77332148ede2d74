#!/usr/bin/env python3
"""`verez` against the simulator, as a user runs it: table, JSON and CSV
output, column alignment with Chinese names, refused requests with their
messages and exit codes, bad input, and the failures of setting up a
session.  Demo accounts and fund codes are read from the simulator.

    cli_sim_test.py VEREZ VEREZ_SIM COMPANION_DIR GOLDEN_DIR
"""
import csv
import io
import json
import os
import pty
import re
import resource
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unicodedata
import unittest

VEREZ, SIM, COMPANION, GOLDEN = sys.argv[1:5]
KEY = "PX41LUMO"
# A tool built with ThreadSanitizer: its runtime stands between the tool
# and the signals it handles.
with open(VEREZ, "rb") as _tool:
    UNDER_TSAN = b"__tsan_init" in _tool.read()
# Exit codes of verez.
OK, REFUSED, USAGE, NO_SESSION, LOST, SETUP, PARTLY = range(7)


def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


class Simulator:
    def __init__(self, folder, *options, quiet=True):
        self.db = os.path.join(folder, "book.db")
        self.out = open(os.path.join(folder, "sim.out"), "w+")
        env = dict(os.environ, VEREZ_BASE_KEY=KEY)
        self.proc = subprocess.Popen([SIM, "--db", self.db, "--listen", "127.0.0.1:0",
                                      *(["--quiet"] if quiet else []), *options],
                                     stdout=self.out, stderr=subprocess.STDOUT, env=env,
                                     stdin=subprocess.DEVNULL)
        for _ in range(200):
            self.out.seek(0)
            first = self.out.readline()
            if first.startswith("listening on "):
                self.address = first.split()[2]
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("the simulator did not start")

    def wait_for_line(self, pattern, after=0):
        """Waits for a log line matching pattern past offset `after` of the
        log; returns the offset of the log's end."""
        for _ in range(400):
            self.out.seek(after)
            text = self.out.read()
            if re.search(pattern, text):
                return after + len(text.encode())
            time.sleep(0.025)
        raise AssertionError(f"no log line {pattern!r}: {text}")

    def log_end(self):
        self.out.seek(0, os.SEEK_END)
        return self.out.tell()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.out.close()

    def demo_accounts(self):
        return json.loads(subprocess.run([SIM, "demo-accounts", "--db", self.db], check=True,
                                         capture_output=True, text=True).stdout)


def read_until(fd, marker):
    """What a pseudo-terminal shows up to and with `marker`; fails when it
    ends before."""
    shown = b""
    while marker not in shown:
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError("the terminal ended before %r: %r" % (marker, shown))
        shown += chunk
    return shown


def read_to_end(fd):
    """What a pseudo-terminal shows until its other side has closed."""
    shown = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # EIO once the other side has closed
            return shown
        if not chunk:
            return shown
        shown += chunk


def run(*args, env=None, stdout=subprocess.PIPE, text=True, preexec_fn=None, **extra_env):
    base = {k: v for k, v in os.environ.items() if not k.startswith("VEREZ_")}
    base.update(LD_LIBRARY_PATH=COMPANION, VEREZ_BASE_KEY=KEY, VEREZ_CONFIG="")
    base.update(env or {})
    base.update(extra_env)
    base = {k: v for k, v in base.items() if v is not None}
    return subprocess.run([VEREZ, "--log-dir", Test.folder, *args], stdout=stdout,
                          stderr=subprocess.PIPE, text=text, env=base, stdin=subprocess.DEVNULL,
                          timeout=60, preexec_fn=preexec_fn)


class Test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        Test.folder = cls.tmp.name
        cls.sim = Simulator(cls.tmp.name)
        accounts = cls.sim.demo_accounts()
        counter = sorted((a for a in accounts if a["account"].startswith("0")), key=lambda a: -float(a["cash"]))
        cls.rich, cls.poor = counter[0], counter[-1]
        cls.direct = next(a for a in accounts if a["account"].startswith("1"))

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.tmp.cleanup()

    def verez(self, *args, code=OK, **env):
        r = run("--server", self.sim.address, *args, **env)
        self.assertEqual(r.returncode, code, f"verez {' '.join(args)}\n{r.stdout}\n{r.stderr}")
        return r

    def funds(self):
        return json.loads(self.verez("funds", "--json").stdout)

    def open_fund(self):
        return next(f for f in self.funds() if f["state"] == "0" and float(f["min_individual"]) <= 1000)

    def as_customer(self, who, password=None):
        return {"VEREZ_ACCOUNT": who["account"], "VEREZ_FUNDS_PASSWORD": password or who["password"]}

    def test_funds_table_is_aligned_with_chinese_names(self):
        lines = self.verez("funds").stdout.splitlines()
        with open(os.path.join(GOLDEN, "funds-header.txt"), encoding="utf-8") as f:
            self.assertEqual(lines[:2], f.read().splitlines())
        self.assertRegex(lines[-1], r"^\(\d+ rows\)$")
        # Every column starts where its rule starts, counted in display
        # columns: a Chinese character takes two.
        starts = [m.start() for m in re.finditer(r"-+", lines[1])]
        names = []
        for line in lines[2:-1]:
            position, at = 0, {}
            for ch in line:
                at[position] = ch
                position += width(ch)
            for s in starts[1:]:
                self.assertEqual(at.get(s - 1), " ", f"column at {s} not aligned: {line}")
            name = line[8:].split("  ")[0]
            names.append(name)
        json_names = [f["name"] for f in self.funds()]
        self.assertEqual(names, json_names)
        self.assertTrue(any(width(n) > len(n) for n in names), "the seed has Chinese fund names")

    def test_json_and_csv_carry_the_same_rows(self):
        funds = self.funds()
        self.assertIsInstance(funds, list)
        self.assertGreater(len(funds), 0)
        for f in funds:
            self.assertRegex(f["fund"], r"^\d{6}$")
            self.assertRegex(f["nav"], r"^\d+\.\d+$")
        # (text mode reads the CR LF line ends as line feeds)
        csv = self.verez("--csv", "funds").stdout.split("\n")
        self.assertEqual(csv[0].split(","), list(funds[0].keys()))
        self.assertEqual(len([l for l in csv[1:] if l]), len(funds))
        one = json.loads(self.verez("--json", "fund-info", funds[0]["fund"]).stdout)
        self.assertEqual(one[0]["name"], funds[0]["name"])

    def test_a_purchase_shows_in_the_orders_and_can_be_cancelled_once(self):
        fund = self.open_fund()["fund"]
        env = self.as_customer(self.rich)
        checked = json.loads(self.verez("--json", "check-password", **env).stdout)
        self.assertEqual(checked, {"account": self.rich["account"], "password_ok": "yes"})
        bought = json.loads(self.verez("--json", "buy", fund, "1000.00", **env).stdout)
        self.assertEqual(bought["done"], "yes")
        orders = json.loads(self.verez("--json", "orders", **env).stdout)
        mine = [o for o in orders if o["serial"] == bought["serial"]]
        self.assertEqual(len(mine), 1)
        self.assertEqual((mine[0]["fund"], mine[0]["amount"]), (fund, "1000.00"))
        self.verez("cancel", fund, str(bought["serial"]), **env)
        again = self.verez("cancel", fund, str(bought["serial"]), code=REFUSED, **env)
        self.assertIn("the server refused the cancellation", again.stderr)
        self.assertRegex(again.stderr, r"library result -4 \(refused\), code \d+")

    def test_a_direct_account_trades_without_a_password(self):
        fund = self.open_fund()["fund"]
        who = {"VEREZ_ACCOUNT": self.direct["account"]}  # and no VEREZ_FUNDS_PASSWORD, no terminal
        for command in ("buy", "buy-long"):
            with self.subTest(command=command):
                bought = json.loads(self.verez("--json", command, fund, "1000.00", **who).stdout)
                self.assertEqual(bought["done"], "yes")
        self.verez("cash", **who)

    def test_units_beyond_the_holding_are_refused(self):
        env = self.as_customer(self.direct)
        held = json.loads(self.verez("--json", "holdings", **env).stdout)[0]
        too_many = "%.2f" % (float(held["available"]) + 1)
        r = self.verez("redeem", held["fund"], too_many, code=REFUSED, **env)
        self.assertIn("the server refused the redemption", r.stderr)
        r = self.verez("redeem", held["fund"], "1.00", **env)
        self.assertIn("yes", r.stdout)

    def test_a_dividend_mode_change_shows_the_ta_account_of_its_holding(self):
        # The order-like answer of type 170 carries the TA account second,
        # the contract number only sixth.
        env = self.as_customer(self.rich)
        held = json.loads(self.verez("--json", "holdings", **env).stdout)[0]
        changed = json.loads(self.verez("--json", "set-dividend-mode", held["fund"], "0", **env).stdout)
        self.assertEqual(changed.get("ta_account"), held["ta_account"], changed)
        self.assertEqual(changed["done"], "yes")

    def test_refused_purchases_say_why(self):
        fund = self.open_fund()
        # No cash: more than the poorest demo customer has.
        amount = "%.2f" % max(float(self.poor["cash"]) + 1000, float(fund["min_individual"]))
        r = self.verez("buy", fund["fund"], amount, code=REFUSED, **self.as_customer(self.poor))
        self.assertIn("the server refused the purchase: ", r.stderr)
        self.assertEqual(r.stdout, "")
        # A wrong password: the order is filed, its funds step is refused.
        r = self.verez("buy", fund["fund"], "1000.00", code=PARTLY, **self.as_customer(self.rich, "wrong1"))
        self.assertRegex(r.stderr, r"the purchase was placed \(serial \d+\) but its funds step was refused")
        self.assertIn("verez cancel", r.stderr)
        self.assertRegex(r.stdout, r"\bno\b")
        r = self.verez("check-password", code=REFUSED, **self.as_customer(self.rich, "wrong1"))
        self.assertIn("the server refused the password check", r.stderr)

    def test_a_servers_control_bytes_are_shown_not_sent_to_the_terminal(self):
        # A refund refused with a message that would retitle the window,
        # clear the screen and go back over its line if the terminal got it
        # raw; the book keeps it in the order's reply.  Piped, JSON and CSV
        # carry it as it came.
        fund = self.open_fund()["fund"]
        message = "退款\x1b]0;x\x07\x1b[2J失败\r"
        shown = "退款\\x1B]0;x\\x07\\x1B[2J失败\\x0D"
        env = self.as_customer(self.rich)
        with tempfile.TemporaryDirectory() as folder:
            sim = Simulator(folder, "--fault", "105:error:1099:" + message)
            try:
                serial = json.loads(run("--server", sim.address, "--json", "buy", fund, "1000.00",
                                        **env).stdout)["serial"]
                cancel = run("--server", sim.address, "cancel", fund, str(serial), **env)
                # (-q: no progress line, whose own escape clears it)
                on_terminal = [self.on_terminal(["-q", *form, "orders", "--fund", fund], env,
                                                server=sim.address) for form in ([], ["--csv"])]
                piped = [run("--server", sim.address, form, "orders", "--fund", fund, text=False,
                             **env).stdout.decode() for form in ("--json", "--csv")]
            finally:
                sim.stop()
        self.assertEqual(cancel.returncode, PARTLY, cancel.stderr)
        self.assertIn(shown, cancel.stderr)
        self.assertFalse(re.search(r"[\x00-\x09\x0b-\x1f\x7f]", cancel.stderr), repr(cancel.stderr))
        for code, screen in on_terminal:
            self.assertEqual(code, OK, screen)
            self.assertIn(shown, screen)
            self.assertFalse(re.search(r"[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]", screen), repr(screen))
        (order,) = [o for o in json.loads(piped[0]) if o["serial"] == serial]
        self.assertTrue(order["reply"].endswith(message), order)
        rows = list(csv.DictReader(io.StringIO(piped[1], newline="")))
        (row,) = [r for r in rows if r["serial"] == str(serial)]
        self.assertEqual(row["reply"], order["reply"])

    def test_bad_input_is_refused_before_anything_is_sent(self):
        cases = [
            (["frobnicate"], 'unknown command "frobnicate"'),
            (["buy", "110001", "12x"], 'AMOUNT "12x" is not an amount'),
            (["buy", "110001", "1000", "--note", "付款😀"], "U+1F600"),
            (["buy", "110001", "1000", "--note", "华信成长华信成长华信成长"], "at most 20 bytes in GBK"),
            (["orders", "--from-serial", "x"], "not a whole number"),
            (["--server", "127.0.0.1", "funds"], "is not HOST:PORT"),
            # An option the command cannot go without is asked for, not
            # sent empty with the funds password.
            (["bank-transfer", "1", "100.00"], "--bank-account is required"),
            (["bank-balance"], "--bank-account is required"),
            # One given empty (a script's unset variable) is no value either:
            # sent with the funds password, it was the amount 0, serial 0, or
            # a transfer without a direction.
            (["buy", "110001", ""], "AMOUNT is empty"),
            (["cancel", "110001", ""], "SERIAL is empty"),
            (["bank-transfer", "", "100.00", "--bank-account", "6222000000000000011"], "DIRECTION is empty"),
            (["bank-balance", "--bank-account", ""], "--bank-account is empty"),
            # An account option given empty wins over VEREZ_ACCOUNT as any
            # option does: the order went to the customer of the environment.
            (["buy", "110001", "1000", "-a", ""], "--account is empty"),
            (["holdings", "--account", ""], "--account is empty"),
            # The raw request's type as well: it went out as type 0 and its
            # answer was shown with exit code 0.
            (["request", ""], "TYPE is empty"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.verez(*args, code=USAGE, **self.as_customer(self.rich))
                self.assertIn(message, r.stderr)
        # Teller texts as well: refused before any connection, so a server
        # that does not answer is not what is reported.
        free = socket_port()
        for option, value, message in (("--teller", "T1234567", "--teller \"T1234567\" is too long"),
                                       ("--terminal", "终端😀", "U+1F600")):
            with self.subTest(option=option):
                r = run("--server", f"127.0.0.1:{free}", option, value, "funds")
                self.assertEqual(r.returncode, USAGE, r.stderr)
                self.assertIn(message, r.stderr)
        # Without a terminal, a missing password is said, not asked.
        r = self.verez("check-password", "-a", self.rich["account"], code=SETUP)
        self.assertIn("VEREZ_FUNDS_PASSWORD", r.stderr)

    def test_output_that_cannot_be_written_is_not_a_success(self):
        # A full disk: the result (an order's serial among them) never
        # reaches whoever reads it, so the exit code must not say done.
        fund = self.open_fund()["fund"]
        who = {"VEREZ_ACCOUNT": self.direct["account"]}
        for args in (["funds"], ["--json", "buy", fund, "1000.00"], ["--csv", "orders"],
                     ["money", "parse", "12.5"]):
            with self.subTest(args=args), open("/dev/full", "w") as full:
                r = run("--server", self.sim.address, *args, stdout=full, **who)
                self.assertEqual(r.returncode, SETUP, r.stderr)
                self.assertIn("the output could not be written: No space left on device", r.stderr)
        # Standard output closed (`>&-`), a reader that went away before
        # the receipt of a change came, or a file at the file-size limit
        # (`ulimit -f`; the signal of such a write ended the tool): no
        # success either, and the receipt is told on standard error, with
        # the serial that the orders show.
        queries = (["funds"], ["--csv", "orders"], ["money", "parse", "12.5"])
        buy = ["--json", "buy", fund, "1000.00"]
        cases = [*((q, "closed", "Bad file descriptor") for q in queries),
                 (buy, "closed", "Bad file descriptor"), (buy, "reader gone", "Broken pipe"),
                 (buy, "full", "No space left on device"), (buy, "size limit", "File too large")]
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                           (10, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        for args, sink, error in cases:
            with self.subTest(args=args, sink=sink), open("/dev/full", "w") as full, \
                    tempfile.TemporaryFile("w") as regular:
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    r = run("--server", self.sim.address, *args, **who,
                            stdout={"full": full, "reader gone": write_end,
                                    "size limit": regular}.get(sink, subprocess.DEVNULL),
                            preexec_fn={"closed": lambda: os.close(1), "size limit": limit}.get(sink))
                finally:
                    os.close(write_end)
                self.assertEqual(r.returncode, SETUP, r.stderr)
                self.assertIn("the output could not be written: " + error, r.stderr)
                if args is buy:
                    serial = int(re.search(r'"serial": (\d+)', r.stderr).group(1))
                    orders = json.loads(self.verez("--json", "orders", **who).stdout)
                    self.assertEqual([o["amount"] for o in orders if o["serial"] == serial], ["1000.00"])
        # A refusal keeps its own code.
        with open("/dev/full", "w") as full:
            r = run("--server", self.sim.address, "cancel", fund, "999999", stdout=full, **who)
        self.assertEqual(r.returncode, REFUSED, r.stderr)

    def test_a_bank_transfer_reports_its_outcome_after_polling(self):
        before = json.loads(self.verez("--json", "cash", **self.as_customer(self.rich)).stdout)
        r = self.verez("--json", "bank-transfer", "1", "250.00", "--bank-account", self.rich["bank_account"],
                       **self.as_customer(self.rich))
        message = json.loads(r.stdout)["message"]
        self.assertRegex(message, r"^合同序号是\d+-->")
        self.assertEqual(r.stderr, "", "no progress when stderr is not a terminal")
        after = json.loads(self.verez("--json", "cash", **self.as_customer(self.rich)).stdout)
        self.assertAlmostEqual(float(after["balance"]) - float(before["balance"]), 250.00, places=2)

    def test_a_bank_transfer_the_bank_does_not_carry_out_is_refused(self):
        # The poll's outcome other than "0": the library's whole message is
        # "处理结果是:" and the outcome; nothing moved, so no "done".
        cash = lambda: json.loads(self.verez("--json", "cash", **self.as_customer(self.poor)).stdout)
        too_much = "%.2f" % (float(self.poor["cash"]) + 100)
        for direction, amount, outcome in (("2", too_much, "2"), ("1", "99999999999.00", "1")):
            with self.subTest(direction=direction):
                before = cash()
                r = self.verez("bank-transfer", direction, amount, "--bank-account", self.poor["bank_account"],
                               code=REFUSED, **self.as_customer(self.poor))
                self.assertIn("处理结果是:" + outcome, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(cash(), before)

    def on_terminal(self, args, env, answer=None, held=False, server=None, keys=None):
        """Runs verez on a pseudo-terminal of its own (its controlling
        terminal); types `answer` and Enter at the password prompt (or the
        bytes `keys` as they are).  Returns the exit
        code and everything the terminal showed.  With `held`, the terminal's
        output starts stopped (Ctrl-S), so that the prompt's write waits in
        the terminal: the echo must go off before the prompt is written,
        then the output goes on (Ctrl-Q)."""
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(VEREZ, [VEREZ, "--log-dir", self.folder, "--server", server or self.sim.address, *args],
                      dict({k: v for k, v in os.environ.items() if not k.startswith("VEREZ_")},
                           LD_LIBRARY_PATH=COMPANION, VEREZ_BASE_KEY=KEY, **env))
        if held:
            os.write(fd, b"\x13")
            deadline = time.monotonic() + 60
            while termios.tcgetattr(fd)[3] & termios.ECHO and time.monotonic() < deadline:
                self.assertEqual(os.waitpid(pid, os.WNOHANG), (0, 0), "verez ended before asking")
                time.sleep(0.01)
            echo = termios.tcgetattr(fd)[3] & termios.ECHO
            os.write(fd, b"\x11")
            if echo:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                os.close(fd)
                self.fail("the echo was still on when the prompt was written")
        shown = b""
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
            if (answer is not None or keys is not None) and b"password" in shown:
                os.write(fd, answer.encode() + b"\n" if keys is None else keys)
                answer = keys = None
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        return os.waitstatus_to_exitcode(status), shown.decode("utf-8", "replace")

    def test_ctrl_c_at_the_password_prompt_gives_the_terminal_its_echo_back(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(VEREZ, [VEREZ, "--log-dir", self.folder, "--server", self.sim.address, "check-password"],
                      dict({k: v for k, v in os.environ.items() if not k.startswith("VEREZ_")},
                           LD_LIBRARY_PATH=COMPANION, VEREZ_BASE_KEY=KEY, VEREZ_ACCOUNT=self.rich["account"]))
        try:
            shown = read_until(fd, b"password")
            self.assertFalse(termios.tcgetattr(fd)[3] & termios.ECHO)
            os.write(fd, b"\x03")
            _, status = os.waitpid(pid, 0)
            self.assertEqual(os.waitstatus_to_exitcode(status), -signal.SIGINT)
            self.assertTrue(termios.tcgetattr(fd)[3] & termios.ECHO)
        finally:
            os.close(fd)

    def test_a_password_prompt_ended_without_enter_sends_nothing(self):
        # Ctrl-D on an empty line, or after a few characters (the first
        # Ctrl-D hands them over, the second ends the input): no password
        # was given, so none is sent, and a purchase is not placed with it.
        orders = lambda: json.loads(self.verez("--json", "orders", **self.as_customer(self.rich)).stdout)
        before = orders()
        for keys in (b"\x04", b"11\x04\x04"):
            with self.subTest(keys=keys):
                code, shown = self.on_terminal(["buy", "110001", "1000.00"], {"VEREZ_ACCOUNT": self.rich["account"]},
                                               keys=keys)
                self.assertEqual(code, SETUP, shown)
                self.assertIn("Funds password of account " + self.rich["account"] + " was not given", shown)
        # VEREZ_FUNDS_PASSWORD set but empty (a script's unset variable) is
        # no password either, as an empty setting is none: it is asked.
        code, shown = self.on_terminal(["buy", "110001", "1000.00"],
                                       {"VEREZ_ACCOUNT": self.rich["account"], "VEREZ_FUNDS_PASSWORD": ""},
                                       keys=b"\x04")
        self.assertEqual(code, SETUP, shown)
        self.assertIn("Funds password of account", shown)
        r = self.verez("buy", "110001", "1000.00", code=SETUP,
                       **dict(self.as_customer(self.rich), VEREZ_FUNDS_PASSWORD=""))
        self.assertIn("VEREZ_FUNDS_PASSWORD", r.stderr)
        self.assertEqual(orders(), before)

    def test_a_terminal_closed_at_the_password_prompt_sends_nothing(self):
        # With SIGHUP ignored (as a script's `trap '' HUP`), the terminal
        # closing leaves the prompt's read failing: no password was given.
        orders = lambda: json.loads(self.verez("--json", "orders", **self.as_customer(self.rich)).stdout)
        before = orders()
        pid, fd = pty.fork()
        if pid == 0:
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            os.execve(VEREZ, [VEREZ, "--log-dir", self.folder, "--server", self.sim.address, "buy", "110001", "1000"],
                      dict({k: v for k, v in os.environ.items() if not k.startswith("VEREZ_")},
                           LD_LIBRARY_PATH=COMPANION, VEREZ_BASE_KEY=KEY, VEREZ_ACCOUNT=self.rich["account"]))
        shown = read_until(fd, b"password")
        os.write(fd, b"11")
        os.close(fd)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), SETUP)
        self.assertEqual(orders(), before)

    @unittest.skipIf(UNDER_TSAN, "under ThreadSanitizer the prompt's SIGTSTP handler never stops the tool "
                                 "(its runtime takes the re-raised stop); the plain and the ASan builds run it")
    def test_ctrl_z_at_the_password_prompt_gives_the_echo_back_until_fg(self):
        # verez runs as a shell's job: a process group of its own in the
        # terminal's foreground (a stop signal to an orphaned group, as the
        # session leader's own, is dropped).  The "shell" passes its pid on.
        r, w = os.pipe()
        pid, fd = pty.fork()
        if pid == 0:
            os.close(r)
            job = os.fork()
            if job == 0:
                os.setpgid(0, 0)
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                os.tcsetpgrp(0, os.getpgrp())
                signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                os.execve(VEREZ, [VEREZ, "--log-dir", self.folder, "--server", self.sim.address, "check-password"],
                          dict({k: v for k, v in os.environ.items() if not k.startswith("VEREZ_")},
                               LD_LIBRARY_PATH=COMPANION, VEREZ_BASE_KEY=KEY, VEREZ_ACCOUNT=self.rich["account"]))
            os.write(w, str(job).encode())
            os.close(w)
            while True:
                _, status = os.waitpid(job, os.WUNTRACED)
                if not os.WIFSTOPPED(status):
                    os._exit(os.waitstatus_to_exitcode(status) & 0xFF)
        os.close(w)
        job = int(os.read(r, 32))
        os.close(r)
        echo = lambda: bool(termios.tcgetattr(fd)[3] & termios.ECHO)

        def wait_for(what, ready):
            deadline = time.monotonic() + 60
            while not ready():
                self.assertLess(time.monotonic(), deadline, what)
                time.sleep(0.01)

        status = None
        try:
            shown = read_until(fd, b"password")
            wait_for("the echo did not go off", lambda: not echo())
            os.write(fd, b"\x1a")  # Ctrl-Z
            with open(f"/proc/{job}/stat") as stat:
                wait_for("Ctrl-Z did not stop verez", lambda: stat.seek(0) == 0 and stat.read().split(") ")[1][0] == "T")
            self.assertTrue(echo(), "the terminal was left without echo while verez is stopped")
            # A shell gives the terminal its own settings (echo on) while it
            # holds it; fg continues the job, whose prompt must be quiet again.
            os.kill(job, signal.SIGCONT)
            wait_for("the echo did not go off again after fg", lambda: not echo())
            os.write(fd, self.rich["password"].encode() + b"\n")
            shown += read_to_end(fd)
            _, status = os.waitpid(pid, 0)
            shown = shown.decode("utf-8", "replace")
            self.assertEqual(os.waitstatus_to_exitcode(status), OK, shown)
            self.assertNotIn(self.rich["password"], shown.replace(self.rich["account"], ""))
            self.assertIn("yes", shown)
            self.assertTrue(echo())
        finally:
            if status is None:
                os.kill(job, signal.SIGKILL)
                os.kill(job, signal.SIGCONT)
                os.waitpid(pid, 0)
            os.close(fd)

    def test_on_a_terminal_the_password_is_asked_without_echo_and_waits_show(self):
        code, shown = self.on_terminal(["check-password"], {"VEREZ_ACCOUNT": self.rich["account"]},
                                       answer=self.rich["password"])
        self.assertEqual(code, OK, shown)
        self.assertIn("Funds password of account " + self.rich["account"], shown)
        self.assertNotIn(self.rich["password"], shown.replace(self.rich["account"], ""))
        self.assertIn("yes", shown)
        code, shown = self.on_terminal(["bank-transfer", "1", "10.00", "--bank-account", self.rich["bank_account"]],
                                       self.as_customer(self.rich))
        self.assertEqual(code, OK, shown)
        self.assertIn("the bank transfer: waiting for the bank's answer ... ", shown)

    def test_a_password_typed_as_soon_as_the_prompt_shows_is_neither_echoed_nor_lost(self):
        code, shown = self.on_terminal(["check-password"], {"VEREZ_ACCOUNT": self.rich["account"]},
                                       answer=self.rich["password"], held=True)
        self.assertEqual(code, OK, shown)
        self.assertIn("Funds password of account " + self.rich["account"], shown)
        self.assertNotIn(self.rich["password"], shown.replace(self.rich["account"], ""))
        self.assertIn("yes", shown)

    def test_raw_request_shows_records_by_layout(self):
        fund = self.funds()[0]
        rows = json.loads(self.verez("--json", "request", "110", "15=" + fund["fund"], "22=0").stdout)
        self.assertEqual(len(rows), 1)
        self.assertEqual((rows[0]["record"], rows[0]["JJDM"], rows[0]["JJMC"]), (1, fund["fund"], fund["name"]))
        # Without rows, the same columns and no row.
        header = self.verez("--csv", "request", "110", "15=" + fund["fund"], "22=0").stdout.split("\n")[0]
        self.assertEqual(self.verez("--csv", "request", "110", "15=999999", "22=0").stdout.split("\n"),
                         [header, ""])
        self.assertEqual(header.split(","), list(rows[0]))
        r = self.verez("request", "110", "99=1", code=USAGE)
        self.assertIn("its fields are at 15 (text), 22 (char)", r.stderr)
        # A body text may fill its slot (27 is text[8]): all 8 bytes go.
        r = self.verez("request", "8", "15=1", "16=A100000001", "27=60010199", code=REFUSED)
        self.assertIn("证券代码不存在：60010199", r.stderr)
        # The tool does not know which offsets hold passwords (22 is type
        # 101's), so no message shows a text field's value.
        for secret in ("s3cret" * 4, "s3cret\U0001F600"):  # too long; a character GBK lacks
            r = self.verez("request", "101", "15=0001", "22=" + secret, code=USAGE)
            self.assertIn("field 22", r.stderr)
            self.assertNotIn("s3cret", r.stderr)

    def test_describe_as_csv_is_one_table(self):
        # RFC 4180: one header line, every line with its fields; the body
        # fields and the answer layout are rows of it, told apart by part.
        for type_ in ("110", "0", "10"):
            with self.subTest(type=type_):
                r = run("describe", type_, "--csv")
                self.assertEqual(r.returncode, OK, r.stderr)
                self.assertTrue(r.stdout.endswith("\n"))
                rows = list(csv.reader(io.StringIO(r.stdout, newline="")))
                self.assertEqual(rows[0], ["part", "offset", "name", "kind", "width"])
                self.assertTrue(all(len(row) == len(rows[0]) for row in rows), rows)
                described = json.loads(run("--json", "describe", type_).stdout)
                self.assertEqual([row[1:] for row in rows[1:] if row[0] == "request"],
                                 [[str(f["offset"]), "", f["kind"], str(f["width"])] for f in described["request"]])
                self.assertEqual([row[1:] for row in rows[1:] if row[0] == "answer"],
                                 [[str(f["offset"]), f["name"], f["kind"], str(f["width"])] for f in described["answer"]])
                self.assertEqual(len(rows) - 1, len(described["request"]) + len(described["answer"]))

    def test_sessions_that_cannot_be_opened(self):
        free = socket_port()
        r = run("--server", f"127.0.0.1:{free}", "funds")
        self.assertEqual(r.returncode, NO_SESSION, r.stderr)
        self.assertIn(f"no trading server answers at 127.0.0.1:{free}", r.stderr)
        r = run("--server", self.sim.address, "funds", VEREZ_BASE_KEY=None,
                VEREZ_CONFIG=os.path.join(self.folder, "none.ini"))
        self.assertEqual(r.returncode, NO_SESSION, r.stderr)
        self.assertIn("no base key is set", r.stderr)
        r = run("--server", self.sim.address, "funds", VEREZ_BASE_KEY="OTHERKEY")
        self.assertEqual(r.returncode, NO_SESSION, r.stderr)
        self.assertIn("accepts connections but the session could not be opened", r.stderr)
        # The log that says why is in the log folder given, where verez runs.
        self.assertIn(f"API<date>.log in {self.folder} says why", r.stderr)
        r = run("--server", self.sim.address, "funds", LD_LIBRARY_PATH="")
        self.assertEqual(r.returncode, SETUP, r.stderr)
        self.assertIn("DU20RAVA.DLL", r.stderr)

    def test_a_working_folder_that_was_removed_is_no_crash(self):
        # A script's folder cleaned away under it: a settings file named
        # relative to it cannot be found, which is no reason to abort.
        with tempfile.TemporaryDirectory() as folder:
            gone = os.path.join(folder, "gone")
            os.mkdir(gone)
            r = run("--server", self.sim.address, "--json", "funds", VEREZ_CONFIG="verez.ini",
                    preexec_fn=lambda: (os.chdir(gone), os.rmdir(gone)))
        self.assertEqual(r.returncode, OK, r.stderr)
        self.assertEqual(json.loads(r.stdout), self.funds())

    def test_a_silent_server_is_a_time_out(self):
        with tempfile.TemporaryDirectory() as folder:
            sim = Simulator(folder, "--fault", "110:silence")
            try:
                r = run("--server", sim.address, "--timeout", "1", "funds")
            finally:
                sim.stop()
        self.assertEqual(r.returncode, LOST, r.stderr)
        self.assertIn("no answer to funds within 1 second:", r.stderr)

    def test_an_order_whose_funds_step_gets_no_answer_is_said_to_stand(self):
        # The purchase is filed, then its funds request (103) times out or
        # loses the connection: the order stands and must not be repeated.
        fund = self.open_fund()["fund"]
        for fault in ("103:silence", "103:close"):
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as folder:
                sim = Simulator(folder, "--fault", fault)
                try:
                    env = dict(self.as_customer(self.rich))
                    r = run("--server", sim.address, "--timeout", "1", "--json", "buy", fund, "1000.00", **env)
                    orders = json.loads(run("--server", sim.address, "--json", "orders", **env).stdout)
                finally:
                    sim.stop()
                self.assertEqual(r.returncode, PARTLY, r.stderr)
                receipt = json.loads(r.stdout)
                self.assertEqual(receipt["done"], "no")
                self.assertIn(f"the purchase was placed (serial {receipt['serial']})", r.stderr)
                self.assertIn("verez cancel", r.stderr)
                self.assertEqual([o["amount"] for o in orders if o["serial"] == receipt["serial"]], ["1000.00"])

    def test_a_cancellation_whose_refund_is_refused_says_the_order_stands(self):
        # The refund (105) refused, by the book for a wrong password or
        # replaced by an error: the order check with funds flag 0 leaves the
        # order open with its cash taken, as the orders then show.
        fund = self.open_fund()["fund"]
        for fault, password, message in ((None, "wrong1", "资金密码错误"),
                                         ("105:error:1099:refund refused", None, "refund refused")):
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as folder:
                sim = Simulator(folder, *(["--fault", fault] if fault else []))
                try:
                    env = dict(self.as_customer(self.rich))
                    bought = json.loads(run("--server", sim.address, "--json", "buy", fund, "1000.00",
                                            **env).stdout)
                    r = run("--server", sim.address, "--json", "cancel", fund, str(bought["serial"]),
                            **self.as_customer(self.rich, password))
                    orders = json.loads(run("--server", sim.address, "--json", "orders", "--fund", fund,
                                            **env).stdout)
                finally:
                    sim.stop()
                self.assertEqual(r.returncode, PARTLY, r.stderr)
                self.assertIn("the cancellation was placed", r.stderr)
                self.assertIn(message, r.stderr)
                self.assertIn("the cancellation did not happen: the order stands", r.stderr)
                self.assertNotIn("is cancelled", r.stderr)
                (order,) = [o for o in orders if o["serial"] == bought["serial"]]
                self.assertEqual(order["state"], "O")

    def test_a_change_whose_answer_does_not_come_is_of_unknown_outcome(self):
        # The book applies each of these requests and then its answer is
        # damaged, late or cut off: the command must not invite a repeat.
        fund = self.open_fund()["fund"]
        held = json.loads(self.verez("--json", "holdings", **self.as_customer(self.rich)).stdout)[0]
        bank = ["--bank-account", self.rich["bank_account"], "--wait", "0"]

        def orders(sim, env):
            return json.loads(run("--server", sim.address, "--json", "orders", **env).stdout)

        def cash(sim, env):
            return json.loads(run("--server", sim.address, "--json", "cash", **env).stdout)["balance"]

        def main_accounts(sim, env):
            return json.loads(run("--server", sim.address, "--json", "main-accounts", **env).stdout)

        other = next(a["trading_account"] for a in main_accounts(self.sim, self.as_customer(self.rich))
                     if a["main"] != "1")
        cases = [
            ("130:checksum", self.direct, ["buy", fund, "1000.00"], orders, "`verez orders`"),
            ("270:checksum", self.rich, ["set-main-account", other], main_accounts, "`verez main-accounts`"),
            ("140:delay:2500", self.rich, ["redeem", held["fund"], "1.00"], orders, "`verez orders`"),
            ("3902:close", self.rich, ["bank-transfer", "1", "500.00", *bank], cash, "`verez bank-records`"),
            ("3902:checksum", self.rich, ["bank-transfer", "2", "500.00", *bank], cash, "`verez bank-records`"),
        ]
        for fault, who, command, effect, check in cases:
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as folder:
                sim = Simulator(folder, "--fault", fault)
                try:
                    env = self.as_customer(who)
                    before = effect(sim, env)
                    r = run("--server", sim.address, "--timeout", "1", *command, **env)
                    after = effect(sim, env)
                finally:
                    sim.stop()
                self.assertNotEqual(before, after, "the book applied the request")
                self.assertEqual(r.returncode, LOST, r.stderr)
                self.assertIn("it may or may not have been carried out", r.stderr)
                self.assertIn(check, r.stderr)
                self.assertNotIn("try again", r.stderr)
                self.assertNotIn("run the command again", r.stderr)

    def test_a_cancellation_whose_follow_up_step_goes_wrong_is_of_unknown_outcome(self):
        # The refund (105) applied with its answer lost or late, not applied
        # at all, or the order check (230) refused after it: the order may
        # be cancelled or not, and the command must not say which.
        fund = self.open_fund()["fund"]
        for fault in ("105:checksum", "105:delay:2500", "105:silence", "230:error:1099:check refused"):
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as folder:
                env = self.as_customer(self.rich)
                sim = Simulator(folder)
                try:
                    bought = json.loads(run("--server", sim.address, "--json", "buy", fund, "1000.00",
                                            **env).stdout)
                finally:
                    sim.stop()
                sim = Simulator(folder, "--fault", fault)
                try:
                    r = run("--server", sim.address, "--timeout", "1", "--json", "cancel", fund,
                            str(bought["serial"]), **env)
                finally:
                    sim.stop()
                self.assertEqual(r.returncode, PARTLY, r.stderr)
                self.assertEqual(json.loads(r.stdout)["done"], "no")
                self.assertIn("whether the order is cancelled is not known", r.stderr)
                self.assertNotIn("did not happen", r.stderr)

    def test_a_purchase_whose_follow_up_step_fails_says_whether_its_cash_was_taken(self):
        # The funds step (103) refused takes nothing; once it is answered
        # the cash is taken, whatever the order check (230) then meets; a
        # funds step without an answer may have taken it or not.  What the
        # command says is held against the cash the book then shows.
        fund = self.open_fund()["fund"]
        issuing = next(f["fund"] for f in self.funds() if f["state"] == "1")
        refused, taken = "the order stands without its cash", "the funds step took its cash"
        unknown = "whether its cash was taken is not known"
        cases = [
            (None, "wrong1", ["buy", fund], "its funds step was refused", refused, False),
            ("103:error:1099:no funds", None, ["buy-long", fund], "its funds step was refused", refused, False),
            ("230:error:1099:check refused", None, ["buy", fund], "its order check was refused", taken, True),
            ("230:error:1099:check refused", None, ["buy-long", fund], "its order check was refused", taken, True),
            ("230:error:1099:check refused", None, ["subscribe", issuing], "its order check was refused", taken,
             True),
            ("230:silence", None, ["buy", fund], "its order check failed", taken, True),
            ("103:silence", None, ["buy", fund], "a follow-up step failed", unknown, None),
            ("103:checksum", None, ["subscribe-long", issuing], "a follow-up step failed", unknown, None),
            ("230:close", None, ["buy", fund], "a follow-up step failed", unknown, None),
        ]
        for fault, password, command, why, hint, cash_taken in cases:
            with self.subTest(fault=fault, command=command[0]), tempfile.TemporaryDirectory() as folder:
                sim = Simulator(folder, *(["--fault", fault] if fault else []))
                try:
                    env = self.as_customer(self.rich)
                    before = json.loads(run("--server", sim.address, "--json", "cash", **env).stdout)["balance"]
                    r = run("--server", sim.address, "--timeout", "1", "--json", *command, "1000.00",
                            **self.as_customer(self.rich, password))
                    after = json.loads(run("--server", sim.address, "--json", "cash", **env).stdout)["balance"]
                finally:
                    sim.stop()
                self.assertEqual(r.returncode, PARTLY, r.stderr)
                receipt = json.loads(r.stdout)
                self.assertEqual(receipt["done"], "no")
                self.assertIn(f"was placed (serial {receipt['serial']}) but {why}", r.stderr)
                self.assertIn(hint, r.stderr)
                for other in {refused, taken, unknown} - {hint}:
                    self.assertNotIn(other, r.stderr)
                self.assertNotIn("may or may not have been carried out", r.stderr)
                if cash_taken is not None:
                    self.assertEqual(float(before) - float(after), 1000.00 if cash_taken else 0.0)

    def test_a_password_holding_the_separator_places_no_order(self):
        # The library refuses it before the order goes out: nothing placed,
        # nothing taken, and the refusal says so.
        fund = self.open_fund()["fund"]
        env = self.as_customer(self.rich)
        before = json.loads(self.verez("--json", "cash", **env).stdout)["balance"]
        orders = len(json.loads(self.verez("--json", "orders", **env).stdout))
        r = self.verez("--json", "buy", fund, "1000.00", code=USAGE, **self.as_customer(self.rich, "11\x011111"))
        self.assertIn("the library refused the purchase", r.stderr)
        self.assertEqual(json.loads(self.verez("--json", "cash", **env).stdout)["balance"], before)
        self.assertEqual(len(json.loads(self.verez("--json", "orders", **env).stdout)), orders)

    def test_a_request_without_a_whole_answer_is_only_called_safe_to_repeat_when_it_reads(self):
        # The funds query changes nothing: run it again.  A raw request may
        # be of a type that moves money (here a purchase, which the book
        # files): it must not be called safe to repeat.
        fund = self.open_fund()["fund"]
        raw = ["request", "130", "15=" + fund, "22=" + self.direct["account"], "36=0", "37=1000.00", "56=0",
               "84=JJSG"]
        cases = [
            ("101:silence", self.rich, ["cash"], False),
            ("101:close", self.rich, ["cash"], False),
            ("130:delay:2500", self.direct, raw, True),
            ("130:close", self.direct, raw, True),
        ]
        for fault, who, command, changes in cases:
            with self.subTest(fault=fault, command=command[0]), tempfile.TemporaryDirectory() as folder:
                sim = Simulator(folder, "--fault", fault)
                try:
                    env = self.as_customer(who)
                    r = run("--server", sim.address, "--timeout", "1", *command, **env)
                    orders = json.loads(run("--server", sim.address, "--json", "orders", **env).stdout)
                finally:
                    sim.stop()
                self.assertEqual(r.returncode, LOST, r.stderr)
                self.assertEqual(any(o["fund"] == fund and o["amount"] == "1000.00" for o in orders), changes)
                if changes:
                    self.assertIn("it may or may not have been carried out", r.stderr)
                    self.assertIn("`verez orders`", r.stderr)
                    self.assertNotIn("try again", r.stderr)
                    self.assertNotIn("run the command again", r.stderr)
                else:
                    self.assertNotIn("carried out", r.stderr)
                    self.assertNotIn("before you repeat it", r.stderr)
                    self.assertRegex(r.stderr, "try again|run the command again")

    def test_a_signal_during_a_change_ends_the_tool_once_the_change_is_done_and_shown(self):
        # Ctrl-C (SIGINT), the terminal closing (SIGHUP) or SIGTERM while a
        # purchase waits for its funds step, a cancellation for its refund,
        # a bank transfer for its outcome: the steps are finished, the
        # result shown, and then verez ends by that signal.
        fund = self.open_fund()["fund"]
        env = dict(self.as_customer(self.rich))
        with tempfile.TemporaryDirectory() as folder:
            sim = Simulator(folder, "--fault", "103:delay:2000", "--fault", "105:delay:2000", quiet=False)
            try:
                def verez(*args):
                    return run("--server", sim.address, "--json", *args, **env)

                serial = json.loads(verez("buy", fund, "1000.00").stdout)["serial"]
                cases = [
                    (signal.SIGINT, ["buy", fund, "1000.00"], r"fn=\d*130 "),
                    (signal.SIGTERM, ["buy", fund, "1000.00"], r"fn=\d*130 "),
                    (signal.SIGHUP, ["buy", fund, "1000.00"], r"fn=\d*130 "),
                    (signal.SIGINT, ["cancel", fund, str(serial)], r"fn=\d*160 "),
                    (signal.SIGTERM, ["bank-transfer", "1", "10.00", "--bank-account", self.rich["bank_account"]],
                     r"fn=\d*3902 "),
                ]
                for sig, command, under_way in cases:
                    with self.subTest(signal=sig.name, command=command[0]):
                        base = {k: v for k, v in os.environ.items() if not k.startswith("VEREZ_")}
                        base.update(env, LD_LIBRARY_PATH=COMPANION, VEREZ_BASE_KEY=KEY, VEREZ_CONFIG="")
                        start = sim.log_end()
                        proc = subprocess.Popen([VEREZ, "--log-dir", self.folder, "--server", sim.address,
                                                 "--json", *command], stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                                                env=base)
                        try:
                            sim.wait_for_line(under_way, start)
                            proc.send_signal(sig)
                            out, err = proc.communicate(timeout=60)
                        finally:
                            proc.kill()
                        self.assertEqual(proc.returncode, -sig, err)
                        self.assertIn(f"{sig.name}", err)
                        self.assertRegex(err, r"stopped by SIG\w+ once .* was finished")
                        result = json.loads(out)
                        if command[0] == "bank-transfer":
                            self.assertIn("资金划拨成功", result["message"])
                        else:
                            self.assertEqual(result["done"], "yes", err)
                            orders = json.loads(verez("orders", "--fund", fund).stdout)
                            (order,) = [o for o in orders if o["serial"] == result["serial"]]
                            self.assertEqual(order["state"], "O" if command[0] == "buy" else "X", order)
            finally:
                sim.stop()


def socket_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])

#!/usr/bin/env python3
"""scripts/main.sh as a developer runs it, on a scratch checkout that holds
the script itself, the built simulator, CLI and companion, a deps.sh that
installs nothing and a `cmake` that builds nothing: its help, and what a
second run does to a session that is still going.

    main_script_test.py SOURCE_DIR VEREZ VEREZ_SIM COMPANION_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE, VEREZ, SIM, COMPANION = sys.argv[1:5]
SCRIPT = os.path.join(SOURCE, "scripts", "main.sh")


class Checkout:
    """A checkout in which main.sh runs the whole session with the tools
    already built.  In a run started with held=True, each `verez` command
    waits while the file `hold` exists (it touches `held` first), so that
    the run can be caught in the middle of its session."""

    def __init__(self, folder):
        self.root = os.path.join(folder, "checkout")
        for d in ("scripts", "build", "bin"):
            os.makedirs(os.path.join(self.root, d))
        shutil.copy(SCRIPT, os.path.join(self.root, "scripts", "main.sh"))
        self.write("scripts/deps.sh", "verez_install_deps() { :; }\n")
        self.write("bin/cmake", "#!/bin/sh\n", mode=0o755)
        self.write("build/verez", "#!/bin/sh\n"
                   'if [ -n "${HOLD:-}" ] && [ -e "$HOLD" ]; then\n'
                   '  : > "$HELD"\n'
                   '  while [ -e "$HOLD" ]; do sleep 0.05; done\n'
                   "fi\n"
                   f'exec "{os.path.abspath(VEREZ)}" "$@"\n', mode=0o755)
        for name, target in (("verez-sim", SIM), ("companion", COMPANION)):
            os.symlink(os.path.abspath(target), os.path.join(self.root, "build", name))
        self.data = os.path.join(self.root, "build", "data")
        self.hold = os.path.join(self.root, "hold")
        self.held = os.path.join(self.root, "held")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("VEREZ_")}
        self.env["PATH"] = os.path.join(self.root, "bin") + os.pathsep + os.environ["PATH"]

    def write(self, name, text, mode=0o644):
        path = os.path.join(self.root, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)

    def start(self, *args, held=False):
        env = dict(self.env, **({"HOLD": self.hold, "HELD": self.held} if held else {}))
        return subprocess.Popen(["bash", os.path.join(self.root, "scripts", "main.sh"), *args],
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)

    def run(self, *args):
        p = self.start(*args)
        out, err = p.communicate(timeout=120)
        return p.returncode, out, err


def alive(pid):
    """Whether the process runs (a zombie that nobody reaps has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class MainScript(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.checkout = Checkout(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_help_is_the_header_of_the_script(self):
        code, out, err = self.checkout.run("--help")
        self.assertEqual((code, err), (0, ""))
        # The comment block below the first line, without its "# ".
        header = []
        with open(SCRIPT) as f:
            for line in list(f)[1:]:
                if not line.startswith("#"):
                    break
                header.append(re.sub(r"^# ?", "", line.rstrip("\n")))
        self.assertEqual(out.splitlines(), header)

    def test_a_second_run_leaves_a_session_alone(self):
        c = self.checkout
        open(c.hold, "w").close()
        first = c.start(held=True)
        try:
            while not os.path.exists(c.held):
                self.assertIsNone(first.poll(), "the first run ended before its session")
                time.sleep(0.05)
            code, out, err = c.run()
            self.assertNotEqual(code, 0, out)
            self.assertIn("build/data", err)
            self.assertNotIn("session done", out)
        finally:
            os.remove(c.hold)
            out, err = first.communicate(timeout=300)
        self.assertEqual(first.returncode, 0, err)
        self.assertIn("session done", out)

    def test_a_second_run_leaves_a_kept_simulator_alone(self):
        c = self.checkout
        code, out, err = c.run("--keep")
        self.assertEqual(code, 0, err)
        pid = int(re.search(r"\(process (\d+),", out).group(1))
        command = re.search(r"^  (VEREZ_CONFIG=\S+) (LD_LIBRARY_PATH=\S+) (\S+) funds$", out, re.M)
        try:
            code, second, err = c.run()
            self.assertNotEqual(code, 0, second)
            self.assertIn(str(pid), err, "the refusal names the simulator that holds the folder")
            # The command the kept session printed still reaches its simulator.
            env = dict(c.env, **dict(kv.split("=", 1) for kv in command.group(1, 2)))
            funds = subprocess.run([command.group(3), "funds"], env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True, timeout=60)
            self.assertEqual(funds.returncode, 0, funds.stderr)
            self.assertTrue(os.path.exists(os.path.join(c.data, "verez-sim.db")))
        finally:
            if alive(pid):
                os.kill(pid, signal.SIGTERM)
        while alive(pid):
            time.sleep(0.05)
        code, out, err = c.run()
        self.assertEqual(code, 0, err)
        self.assertIn("session done", out)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])

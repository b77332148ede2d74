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


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])

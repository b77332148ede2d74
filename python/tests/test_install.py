"""`pip install ./python` into a fresh venv of this python3, offline and
without build isolation, and the installed package at work."""
import os
import subprocess
import sys
import tempfile
import unittest

import support

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SMOKE = r"""
import sys, verez
assert verez.__file__.startswith(sys.prefix), verez.__file__
assert str(verez.from_money(verez.money("-12.5"))) == "-12.50"
try:
    verez.connect([("127.0.0.1", int(sys.argv[1]))], timeout=2)
except verez.ConnectError as e:
    assert e.code == -1, e.code
else:
    raise AssertionError("connected to a closed port")
print("ok")
"""


class InstallTest(unittest.TestCase):
    def test_offline_install_into_a_fresh_venv(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("PYTHONPATH", "PIP_FIND_LINKS", "PIP_INDEX_URL", "VIRTUAL_ENV")}
        env["PIP_NO_INDEX"] = "1"
        with tempfile.TemporaryDirectory() as d:
            venv = os.path.join(d, "venv")
            subprocess.run([sys.executable, "-m", "venv", venv], check=True, env=env)
            python = os.path.join(venv, "bin", "python")
            subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation",
                            "--no-cache-dir", "--quiet", SOURCE], check=True, env=env, cwd=d)
            out = subprocess.run([python, "-c", SMOKE, str(support.closed_port())], env=env,
                                 cwd=d, capture_output=True, text=True)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(out.stdout.strip(), "ok")
        # The build leaves nothing in the source tree.
        self.assertEqual(sorted(n for n in os.listdir(SOURCE) if not n.startswith(".")),
                         ["CMakeLists.txt", "_build", "pyproject.toml", "tests", "tools", "verez"])


if __name__ == "__main__":
    support.main()

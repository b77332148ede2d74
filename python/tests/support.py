"""What the binding's tests share: the skip rule, a test peer and a
simulator on 127.0.0.1, each on a port of its own."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77


def skip_unless_runnable():
    """Exits with the skip code when this process cannot load the library."""
    if os.environ.get("VEREZ_SANITIZED") == "1":
        print("skipped: the library is built with -fsanitize, which a Python process "
              "cannot load")
        sys.exit(SKIP)


def main():
    skip_unless_runnable()
    unittest.main(module="__main__")


class PeerServer:
    """The test peer (tests/tools/peer_server): fund codes answered with a
    table of three funds, everything else with the text "0"."""

    def __init__(self, seconds=120):
        self._dir = tempfile.TemporaryDirectory()
        port_file = os.path.join(self._dir.name, "port")
        self.process = subprocess.Popen([os.environ["VEREZ_PEER"], "--port-file", port_file,
                                         "--seconds", str(seconds)])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with open(port_file) as f:
                    text = f.read()
                if text.endswith("\n"):
                    self.port = int(text)
                    return
            except FileNotFoundError:
                pass
            time.sleep(0.02)
        self.stop()
        raise RuntimeError("the test peer did not start")

    def stop(self):
        self.process.kill()
        self.process.wait()
        self._dir.cleanup()


class Simulator:
    """verez-sim on a fresh book in a temporary directory."""

    def __init__(self, *options):
        self.binary = os.environ.get("VEREZ_SIM", "")
        self._dir = tempfile.TemporaryDirectory()
        self.db = os.path.join(self._dir.name, "book.db")
        self.options = list(options)
        self.process = None
        self.start()
        self.accounts = json.loads(self.run("demo-accounts", "--db", self.db))

    def start(self):
        self.start_on(0)

    def start_on(self, port):
        """Starts the simulator on a port (0: a free one) of 127.0.0.1."""
        self.process = subprocess.Popen(
            [self.binary, "--db", self.db, "--listen", "127.0.0.1:%d" % port, "--quiet"]
            + self.options,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on "):
            self.process.kill()
            raise RuntimeError("verez-sim did not start: %r" % line)
        self.port = int(line.rsplit(":", 1)[1])

    def run(self, *args):
        return subprocess.run([self.binary] + list(args), check=True, capture_output=True,
                              text=True, timeout=60).stdout

    def settle(self):
        self.run("settle", "--db", self.db)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process and self.process.stdout:
            self.process.stdout.close()

    def close(self):
        self.stop()
        self._dir.cleanup()


def closed_port():
    """A port on 127.0.0.1 where nothing listens."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port

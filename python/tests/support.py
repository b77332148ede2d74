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
    table of three funds, everything else with the text "0".  With
    ``scripted``, answer() chooses the blocks of later answers."""

    def __init__(self, seconds=120, scripted=False):
        self._dir = tempfile.TemporaryDirectory()
        port_file = os.path.join(self._dir.name, "port")
        self._script = os.path.join(self._dir.name, "script")
        extra = ["--script", self._script] if scripted else []
        self.process = subprocess.Popen([os.environ["VEREZ_PEER"], "--port-file", port_file,
                                         "--seconds", str(seconds)] + extra)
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

    def answer(self, answers):
        """From now on answers each function number of ``answers`` (an int,
        or "*" for every number not given) with its blocks: a list of
        (flags, error_flag, payload bytes), or the word "close" or "silent"
        among them.  An empty dict gives back the canned answers."""
        lines = []
        for number, blocks in answers.items():
            for block in blocks:
                if isinstance(block, str):
                    lines.append("%s %s" % (number, block))
                else:
                    flags, error_flag, payload = block
                    lines.append("%s block %d %d %s" % (number, flags, error_flag,
                                                         payload.hex() or "-"))
        temporary = self._script + ".new"
        with open(temporary, "w") as f:
            f.write("".join(line + "\n" for line in lines))
        os.replace(temporary, self._script)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self._dir.cleanup()


# Answer blocks as a trading server writes them (server/codec): byte 9 is
# the first-block bit 0x80, the last-run bit 0x20, the end-of-run bit 0x10
# and the kind (4 text, 5 field definitions, 6 rows); a block carries at
# most 464 payload bytes.
PAYLOAD = 464


def run_blocks(run, kind, closing=0):
    """One run cut into blocks, the last one closing it."""
    blocks = [[kind, 0, run[at:at + PAYLOAD]] for at in range(0, max(len(run), 1), PAYLOAD)]
    blocks[-1][0] |= 0x10 | closing
    return blocks


def text_answer(*fields):
    """A text answer: the fields (bytes) joined with 0x01."""
    blocks = run_blocks(b"\x01".join(fields), 4)
    blocks[0][0] |= 0x80
    return [tuple(b) for b in blocks]


def error_answer(code, message):
    """A server's error answer: the text answer "code 0x01 message" with
    the error flag in every block."""
    return [(flags, 1, payload) for flags, _, payload in text_answer(code, message)]


def table_answer(columns, rows):
    """A table answer: ``columns`` (name, width) pairs as field definitions,
    each row (a list of bytes) as the byte "|" and its values padded with
    blanks to their widths (or, for a row given as bytes, those bytes as
    they are)."""
    specs = b"".join(name[:10].ljust(10) + b"\0" + bytes([width & 0xFF]) + b"\0"
                     for name, width in columns)
    run = b""
    for row in rows:
        if isinstance(row, bytes):
            run += row
            continue
        run += b"|" + b"".join(value[:max(width, 0)].ljust(max(width, 0))
                               for (_, width), value in zip(columns, row))
        run += b"".join(b" " * max(width, 0) for _, width in columns[len(row):])
    blocks = run_blocks(specs, 5)
    blocks[0][0] |= 0x80
    blocks += run_blocks(run, 6, 0x20)
    return [tuple(b) for b in blocks]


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

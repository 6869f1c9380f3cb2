# SPDX-License-Identifier: GPL-3.0-or-later
"""A chess engine run as a child process, for the scripts under tools/: start
it, send it lines, read its lines until one matches or a time runs out, and
quit it. Works for this engine and for any other UCI or xboard program.

    from enginepipe import Engine, default_engine
    with Engine(default_engine()) as engine:
        engine.uci({"OwnBook": "false"})
        engine.send("position startpos", "go depth 6")
        best = engine.read_until("bestmove")[-1]
"""
import os
import select
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def default_engine():
    """The engine of this checkout's Release build, build/marbeval."""
    return os.path.join(ROOT, "build", "marbeval")


class Engine:
    """One engine process; its output is read line by line without blocking,
    so that a read can end at a deadline."""

    def __init__(self, path, args=(), cwd=None):
        self.path = path
        self.proc = subprocess.Popen([path, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     cwd=cwd, bufsize=0)
        self.pending = b""
        self.arrived = None  # time.monotonic() when the last line read arrived

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.quit()

    def send(self, *lines):
        """Writes each line, with its newline, at once."""
        self.proc.stdin.write("".join(line + "\n" for line in lines).encode())
        self.proc.stdin.flush()

    def read_line(self, timeout=None):
        """The next line without its newline, or None when timeout seconds
        pass first; raises EOFError at the end of the output."""
        end = None if timeout is None else time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = None if end is None else end - time.monotonic()
            if left is not None and left <= 0:
                return None
            if not select.select([self.proc.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise EOFError("%s ended its output" % os.path.basename(self.path))
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        self.arrived = time.monotonic()
        return line.decode(errors="replace").rstrip("\r")

    def read_until(self, match, timeout=None, idle=None, partial=False):
        """The lines read up to and including the first that match accepts: a
        prefix the line starts with, or a function of the line. Gives up after
        timeout seconds in all or idle seconds without a line: raises
        TimeoutError then, and EOFError at the end of the output, unless
        partial is set, when it returns the lines read so far."""
        accept = match if callable(match) else lambda line: line.startswith(match)
        end = None if timeout is None else time.monotonic() + timeout
        lines = []
        while True:
            wait = idle
            if end is not None:
                left = max(0.0, end - time.monotonic())
                wait = left if wait is None else min(wait, left)
            try:
                line = self.read_line(wait)
            except EOFError:
                if partial:
                    return lines
                raise
            if line is None:
                if partial:
                    return lines
                raise TimeoutError("%s: no line matching %r" % (os.path.basename(self.path), match))
            lines.append(line)
            if accept(line):
                return lines

    def uci(self, options=None, timeout=60):
        """Switches to UCI, sets the options (a dict of name to value) and
        waits until the engine is ready; returns the lines of its uci answer."""
        self.send("uci")
        answer = self.read_until("uciok", timeout)
        for name, value in (options or {}).items():
            self.send("setoption name %s value %s" % (name, value))
        self.sync(timeout)
        return answer

    def sync(self, timeout=60):
        """Sends isready and waits for readyok."""
        self.send("isready")
        self.read_until("readyok", timeout)

    def xboard(self, timeout=2):
        """Starts the xboard protocol 2 and returns the feature lines, read
        until done=1 or, from an engine that never says it, for timeout
        seconds."""
        self.send("xboard", "protover 2")
        return self.read_until(lambda line: "done=1" in line, timeout, partial=True)

    def quit(self, timeout=30):
        """Sends quit and waits for the process to end; kills it after timeout
        seconds. Returns its exit status."""
        if self.proc.poll() is None:
            try:
                self.send("quit")
                self.proc.stdin.close()
            except (BrokenPipeError, ValueError):
                pass
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode

# SPDX-License-Identifier: Zlib
"""The displays the tests run on: a private session on an Xvfb of its
own, a display number nobody serves, and a slow link to a display."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

from tests.e2e.base import SCREEN_H, SCREEN_W, home_env, require
from tests.e2e.x_files import _free_display_socket, forget_x_display


class Display:
    """An Xvfb server of our own, with a runtime folder and a session bus
    of its own.

    Xvfb picks the number itself and writes it to a pipe (-displayfd), so
    that many sessions can start at once without racing for a number;
    -noreset keeps it from resetting whenever its last client leaves, when
    it refuses the clients that connect meanwhile. The runtime folder (mode
    0700, removed on close) stands for the XDG_RUNTIME_DIR that a login
    session provides, and the bus for a login session's: a dbus-daemon at
    the folder's `bus`, named in DBUS_SESSION_BUS_ADDRESS too."""

    def __init__(self, width=SCREEN_W, height=SCREEN_H):
        require("Xvfb", "dbus-daemon")
        self.width, self.height = width, height
        self.runtime_dir = tempfile.mkdtemp(prefix="parade-runtime-")
        os.chmod(self.runtime_dir, 0o700)
        os.mkdir(os.path.join(self.runtime_dir, "home"))
        # The session's own home for the server and the bus too (and what
        # the bus starts).
        own_home = dict(os.environ, **home_env(os.path.join(self.runtime_dir, "home")))
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=own_home)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.proc.wait()
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.bus_address = "unix:path=" + os.path.join(self.runtime_dir, "bus")
        read_end, write_end = os.pipe()
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address", self.bus_address,
             "--print-address", str(write_end)],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, env=own_home)
        os.close(write_end)
        # Its address is printed once it listens.
        with os.fdopen(read_end) as f:
            if not f.readline().strip():
                self.close()
                raise RuntimeError("dbus-daemon did not start")

    def env(self, **extra):
        """The caller's environment less the program's own variables, on
        this display and in this session, with a home of the session's
        own."""
        # (CI's mark of its run stays: .ci/run reads it.)
        env = {k: v for k, v in os.environ.items() if not k.startswith("PARADE_") or k == "PARADE_CI_RUN"}
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.name
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env.update(home_env(os.path.join(self.runtime_dir, "home")))
        env.update(extra)
        return env

    def close(self):
        bus = getattr(self, "bus", None)
        if bus is not None and bus.poll() is None:
            bus.terminate()
            bus.wait()
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.send_signal(signal.SIGCONT)  # a test may have stopped it
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                # Seen on a heavily loaded machine: the tests are over by
                # now, and how the server ends is not theirs to judge.
                self.proc.kill()
                self.proc.wait()
        forget_x_display(self.name)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class UnservedDisplay:
    """A display number that nothing serves, held for as long as the
    object lives: its socket bound and never listened on, so that a client
    is refused and no X server can take the number."""

    def __init__(self):
        self.socket, number = _free_display_socket()
        self.name = f":{number}"

    def close(self):
        self.socket.close()


class SlowLink:
    """A link to `display` that takes `delay` seconds each way, as a remote
    X display does: a display number of its own (`name`), whose
    connections are carried to `display`'s server, each chunk `delay` late
    in both directions, by a process of its own (slow_link.py). After
    stall(), it carries nothing more, and the display seems to answer
    nothing; slow_to(delay) changes its delay from then on, hold(seconds)
    carries nothing for that long."""

    def __init__(self, display, delay):
        server, number = _free_display_socket()
        with server:
            server.listen(8)
            self.name = f":{number}"
            target = f"@/tmp/.X11-unix/X{display.name.lstrip(':')}"
            self.proc = subprocess.Popen(
                [sys.executable, os.path.join(os.path.dirname(__file__), "slow_link.py"), str(server.fileno()),
                 target, str(delay)], stdin=subprocess.PIPE, pass_fds=(server.fileno(),))

    def _say(self, word):
        self.proc.stdin.write(word.encode() + b"\n")
        self.proc.stdin.flush()

    def stall(self):
        self._say("stall")

    def slow_to(self, delay):
        self._say(f"delay {delay}")

    def hold(self, seconds):
        self._say(f"hold {seconds}")

    def close(self):
        # The end of its input ends it.
        self.proc.stdin.close()
        self.proc.wait()

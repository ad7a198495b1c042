# SPDX-License-Identifier: Zlib
"""A private desktop session for the tests and the benchmarks: an Xvfb
server on a free display number and a runtime folder of its own.

Xvfb picks the number itself and writes it to a pipe (-displayfd), so that
many sessions can start at once without racing for a number. The runtime
folder (mode 0700, removed on close) stands for the XDG_RUNTIME_DIR that a
login session provides; without one, the Wayland client library complains
on standard error whenever SDL probes for a compositor.
"""

import os
import shutil
import subprocess
import tempfile

SCREEN_W, SCREEN_H = 1024, 768


class Display:
    """An Xvfb server of our own, with a runtime folder of its own."""

    def __init__(self, width=SCREEN_W, height=SCREEN_H):
        self.runtime_dir = tempfile.mkdtemp(prefix="parade-runtime-")
        os.chmod(self.runtime_dir, 0o700)
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.proc.wait()
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def env(self, **extra):
        """The caller's environment less the program's own variables, on
        this display and in this session."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("PARADE_")}
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.name
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env.update(extra)
        return env

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

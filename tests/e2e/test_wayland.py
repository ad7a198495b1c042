# SPDX-License-Identifier: Zlib
"""The real program as a native Wayland client: weston, with its X11
backend, inside the tests' own Xvfb; SDL_VIDEODRIVER=wayland and no X
display for the program. The scene plays (the compositor's output, as
Xvfb shows it, holds the window's background one to one and the figures
in their row); Escape and the window's close button each end it with
status 0 and nothing written."""

import os
import signal
import subprocess
import time
import unittest

from tests.e2e.test_program import (ASSETS, BIN, ROW_BOTTOM, ROW_TOP, WIN_H, WIN_W, find_row_offset, picture_rgb,
                                    picture_rgba, raw)
from tools.session import SCREEN_H, SCREEN_W, Display

SOCKET = "parade-wayland"
# Mesa speaks for itself where there is no GPU (newer releases try Vulkan
# and the hardware EGL drivers before the software one): its lines, and
# only its, may stand on standard error.
LIBRARY_LINES = ("MESA", "libEGL", "libGL")


class Wayland(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        # Pixman composites the surfaces unchanged, so pixels compare exactly.
        cls.weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", f"--socket={SOCKET}", "--use-pixman", "--idle-time=0",
             f"--width={SCREEN_W}", f"--height={SCREEN_H}"],
            env=cls.display.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = os.path.join(cls.display.runtime_dir, SOCKET)
        deadline = time.monotonic() + 30
        while not os.path.exists(socket):
            if time.monotonic() > deadline or cls.weston.poll() is not None:
                cls.tearDownClass()
                raise RuntimeError("weston did not start")
            time.sleep(0.1)
        cls.background = picture_rgb(os.path.join(ASSETS, "image_bg.png"), f"{WIN_W}x{WIN_H}+0+0")
        cls.figure = (picture_rgba(os.path.join(ASSETS, "image.png")), 92)
        cls.marines = (picture_rgba(os.path.join(ASSETS, "image_marines.png")), 92)

    @classmethod
    def tearDownClass(cls):
        if cls.weston.poll() is None:
            cls.weston.terminate()
            cls.weston.wait(timeout=10)
        cls.display.close()

    def start(self):
        env = self.display.env(WAYLAND_DISPLAY=SOCKET, SDL_VIDEODRIVER="wayland")
        del env["DISPLAY"]  # nothing of X for the program
        self.proc = subprocess.Popen([BIN], cwd=ASSETS, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.started = time.monotonic()

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()

    def output(self):
        """The compositor's output as Xvfb shows it: RGB, SCREEN_W wide."""
        return raw(["import", "-window", "root", "-depth", "8", "rgb:-"], self.display.env())

    def find_window(self, timeout=30):
        """The top-left corner of the window's contents on the output,
        found by the background's first row; None if it never shows."""
        row = self.background[: WIN_W * 3]
        # The compositor draws its pointer on the output: out of the way.
        raw(["xdotool", "mousemove", "1", str(SCREEN_H - 2)], self.display.env())
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.proc.poll() is None:
            shot = self.output()
            for y in range(SCREEN_H - WIN_H + 1):
                line = shot[y * SCREEN_W * 3:(y + 1) * SCREEN_W * 3]
                x = line.find(row)
                if x >= 0 and x % 3 == 0:
                    return x // 3, y
            time.sleep(0.2)
        return None

    def contents(self, corner):
        x0, y0 = corner
        shot = self.output()
        return b"".join(shot[((y0 + y) * SCREEN_W + x0) * 3:((y0 + y) * SCREEN_W + x0 + WIN_W) * 3]
                        for y in range(WIN_H))

    def finish(self):
        """(status, stdout, the lines of standard error not the GL
        libraries')."""
        out, err = self.proc.communicate(timeout=10)
        others = [line for line in err.decode(errors="replace").splitlines() if not line.startswith(LIBRARY_LINES)]
        return self.proc.returncode, out, others

    def test_plays_and_escape_ends_it(self):
        self.start()
        corner = self.find_window()
        self.assertIsNotNone(corner, "the window never showed on the compositor's output")
        time.sleep(max(0.0, 2.5 - (time.monotonic() - self.started)))  # the row well in
        window = self.contents(corner)
        stride = WIN_W * 3
        for y in list(range(0, ROW_TOP)) + list(range(ROW_BOTTOM + 1, WIN_H)):
            self.assertEqual(window[y * stride:(y + 1) * stride], self.background[y * stride:(y + 1) * stride],
                             f"window row {y} is not the background's")
        offset = find_row_offset(window, self.background, self.figure, self.marines)
        self.assertIsNotNone(offset, "the figure row matches no offset of the walk")
        self.assertGreaterEqual(offset, 9)
        raw(["xdotool", "key", "Escape"], self.display.env())
        self.assertEqual(self.finish(), (0, b"", []))

    def test_close_button_ends_it(self):
        self.start()
        corner = self.find_window()
        self.assertIsNotNone(corner, "the window never showed on the compositor's output")
        # The decoration's close button: at the right end of the title bar
        # just above the contents.
        x, y = corner[0] + WIN_W - 17, corner[1] - 12
        raw(["xdotool", "mousemove", str(x), str(y), "click", "1"], self.display.env())
        status = self.finish()
        if self.proc.returncode is None:
            self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(status, (0, b"", []))


if __name__ == "__main__":
    unittest.main()

# SPDX-License-Identifier: Zlib
"""The real program as a native Wayland client of weston (its X11 backend
inside the tests' own Xvfb, tests/e2e/desktops.py), what only it shows:
the close button under a pointer thrown about as a user's would be, a
compositor without an input seat, a compositor ended or killed while the
program plays or while start-up is stuck. The scene, Escape and the close
on every desktop are in test_desktops.py."""

import os
import random
import shutil
import signal
import tempfile
import time
import unittest

from tests.e2e.desktops import Weston
from tests.e2e.library_text import sdl_version
from tests.e2e.base import ASSETS, PICTURES, SCREEN_H, SCREEN_W, wait_until
from tests.e2e.displays import Display
from tests.e2e.proc import catches_stop_signals
from tests.e2e.pixels import WIN_W, picture_rgb


def on_backend(backend):
    """The test's compositor runs on `backend` in place of the X11 one."""
    def mark(test):
        test.backend = backend
        return test
    return mark


class Wayland(unittest.TestCase):
    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.close)
        backend = getattr(getattr(self, self._testMethodName), "backend", "x11-backend.so")
        self.weston = Weston(self.display, "native", backend=backend)
        self.addCleanup(self.weston.close)

    def start(self, cwd=None):
        program = self.weston.start(cwd)
        self.addCleanup(program.close)
        return program

    def test_close_button_under_a_wandering_pointer(self):
        reason = self.weston.cannot_close()
        if reason:
            self.skipTest(reason)
        seed = random.randrange(1 << 30)
        moves = random.Random(seed)
        wander = [(moves.randrange(SCREEN_W), moves.randrange(SCREEN_H)) for _ in range(16)]
        self.weston.pointer(*wander[:8])
        program = self.start()
        first_row = picture_rgb(os.path.join(ASSETS, "image_bg.png"), f"{WIN_W}x1+0+0")
        corner = self.weston.find_contents(program, first_row)
        self.assertIsNotNone(corner, f"the window never showed: {self.weston.said()}")
        self.weston.pointer(*wander[8:])
        self.weston.close_window(corner)
        self.assertEqual(self.weston.finish(program), (0, b"", []), f"pointer moves from seed {seed}")

    @on_backend("headless-backend.so")
    def test_compositor_without_a_seat(self):
        """A headless compositor offers no input seat: an SDL that crashes
        without one is not started (status 101, the program's own text);
        one that copes plays, and SIGTERM ends it."""
        program = self.start()
        if sdl_version(program.env) >= (2, 32, 0):
            program.wait_playing()
            program.send(signal.SIGTERM)
            self.assertEqual(self.weston.finish(program), (0, b"", []))
            return
        status, out, lines = self.weston.finish(program)
        self.assertEqual((status, out), (101, b""), lines)
        self.assertRegex(lines[0] if lines else "", r"^parade: thread 'main' stopped on a failure: 'The Wayland "
                         r"display has no input seat, without which SDL 2\.\d+\.\d+ cannot start', "
                         r"src/display/display_plan\.cpp:\d+:\d+$")
        self.assertEqual(len(lines), 2, lines)

    def lose_the_compositor(self, sig, in_start_up=False):
        if in_start_up:
            # Start-up held up on a picture that is a FIFO, its window and
            # renderer made: SDL's connection and the look's are open.
            folder = tempfile.mkdtemp(prefix="parade-fifo-")
            self.addCleanup(shutil.rmtree, folder)
            for name in PICTURES:
                os.symlink(os.path.join(ASSETS, name), os.path.join(folder, name))
            os.remove(os.path.join(folder, "image_marines.png"))
            os.mkfifo(os.path.join(folder, "image_marines.png"))
            program = self.start(cwd=folder)
            wait_until(lambda: catches_stop_signals(program.pid), 30, "the stop signals were never caught")
            time.sleep(1.0)  # well inside the open that never returns
            self.assertTrue(program.running(), "start-up did not get stuck")
        else:
            program = self.start()
            program.wait_playing()
            program.frames(2)
        self.weston.proc.send_signal(sig)
        status, out, lines = self.weston.finish(program)
        self.assertEqual((status, out), (101, b""), lines)
        ours = [line for line in lines if line.startswith("parade: ")]
        self.assertEqual(len(ours), 2, lines)
        self.assertRegex(ours[0], r"^parade: thread 'main' stopped on a failure: 'Lost the connection to the "
                                  r"Wayland display', src/display/losses\.cpp:\d+:\d+$")

    def test_compositor_killed_is_a_failure(self):
        self.lose_the_compositor(signal.SIGKILL)

    def test_compositor_ended_is_a_failure(self):
        self.lose_the_compositor(signal.SIGTERM)

    def test_compositor_killed_in_start_up_is_a_failure(self):
        self.lose_the_compositor(signal.SIGKILL, in_start_up=True)


if __name__ == "__main__":
    unittest.main()

# SPDX-License-Identifier: Zlib
"""The real program as a native Wayland client: weston, with its X11
backend, inside the tests' own Xvfb; SDL_VIDEODRIVER=wayland and no X
display for the program. The scene plays (the compositor's output, as
Xvfb shows it, holds the window's background one to one and the figures
in their row); Escape and the window's close button each end it with
status 0 and nothing written.

Each test has a compositor of its own, with no panel and no launcher, so
that its output holds no window but the program's. Weston moves its
pointer by the motion it is told of, from where it believes the pointer
is, which need not be where X's is: the pointer is first thrown about at
random, as a user's would be, then pushed from one corner of the screen to
the other, where both clamp it, and only then moved by a known step."""

import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from tests.e2e.pixels import WIN_H, WIN_W, find_row_offset, picture_rgb, picture_rgba, rows_off_the_figures
from tests.e2e.library_text import sdl_version
from tests.e2e.harness import ASSETS, PICTURES, SCREEN_H, SCREEN_W, Display, Program, catches_stop_signals, raw, require

SOCKET = "parade-wayland"
# Mesa speaks for itself where there is no GPU (newer releases try Vulkan
# and the hardware EGL drivers before the software one): its lines, and
# only its, may stand on standard error.
LIBRARY_LINES = ("MESA", "libEGL", "libGL")
CONFIG = """[core]
idle-time=0
[shell]
panel-position=none
locking=false
animation=none
startup-animation=none
close-animation=none
"""


def on_backend(backend):
    """The test's compositor runs on `backend` in place of the X11 one."""
    def mark(test):
        test.backend = backend
        return test
    return mark


class Wayland(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require("weston", "xdotool", "import", "convert")
        cls.background = picture_rgb(os.path.join(ASSETS, "image_bg.png"), f"{WIN_W}x{WIN_H}+0+0")
        cls.figure = (picture_rgba(os.path.join(ASSETS, "image.png")), 92)
        cls.marines = (picture_rgba(os.path.join(ASSETS, "image_marines.png")), 92)
        cls.config = tempfile.NamedTemporaryFile("w", suffix=".ini")
        cls.config.write(CONFIG)
        cls.config.flush()

    @classmethod
    def tearDownClass(cls):
        cls.config.close()

    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.close)
        # Pixman composites the surfaces unchanged, so pixels compare exactly.
        backend = getattr(getattr(self, self._testMethodName), "backend", "x11-backend.so")
        self.weston = subprocess.Popen(
            ["weston", f"--backend={backend}", f"--socket={SOCKET}", "--use-pixman", f"--config={self.config.name}",
             f"--width={SCREEN_W}", f"--height={SCREEN_H}"],
            env=self.display.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self.stop_weston)
        socket = os.path.join(self.display.runtime_dir, SOCKET)
        deadline = time.monotonic() + 30
        while not os.path.exists(socket):
            if time.monotonic() > deadline or self.weston.poll() is not None:
                self.fail(f"weston did not start: {self.weston_said()}")
            time.sleep(0.05)

    def stop_weston(self):
        if self.weston.poll() is None:
            self.weston.terminate()
        self.weston.communicate(timeout=10)

    def weston_said(self):
        if self.weston.poll() is None:
            return "weston still runs"
        return f"weston ended with {self.weston.returncode}: " + self.weston.stderr.read().decode(errors="replace")

    def start(self, cwd=ASSETS):
        env = self.display.env(WAYLAND_DISPLAY=SOCKET, SDL_VIDEODRIVER="wayland")
        del env["DISPLAY"]  # nothing of X for the program
        program = Program(env, cwd=cwd)
        self.addCleanup(program.close)
        return program

    def pointer(self, *positions):
        for x, y in positions:
            raw(["xdotool", "mousemove", str(x), str(y)], self.display.env())

    def output(self):
        """The compositor's output as Xvfb shows it: RGB, SCREEN_W wide."""
        return raw(["import", "-window", "root", "-depth", "8", "rgb:-"], self.display.env())

    def find_window(self, program, timeout=30):
        """The top-left corner of the window's contents on the output,
        found by the background's first row, once the program plays; the
        test fails, saying why, if it never shows."""
        if not program.plays():
            status, _, err = program.finish(timeout=5)
            self.fail(f"the program never played (status {status}; {self.weston_said()}): "
                      + err.decode(errors="replace"))
        # The compositor draws its pointer on the output: out of the way.
        self.pointer((SCREEN_W - 1, SCREEN_H - 1), (0, 0), (1, SCREEN_H - 2))
        row = self.background[: WIN_W * 3]
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and program.running():
            shot = self.output()
            for y in range(SCREEN_H - WIN_H + 1):
                line = shot[y * SCREEN_W * 3:(y + 1) * SCREEN_W * 3]
                x = line.find(row)
                if x >= 0 and x % 3 == 0:
                    return x // 3, y
            time.sleep(0.1)
        status, _, err = program.finish(timeout=5)
        self.fail(f"the window never showed on the compositor's output (status {status}; {self.weston_said()}): "
                  + err.decode(errors="replace"))

    def contents(self, corner):
        x0, y0 = corner
        shot = self.output()
        return b"".join(shot[((y0 + y) * SCREEN_W + x0) * 3:((y0 + y) * SCREEN_W + x0 + WIN_W) * 3]
                        for y in range(WIN_H))

    def finish(self, program):
        """(status, stdout, the lines of standard error not the GL
        libraries')."""
        status, out, err = program.finish(timeout=10)
        others = [line for line in err.decode(errors="replace").splitlines() if not line.startswith(LIBRARY_LINES)]
        return status, out, others

    def test_plays_and_escape_ends_it(self):
        program = self.start()
        corner = self.find_window(program)
        time.sleep(max(0.0, 2.5 - (time.monotonic() - program.started)))  # the row well in
        window = self.contents(corner)
        row = rows_off_the_figures(window, self.background)
        self.assertIsNone(row, f"window row {row} is not the background's")
        offset = find_row_offset(window, self.background, self.figure, self.marines)
        self.assertIsNotNone(offset, "the figure row matches no offset of the walk")
        self.assertGreaterEqual(offset, 9)
        raw(["xdotool", "key", "Escape"], self.display.env())
        self.assertEqual(self.finish(program), (0, b"", []))

    def test_close_button_ends_it(self):
        seed = random.randrange(1 << 30)
        moves = random.Random(seed)
        self.pointer(*[(moves.randrange(SCREEN_W), moves.randrange(SCREEN_H)) for _ in range(8)])
        program = self.start()
        corner = self.find_window(program)
        self.pointer(*[(moves.randrange(SCREEN_W), moves.randrange(SCREEN_H)) for _ in range(8)])
        # From any place to the far corner, then across the whole screen to
        # the near one: both pointers end at 0,0.
        self.pointer((SCREEN_W - 1, SCREEN_H - 1), (0, 0))
        # The decoration's close button: at the right end of the title bar
        # just above the contents.
        x, y = corner[0] + WIN_W - 17, corner[1] - 12
        self.pointer((x, y))
        raw(["xdotool", "click", "1"], self.display.env())
        self.assertEqual(self.finish(program), (0, b"", []), f"pointer moves from seed {seed}")

    @on_backend("headless-backend.so")
    def test_compositor_without_a_seat(self):
        """A headless compositor offers no input seat: an SDL that crashes
        without one is not started (status 101, the program's own text);
        one that copes plays, and SIGTERM ends it."""
        program = self.start()
        if sdl_version(program.env) >= (2, 32, 0):
            program.wait_playing()
            program.send(signal.SIGTERM)
            self.assertEqual(self.finish(program), (0, b"", []))
            return
        status, out, lines = self.finish(program)
        self.assertEqual((status, out), (101, b""), lines)
        self.assertRegex(lines[0] if lines else "", r"^parade: thread 'main' stopped on a failure: 'The Wayland "
                         r"display has no input seat, without which SDL 2\.\d+\.\d+ cannot start', "
                         r"src/process/display_watch\.cpp:\d+:\d+$")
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
            deadline = time.monotonic() + 30
            while not catches_stop_signals(program.pid) and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(1.0)  # well inside the open that never returns
            self.assertTrue(program.running(), "start-up did not get stuck")
        else:
            program = self.start()
            program.wait_playing()
            program.frames(2)
        self.weston.send_signal(sig)
        status, out, lines = self.finish(program)
        self.assertEqual((status, out), (101, b""), lines)
        ours = [line for line in lines if line.startswith("parade: ")]
        self.assertEqual(len(ours), 2, lines)
        self.assertRegex(ours[0], r"^parade: thread 'main' stopped on a failure: 'Lost the connection to the "
                                  r"Wayland display', src/process/display_watch\.cpp:\d+:\d+$")

    def test_compositor_killed_is_a_failure(self):
        self.lose_the_compositor(signal.SIGKILL)

    def test_compositor_ended_is_a_failure(self):
        self.lose_the_compositor(signal.SIGTERM)

    def test_compositor_killed_in_start_up_is_a_failure(self):
        self.lose_the_compositor(signal.SIGKILL, in_start_up=True)


if __name__ == "__main__":
    unittest.main()

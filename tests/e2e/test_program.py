# SPDX-License-Identifier: Zlib
"""End-to-end runs of the real program in a real window under Xvfb.

Needs Xvfb, xdotool and ImageMagick's `import` and `convert`. The program
and the pictures come from the environment: PARADE_BIN, PARADE_ASSETS.
"""

import os
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from tests.e2e.library_text import failure_line, image_error_texts, printed
from tools.session import SCREEN_H, SCREEN_W, Display

BIN = os.path.abspath(os.environ.get("PARADE_BIN", "build/parade"))
ASSETS = os.path.abspath(os.environ.get("PARADE_ASSETS", "assets"))
WIN_W, WIN_H = 640, 480
ROW_TOP, ROW_BOTTOM = 174, 265  # the figures' rows, inclusive


def raw(command, env=None):
    return subprocess.run(command, check=True, capture_output=True, env=env).stdout


def picture_rgb(path, geometry):
    """The picture's pixels in `geometry` (WxH+X+Y) as RGB bytes."""
    return raw(["convert", path, "-alpha", "off", "-crop", geometry, "+repage", "-depth", "8", "rgb:-"])


def picture_rgba(path):
    return raw(["convert", path, "-depth", "8", "rgba:-"])


# x86-64 system call numbers of the program's pause.
NANOSLEEP, CLOCK_NANOSLEEP = 35, 230


def playing(pid):
    """Whether the program is in a frame's pause: blocked in the 100 ms
    sleep that follows each present, so start-up is over and a frame is on
    the screen. Read from /proc, never from the display: a screenshot
    (ImageMagick's import grabs the server) taken while start-up still
    talks to the X server can stall both for ever."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
        if not fields or fields[0] not in (str(NANOSLEEP), str(CLOCK_NANOSLEEP)):
            return False
        args = [int(x, 16) for x in fields[1:7]]
        request = args[0] if fields[0] == str(NANOSLEEP) else args[2]
        with open(f"/proc/{pid}/mem", "rb") as mem:
            mem.seek(request)
            seconds, nanoseconds = struct.unpack("qq", mem.read(16))
        return (seconds, nanoseconds) == (0, 100_000_000)
    except (OSError, ValueError, struct.error):
        return False


def wait_until_playing(proc, timeout=60):
    """Waits until `proc` is in a frame's pause; False if it ended first or
    the time ran out."""
    deadline = time.monotonic() + timeout
    while proc.poll() is None and time.monotonic() < deadline:
        if playing(proc.pid):
            return True
        time.sleep(0.02)
    return False


def play_and_stop(proc, env, timeout=60):
    """Waits until `proc` plays on the display of `env` (its window shows a
    frame), lets it play half a second, ends it with SIGTERM; returns
    (status, stdout, stderr). A program that ends early, or never shows a
    frame, is killed and its status returned as it stands."""
    try:
        if wait_until_playing(proc, timeout):
            time.sleep(0.5)
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    return proc.returncode, out, err


class Running:
    """The program started in `folder` with the display's environment."""

    def __init__(self, display, folder, **extra_env):
        self.display = display
        self.proc = subprocess.Popen([BIN, "an-argument", "--another"], cwd=folder, env=display.env(**extra_env),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.started = time.monotonic()

    def window(self):
        out = raw(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^SDL2$"], self.display.env())
        return out.split()[0].decode()

    def playing(self, timeout=60):
        """Waits until the first frame is on the screen (start-up is then
        complete); returns the window."""
        wid = self.window()
        if not wait_until_playing(self.proc, timeout):
            raise AssertionError("the program never showed a frame")
        return wid

    def finish(self, timeout=10):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out, err


class WithDisplay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def tearDown(self):
        for p in getattr(self, "_procs", []):
            if p.proc.poll() is None:
                p.proc.kill()
                p.proc.wait()

    def start(self, folder=ASSETS, **env):
        running = Running(self.display, folder, **env)
        self._procs = getattr(self, "_procs", []) + [running]
        return running


class Window(WithDisplay):
    def test_title_size_position_and_escape(self):
        p = self.start()
        wid = p.window()
        geometry = raw(["xdotool", "getwindowgeometry", "--shell", wid], self.display.env()).decode()
        values = dict(line.split("=", 1) for line in geometry.split())
        self.assertEqual((int(values["WIDTH"]), int(values["HEIGHT"])), (WIN_W, WIN_H))
        self.assertEqual((int(values["X"]), int(values["Y"])), ((SCREEN_W - WIN_W) // 2, (SCREEN_H - WIN_H) // 2))
        name = raw(["xdotool", "getwindowname", wid], self.display.env()).decode().strip()
        self.assertEqual(name, "SDL2")
        time.sleep(0.3)
        raw(["xdotool", "windowfocus", "--sync", wid, "key", "Escape"], self.display.env())
        status, out, err = p.finish()
        self.assertEqual(status, 0)
        self.assertEqual(out, b"")
        self.assertEqual(err, b"")

    def test_escape_with_shift_stops_it_too(self):
        p = self.start()
        wid = p.window()
        time.sleep(0.3)
        raw(["xdotool", "windowfocus", "--sync", wid, "key", "shift+Escape"], self.display.env())
        self.assertEqual(p.finish()[0], 0)

    def test_other_keys_do_not_stop_it(self):
        p = self.start()
        wid = p.window()
        time.sleep(0.3)
        raw(["xdotool", "windowfocus", "--sync", wid, "key", "q", "space", "Return"], self.display.env())
        time.sleep(0.5)
        self.assertIsNone(p.proc.poll())
        p.proc.send_signal(signal.SIGTERM)
        self.assertEqual(p.finish()[0], 0)

    def test_sigterm_and_sigint_end_it_normally(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                p = self.start()
                p.playing()
                p.proc.send_signal(sig)
                status, out, err = p.finish()
                self.assertEqual(status, 0)
                self.assertEqual((out, err), (b"", b""))


def stop_signals_caught(pid):
    """Whether the process catches SIGTERM and SIGINT (its handlers are in
    place from before start-up)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    mask = int(line.split()[1], 16)
                    wanted = (1 << (signal.SIGTERM - 1)) | (1 << (signal.SIGINT - 1))
                    return mask & wanted == wanted
    except FileNotFoundError:
        pass
    return False


class Signals(WithDisplay):
    def wait_until_caught(self, p):
        deadline = time.monotonic() + 10
        while not stop_signals_caught(p.proc.pid):
            self.assertLess(time.monotonic(), deadline, "the stop signals were never caught")
            time.sleep(0.0005)

    def test_signal_during_start_up_ends_it(self):
        # Start-up normally completes in time: then a quit after the first
        # frame, status 0. Should it not (a loaded machine), the deadline
        # ends it by the signal itself. (How soon a stuck start-up ends is
        # the outside-faults table's; here the time is the machine's.)
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                p = self.start()
                self.wait_until_caught(p)
                p.proc.send_signal(sig)
                sent = time.monotonic()
                status, out, err = p.finish()
                self.assertLess(time.monotonic() - sent, 5.0)
                self.assertIn(status, (0, -sig))
                self.assertEqual((out, err), (b"", b""))

    def test_a_stream_of_signals_ends_it_once(self):
        p = self.start()
        self.wait_until_caught(p)
        sent, first = 0, time.monotonic()
        while p.proc.poll() is None:
            self.assertLess(time.monotonic() - first, 10, "a stream of signals never ended it")
            try:
                os.kill(p.proc.pid, signal.SIGTERM if sent % 2 else signal.SIGINT)
                sent += 1
            except ProcessLookupError:
                break
            time.sleep(0.001)
        status, out, err = p.finish()
        self.assertGreater(sent, 10)
        # The first was SIGINT: the deadline, if it came to that, ends the
        # process by it.
        self.assertIn(status, (0, -signal.SIGINT))
        self.assertEqual((out, err), (b"", b""))


# The pictures of the frame tests: the project's own, each padded with an
# opaque band of a colour of its own outside the region the scene samples
# (the background's 640 by 640, the figures' 92 by 92). A draw that took
# the whole picture in place of its region would scale the band in.
BANDS = {"image_bg.png": ("704x720", "#ff00ff"), "image.png": ("120x104", "#00ff00"),
         "image_marines.png": ("100x130", "#00ffff")}


def padded_pictures(folder):
    for name, (size, colour) in BANDS.items():
        raw(["convert", os.path.join(ASSETS, name), "-background", colour, "-gravity", "NorthWest",
             "-extent", size, os.path.join(folder, name)])


class Frame(WithDisplay):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pictures = tempfile.TemporaryDirectory()
        padded_pictures(cls.pictures.name)
        cls.background = picture_rgb(os.path.join(cls.pictures.name, "image_bg.png"), f"{WIN_W}x{WIN_H}+0+0")
        cls.figure = picture_rgba(os.path.join(cls.pictures.name, "image.png"))
        cls.marines = picture_rgba(os.path.join(cls.pictures.name, "image_marines.png"))

    @classmethod
    def tearDownClass(cls):
        cls.pictures.cleanup()
        super().tearDownClass()

    def screenshot(self, wid):
        return raw(["import", "-window", wid, "-depth", "8", "rgb:-"], self.display.env())

    def test_background_one_to_one_and_every_figure_in_the_row(self):
        p = self.start(self.pictures.name)
        wid = p.playing()  # no screenshot while start-up still talks to the server
        shots = []
        # At 2.5 s the row is at offset 178 or so: figures 0 and 1 (the
        # mirrored one) in view. At 8.5 s, about 607: figures 0 and 2 to 5,
        # the trooper at the left edge.
        for at in (2.5, 8.5):
            time.sleep(max(0.0, at - (time.monotonic() - p.started)))
            shots.append(self.screenshot(wid))
        p.proc.send_signal(signal.SIGTERM)
        self.assertEqual(p.finish()[0], 0)
        offsets = []
        for shot in shots:
            self.assertEqual(len(shot), WIN_W * WIN_H * 3)
            stride = WIN_W * 3
            for y in list(range(0, ROW_TOP)) + list(range(ROW_BOTTOM + 1, WIN_H)):
                row = slice(y * stride, (y + 1) * stride)
                self.assertEqual(shot[row], self.background[row], f"window row {y} is not the background's")
            offsets.append(self.find_offset(shot))
        self.assertNotIn(None, offsets, "a figure row matches no offset of the walk")
        # The leading figure is inside the window in the first; the trooper
        # (figure 5, some column visible from offset 509) in the second.
        self.assertGreaterEqual(offsets[0], 9)
        self.assertGreaterEqual(offsets[1], 509)

    def find_offset(self, shot):
        return find_row_offset(shot, self.background, (self.figure, 120), (self.marines, 100))


def find_row_offset(shot, background, figure, marines):
    """The row offset whose expected figure band equals the window's, or
    None. `shot` and `background` are the window's 640 by 480 as RGB;
    `figure` and `marines` are (RGBA pixels, width) of the two pictures."""
    side = 92

    def expected_pixel(x, y, r):
        for i in range(6):
            left = r - 100 * (i + 1)
            if left <= x < left + side:
                u = x - left
                if i == 1:
                    u = side - 1 - u  # mirrored
                pixels, width = marines if i == 5 else figure
                k = ((y - ROW_TOP) * width + u) * 4
                if pixels[k + 3] == 255:
                    return pixels[k:k + 3]
                if pixels[k + 3] != 0:
                    return None  # blended: not compared
        k = (y * WIN_W + x) * 3
        return background[k:k + 3]

    for r in range(768):
        good = True
        for y in range(ROW_TOP, ROW_BOTTOM + 1, 3):
            for x in range(0, WIN_W, 2):
                want = expected_pixel(x, y, r)
                k = (y * WIN_W + x) * 3
                if want is not None and shot[k:k + 3] != want:
                    good = False
                    break
            if not good:
                break
        if good:
            return r
    return None


class Failures(WithDisplay):
    def test_without_pictures_the_first_load_fails(self):
        with tempfile.TemporaryDirectory() as empty:
            status, out, err = self.start(empty).finish()
            library_text = image_error_texts(self.display.env(), empty, ["image.png"])[0]
        self.assertEqual(status, 101)
        self.assertEqual(out, b"")
        first, _, rest = err.decode().partition("\n")
        self.assertIn("image.png", library_text)
        self.assertRegex(first, failure_line(printed(library_text)))
        self.assertEqual(rest, "parade: set PARADE_BACKTRACE=1 to see where the failure came from "
                               "(PARADE_BACKTRACE=full for every frame)\n")

    def test_backtrace_variable(self):
        cases = {
            None: "hint", "0": "hint", "1": "short", "": "short", "yes": "short", "full": "full",
        }
        for value, form in cases.items():
            with self.subTest(value=value), tempfile.TemporaryDirectory() as empty:
                env = {} if value is None else {"PARADE_BACKTRACE": value}
                status, _, err = self.start(empty, **env).finish()
                self.assertEqual(status, 101)
                lines = err.decode().splitlines()
                self.assertTrue(lines[0].startswith("parade: thread 'main' stopped on a failure: "))
                if form == "hint":
                    self.assertEqual(len(lines), 2)
                    self.assertIn("PARADE_BACKTRACE=1", lines[1])
                    continue
                text = "\n".join(lines[1:])
                self.assertNotIn("PARADE_BACKTRACE=1", text)
                self.assertIn("parade::MediaResources::MediaResources()", text)
                self.assertIn("src/media/media_resources.cpp:", text)
                self.assertIn("parade::run_program()", text)
                if form == "short":
                    self.assertNotIn("fatal_exit", text)
                    self.assertNotIn("boost::stacktrace", text)
                    self.assertNotIn("__libc_start", text)
                else:
                    self.assertIn("parade::fatal_exit", text)
                    self.assertIn("__libc_start", text)
                    self.assertRegex(text, r"0x[0-9a-f]+ ")

    def test_lost_diagnostic_still_ends_with_101(self):
        with tempfile.TemporaryDirectory() as empty:
            closed = subprocess.run([BIN], cwd=empty, env=self.display.env(), stderr=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, timeout=20, preexec_fn=lambda: os.close(2))
            self.assertEqual(closed.returncode, 101)
            self.assertEqual(closed.stdout, b"")
            read_end, write_end = os.pipe()
            os.close(read_end)
            gone = subprocess.run([BIN], cwd=empty, env=self.display.env(), stderr=write_end,
                                  stdout=subprocess.PIPE, timeout=20)
            os.close(write_end)
            self.assertEqual(gone.returncode, 101)
            self.assertEqual(gone.stdout, b"")

    def test_each_missing_picture(self):
        for missing in ("image.png", "image_marines.png", "image_bg.png"):
            with self.subTest(missing=missing), tempfile.TemporaryDirectory() as folder:
                for name in ("image.png", "image_marines.png", "image_bg.png"):
                    if name != missing:
                        os.symlink(os.path.join(ASSETS, name), os.path.join(folder, name))
                status, out, err = self.start(folder).finish()
                library_text = image_error_texts(self.display.env(), folder, [missing])[0]
                self.assertEqual(status, 101)
                self.assertIn(missing, library_text)
                self.assertRegex(err.decode().splitlines()[0], failure_line(printed(library_text)))


if __name__ == "__main__":
    unittest.main()

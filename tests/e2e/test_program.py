# SPDX-License-Identifier: Zlib
"""End-to-end runs of the real program in a real window under Xvfb.

Needs Xvfb, xdotool and ImageMagick's `import` and `convert`. The program
and the pictures come from the environment: PARADE_BIN, PARADE_ASSETS.
Input goes to the window once the program plays; what a key did is read
after two more frames, whatever the machine's speed.
"""

import os
import signal
import subprocess
import tempfile
import time
import unittest

from tests.e2e.library_text import failure_line, image_error_texts, printed
from tests.e2e.pixels import WIN_H, WIN_W, find_row_offset, picture_rgb, picture_rgba, rows_off_the_figures
from tests.e2e.base import ASSETS, PICTURES, ROOT, SCREEN_H, SCREEN_W, program_symbols, raw, require, wait_until
from tests.e2e.harness import WithDisplay
from tests.e2e.proc import catches_stop_signals
from tests.e2e.program import Program


class Window(WithDisplay):
    def test_title_size_position_and_escape(self):
        """640 by 480 X pixels in the middle of the screen, also where the
        desktop asks toolkits to scale by 2 (GDK_SCALE, Xft.dpi 192): X11
        has no scale of its own, and a program that took one would be
        twice the size of the other X11 programs there."""
        require("xprop")
        env = self.display.env()
        for scaled in (False, True):
            with self.subTest(scaled=scaled):
                if scaled:
                    raw(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                         "Xft.dpi:\t192\n"], env)
                try:
                    p = self.start(**({"GDK_SCALE": "2", "GDK_DPI_SCALE": "0.5"} if scaled else {}))
                    wid = p.window(env)
                    geometry = raw(["xdotool", "getwindowgeometry", "--shell", wid], env).decode()
                    values = dict(line.split("=", 1) for line in geometry.split())
                    self.assertEqual((int(values["WIDTH"]), int(values["HEIGHT"])), (WIN_W, WIN_H))
                    self.assertEqual((int(values["X"]), int(values["Y"])),
                                     ((SCREEN_W - WIN_W) // 2, (SCREEN_H - WIN_H) // 2))
                    name = raw(["xdotool", "getwindowname", wid], env).decode().strip()
                    self.assertEqual(name, "SDL2")
                    p.keys(env, "Escape")
                    self.assertEqual(p.finish(), (0, b"", b""))
                finally:
                    if scaled:
                        raw(["xprop", "-root", "-remove", "RESOURCE_MANAGER"], env)

    def test_escape_with_shift_stops_it_too(self):
        p = self.start()
        p.keys(self.display.env(), "shift+Escape")
        self.assertEqual(p.finish(), (0, b"", b""))

    def test_other_keys_do_not_stop_it(self):
        p = self.start()
        p.keys(self.display.env(), "q", "space", "Return")
        p.frames(2)
        self.assertTrue(p.running())
        p.send(signal.SIGTERM)
        self.assertEqual(p.finish(), (0, b"", b""))

    def test_drops_change_nothing(self):
        """Text and a file's name dropped onto the window: it plays on,
        and Escape ends it the normal way (that the strings are given back
        is memcheck's to see: test_valgrind)."""
        p = self.start()
        p.drops(self.display.env(), 3, 65536)
        p.frames(2)
        p.keys(self.display.env(), "Escape")
        self.assertEqual(p.finish(), (0, b"", b""))

    def test_sigterm_and_sigint_end_it_normally(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                p = self.start()
                p.wait_playing()
                p.send(sig)
                self.assertEqual(p.finish(), (0, b"", b""))


class Signals(WithDisplay):
    def wait_until_caught(self, p):
        wait_until(lambda: catches_stop_signals(p.pid), 10, "the stop signals were never caught", every=0.0005)

    def test_signal_during_start_up_ends_it(self):
        # Start-up gets on, however slowly the machine lets it: a quit
        # after the first frame, status 0. (How soon a stuck start-up ends
        # is the outside-faults table's.)
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                p = self.start()
                self.wait_until_caught(p)
                p.send(sig)
                self.assertEqual(p.finish(timeout=30), (0, b"", b""))

    def test_a_second_stop_signal_ends_it_at_once(self):
        # The first asks for the normal end; the second ends the program by
        # its own default action. Sent straight after each other, both may
        # be pending at once, and the kernel hands out the lower number
        # first: either may be the second.
        p = self.start()
        p.wait_playing()
        os.kill(p.pid, signal.SIGTERM)
        os.kill(p.pid, signal.SIGINT)
        took = p.time_to_end(p.clock())
        status, out, err = p.finish()
        self.assertIn(status, (-signal.SIGTERM, -signal.SIGINT), err)
        self.assertEqual((out, err), (b"", b""))
        self.assertLess(took, 0.1, "the second stop signal did not end it at once")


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
        """Screenshots as it plays, each the background one to one and the
        row at one of the walk's offsets, until the two that show every
        figure between them have come: one with the leading figure inside
        the window (offset 9 on), one with the trooper, figure 5 (some
        column visible from offset 509). Judged by what each frame shows,
        not by when the screenshot was taken: a busy machine draws late."""
        p = self.start(self.pictures.name)
        wid = p.window(self.display.env())  # no screenshot while start-up still talks to the server
        seen = set()
        wanted = {"leading figure in view": range(9, 509), "trooper in view": range(509, 768)}
        deadline = time.monotonic() + 60  # five walks and more
        while len(seen) < len(wanted) and time.monotonic() < deadline:
            shot = self.screenshot(wid)
            self.assertEqual(len(shot), WIN_W * WIN_H * 3)
            row = rows_off_the_figures(shot, self.background)
            self.assertIsNone(row, f"window row {row} is not the background's")
            offset = find_row_offset(shot, self.background, (self.figure, 120), (self.marines, 100))
            self.assertIsNotNone(offset, "a figure row matches no offset of the walk")
            seen |= {name for name, offsets in wanted.items() if offset in offsets}
            time.sleep(0.3)
        p.send(signal.SIGTERM)
        self.assertEqual(p.finish()[0], 0)
        self.assertEqual(seen, set(wanted), "not every figure was seen in the row")


def source_line(path, text):
    """The number of the first line of the source file `path` that holds
    `text`."""
    with open(os.path.join(ROOT, path)) as f:
        return next(number for number, line in enumerate(f, 1) if text in line)


class Failures(WithDisplay):
    def test_backtrace_variable(self):
        named = program_symbols()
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
                self.assertEqual(lines[1], "backtrace, newest call first:" if form == "short"
                                 else "backtrace, every frame, newest call first:")
                if form == "full":
                    self.assertIn("__libc_start", text)
                    self.assertRegex(text, r"0x[0-9a-f]+ ")
                if not named:
                    # Stripped, as a package installs it: the program's
                    # frames are there, unnamed; the short form still
                    # leaves the C library's out.
                    self.assertRegex(lines[2], r"^ +0: (0x[0-9a-f]+ )?<unknown>$")
                    if form == "short":
                        self.assertNotIn("__libc_start", text)
                    continue
                self.assertIn("parade::MediaResources::MediaResources()", text)
                self.assertIn("src/media/media_resources.cpp:", text)
                # A caller's line is that of its call, not of the code
                # after it, where the call returns to.
                self.assertRegex(text, r"(?m)parade::run_program\(\)\n +at src/program\.cpp:"
                                 + str(source_line("src/program.cpp", "MediaResources media;")) + "$")
                if form == "short":
                    self.assertNotIn("fatal_exit", text)
                    self.assertNotIn("boost::stacktrace", text)
                    self.assertNotIn("__libc_start", text)
                else:
                    self.assertIn("parade::fatal_exit", text)

    def test_the_readmes_example(self):
        """The README's example diagnostic, a missing picture's, is the
        program's own: the same framing, location and hint (the text
        inside is SDL_image's, which changes between releases)."""
        with open(os.path.join(ROOT, "README.md")) as f:
            example = [line.strip() for line in f if line.startswith("      parade: ")]
        self.assertEqual(len(example), 2, example)
        with tempfile.TemporaryDirectory() as empty:
            status, out, err = self.start(empty).finish()
            text = printed(image_error_texts(self.display.env(), empty, ["image.png"])[0])
        lines = err.decode().splitlines()
        self.assertEqual((status, out, len(lines)), (101, b"", 2), lines)
        self.assertEqual(lines, [example[0].replace('"Couldn\\\'t open image.png"', text), example[1]])

    def test_lost_diagnostic_still_ends_with_101(self):
        with tempfile.TemporaryDirectory() as empty:
            closed = Program(self.display.env(), cwd=empty, stderr=subprocess.DEVNULL,
                             preexec_fn=lambda: os.close(2))
            self.assertEqual(closed.finish(timeout=20)[:2], (101, b""))
            read_end, write_end = os.pipe()
            os.close(read_end)
            gone = Program(self.display.env(), cwd=empty, stderr=write_end)
            os.close(write_end)
            self.assertEqual(gone.finish(timeout=20)[:2], (101, b""))

    def test_each_missing_picture(self):
        # The first missing one fails, with SDL_image's text in the
        # diagnostic and the hint after it; none at all: the first.
        cases = [((missing,), missing) for missing in PICTURES] + [(PICTURES, PICTURES[0])]
        for missing, failing in cases:
            with self.subTest(missing=missing), tempfile.TemporaryDirectory() as folder:
                for name in PICTURES:
                    if name not in missing:
                        os.symlink(os.path.join(ASSETS, name), os.path.join(folder, name))
                status, out, err = self.start(folder).finish()
                library_text = image_error_texts(self.display.env(), folder, [failing])[0]
                self.assertEqual((status, out), (101, b""))
                self.assertIn(failing, library_text)
                first, _, rest = err.decode().partition("\n")
                self.assertRegex(first, failure_line(printed(library_text)))
                self.assertEqual(rest, "parade: set PARADE_BACKTRACE=1 to see where the failure came from "
                                       "(PARADE_BACKTRACE=full for every frame)\n")


if __name__ == "__main__":
    unittest.main()

# SPDX-License-Identifier: Zlib
"""Valgrind memcheck over the real program under Xvfb: a normal run and a
failure run of each kind the real libraries give here. No invalid read or
write, no use of uninitialised memory, no leak but those the suppression
file names (libraries' own, never the program's).
"""

import os
import re
import shutil
import tempfile
import unittest

from tests.e2e.library_text import image_error_texts, printed
from tests.e2e.base import ASSETS, PICTURES, require, ROOT
from tests.e2e.harness import WithDisplay
from tests.e2e.program import Program

SUPPRESSIONS = os.path.join(ROOT, "tests", "valgrind", "display-libs.supp")
ERRORS = 33


def memcheck(display, folder, frames=None, drops=0, suppressions=SUPPRESSIONS):
    """Runs the program under memcheck, stopped after `frames` frames once
    it plays (and `drops` drops of text and of a file onto its window);
    returns (status, stdout, stderr, log text)."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".log") as log:
        wrapper = [
            "valgrind", "--tool=memcheck", f"--error-exitcode={ERRORS}", "--leak-check=full",
            "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect",
            "--track-origins=yes", "--keep-debuginfo=yes", "--num-callers=40",
            f"--suppressions={suppressions}", f"--log-file={log.name}",
        ]
        with Program(display.env(), cwd=folder, wrapper=wrapper, log=log.name) as program:
            if frames is not None:
                # Stopped once it plays, by Escape: under memcheck the last
                # frame and the release take longer than a stop signal's
                # deadline allows.
                program.wait_playing(timeout=240)
                if drops:
                    program.drops(display.env(), drops, 65536, timeout=240)
                program.frames(frames, timeout=240)
                program.keys(display.env(), "Escape", timeout=240)
            status, out, err = program.finish(timeout=300)
        return status, out, err, log.read()


def leak_records(log):
    return [r for r in re.split(r"\n==\d+== \n", log) if "lost in loss record" in r]


def our_frames_in_leaks(log):
    """Leak records whose stack holds a frame of the program's own."""
    ours = re.compile(r": (?:parade::|main \()")
    return [r for r in leak_records(log) if ours.search(r)]


def without_sdls_own(folder):
    """A copy of the suppressions in `folder` without SDL's own state: what
    SDL allocates while the frame loop polls it is handed over to the
    program, and any of it left is the program's leak."""
    with open(SUPPRESSIONS) as f:
        entries = f.read()
    sdl = re.search(r"\{\n   SDL keeps its state\n.*?\n\}\n", entries, re.S)
    assert sdl, "the suppressions name SDL's own state no more"
    path = os.path.join(folder, "without-sdl.supp")
    with open(path, "w") as f:
        f.write(entries[:sdl.start()] + entries[sdl.end():])
    return path


class Memcheck(WithDisplay):
    @classmethod
    def setUpClass(cls):
        require("valgrind")
        super().setUpClass()

    def check(self, folder, expected_status, frames=None, drops=0):
        status, out, err, log = memcheck(self.display, folder, frames, drops)
        self.assertNotEqual(status, ERRORS, log[-6000:])
        self.assertEqual(status, expected_status, err.decode(errors="replace") + log[-3000:])
        self.assertEqual(out, b"")
        self.assertIn("ERROR SUMMARY: 0 errors", log)
        self.assertEqual(our_frames_in_leaks(log), [])
        return err.decode(errors="replace")


class Normal(Memcheck):
    def test_several_frames_then_a_stop(self):
        self.check(ASSETS, 0, frames=20)

    def test_drops_onto_the_window(self):
        """Every string SDL hands over with a drop is given back: no leak
        of SDL's passes through the frame loop's polls."""
        with tempfile.TemporaryDirectory() as folder:
            status, out, err, log = memcheck(self.display, ASSETS, frames=2, drops=3,
                                             suppressions=without_sdls_own(folder))
        self.assertIn(status, (0, ERRORS), err.decode(errors="replace") + log[-3000:])
        self.assertEqual(out, b"")
        # SDL's own leaks count as errors here: any error but a leak fails
        # (a free of what SDL did not hand over among them).
        self.assertNotRegex(log, r"Invalid (free|read|write)|uninitialised|Mismatched free", log[-6000:])
        self.assertEqual([r for r in leak_records(log) if "parade::EventSource::poll" in r], [])


class Failures(Memcheck):
    def test_no_pictures(self):
        with tempfile.TemporaryDirectory() as folder:
            library_text = image_error_texts(self.display.env(), folder, ["image.png"])[0]
            self.assertIn(printed(library_text), self.check(folder, 101))

    def test_each_picture_missing_in_turn(self):
        for missing in PICTURES[1:]:
            with self.subTest(missing=missing), tempfile.TemporaryDirectory() as folder:
                for name in PICTURES:
                    if name != missing:
                        shutil.copy(os.path.join(ASSETS, name), folder)
                library_text = image_error_texts(self.display.env(), folder, [missing])[0]
                self.assertIn(printed(library_text), self.check(folder, 101))

    def test_corrupt_picture(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in PICTURES:
                shutil.copy(os.path.join(ASSETS, name), folder)
            with open(os.path.join(ASSETS, "image_bg.png"), "rb") as f:
                data = f.read()
            with open(os.path.join(folder, "image_bg.png"), "wb") as f:
                f.write(data[: len(data) // 3])
            self.check(folder, 101)


if __name__ == "__main__":
    unittest.main()

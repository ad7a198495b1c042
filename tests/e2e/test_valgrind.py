# SPDX-License-Identifier: Zlib
"""Valgrind memcheck over the real program under Xvfb: a normal run and a
failure run of each kind the real libraries give here. No invalid read or
write, no use of uninitialised memory, no leak but those the suppression
file names (libraries' own, never the program's).
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from tests.e2e.library_text import image_error_texts, printed
from tests.e2e.test_program import ASSETS, BIN, WithDisplay, wait_until_playing

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUPPRESSIONS = os.path.join(ROOT, "tests", "valgrind", "display-libs.supp")
ERRORS = 33
NAMES = ("image.png", "image_marines.png", "image_bg.png")


def memcheck(display, folder, stop_after_window=None):
    """Runs the program under memcheck, stopped `stop_after_window` seconds
    after its first frame; returns (status, stdout, stderr, log text)."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".log") as log:
        command = [
            "valgrind", "--tool=memcheck", f"--error-exitcode={ERRORS}", "--leak-check=full",
            "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect",
            "--track-origins=yes", "--keep-debuginfo=yes", "--num-callers=40",
            f"--suppressions={SUPPRESSIONS}", f"--log-file={log.name}", BIN,
        ]
        proc = subprocess.Popen(command, cwd=folder, env=display.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        if stop_after_window is not None:
            # Stopped once it plays: a stop during start-up would be a
            # different run (and a stuck start-up is ended by the signal).
            wait_until_playing(proc, 240)
            time.sleep(stop_after_window)
            proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=300)
        return proc.returncode, out, err, log.read()


def our_frames_in_leaks(log):
    """Leak records whose stack holds a frame of the program's own."""
    records = re.split(r"\n==\d+== \n", log)
    ours = re.compile(r": (?:parade::|main \()")
    return [r for r in records if "lost in loss record" in r and ours.search(r)]


class Memcheck(WithDisplay):
    def check(self, folder, expected_status, stop_after_window=None):
        status, out, err, log = memcheck(self.display, folder, stop_after_window)
        self.assertNotEqual(status, ERRORS, log[-6000:])
        self.assertEqual(status, expected_status, err.decode(errors="replace") + log[-3000:])
        self.assertEqual(out, b"")
        self.assertIn("ERROR SUMMARY: 0 errors", log)
        self.assertEqual(our_frames_in_leaks(log), [])
        return err.decode(errors="replace")


class Normal(Memcheck):
    def test_several_frames_then_a_stop(self):
        self.check(ASSETS, 0, stop_after_window=3)


class Failures(Memcheck):
    def test_no_pictures(self):
        with tempfile.TemporaryDirectory() as folder:
            library_text = image_error_texts(self.display.env(), folder, ["image.png"])[0]
            self.assertIn(printed(library_text), self.check(folder, 101))

    def test_each_picture_missing_in_turn(self):
        for missing in NAMES[1:]:
            with self.subTest(missing=missing), tempfile.TemporaryDirectory() as folder:
                for name in NAMES:
                    if name != missing:
                        shutil.copy(os.path.join(ASSETS, name), folder)
                library_text = image_error_texts(self.display.env(), folder, [missing])[0]
                self.assertIn(printed(library_text), self.check(folder, 101))

    def test_corrupt_picture(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in NAMES:
                shutil.copy(os.path.join(ASSETS, name), folder)
            with open(os.path.join(ASSETS, "image_bg.png"), "rb") as f:
                data = f.read()
            with open(os.path.join(folder, "image_bg.png"), "wb") as f:
                f.write(data[: len(data) // 3])
            self.check(folder, 101)


if __name__ == "__main__":
    unittest.main()

# SPDX-License-Identifier: Zlib
"""Hostile pictures: each case of the table is put in place of each of the
three pictures in turn. The program either plays (a readable picture,
clipped or tiny), or ends with status 101 and SDL_image's own text in the
diagnostic, or refuses a picture whose header declares more than a texture
can hold before anything decodes it (status 101 and the program's own
text); never a crash, a hang or a leak (the sanitizer build runs this too).
"""

import os
import random
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib
from concurrent.futures import ThreadPoolExecutor

from tests.e2e.library_text import failure_line, image_error_texts, printed
from tests.e2e.base import ASSETS, PICTURES, require
from tests.e2e.displays import Display
from tests.e2e.program import Program

PLAYS, FAILS, REFUSED = "plays", "fails", "refused"


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, rows, colour_type=2, depth=8, palette=None):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    body = png_chunk(b"IHDR", ihdr)
    if palette is not None:
        body += png_chunk(b"PLTE", palette)
    body += png_chunk(b"IDAT", zlib.compress(b"".join(b"\0" + r for r in rows)))
    return b"\x89PNG\r\n\x1a\n" + body + png_chunk(b"IEND", b"")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def convert(args, path):
    subprocess.run(["convert", *args, path], check=True)


def good_picture():
    with open(os.path.join(ASSETS, "image.png"), "rb") as f:
        return f.read()


def bad_checksum(path):
    bad = bytearray(good_picture())
    bad[29] ^= 0xFF  # the IHDR chunk's CRC
    write(path, bytes(bad))


def jpeg_saying(width, height):
    def make(path):
        convert(["-size", "16x16", "xc:red"], "jpeg:" + path)
        with open(path, "rb") as f:
            jpeg = bytearray(f.read())
        sof = jpeg.index(b"\xff\xc0")
        jpeg[sof + 5:sof + 9] = struct.pack(">HH", height, width)
        write(path, bytes(jpeg))
    return make


# Each case: how the program must end, and what puts the picture at a path.
CASES = {
    "empty file": (FAILS, lambda path: write(path, b"")),
    "truncated PNG": (FAILS, lambda path: write(path, good_picture()[: len(good_picture()) // 2])),
    "PNG with a bad checksum": (FAILS, bad_checksum),
    "random bytes": (FAILS, lambda path: write(path, random.Random(7).randbytes(4096))),
    "text file": (FAILS, lambda path: write(path, b"this is not a picture\n" * 20)),
    "folder": (FAILS, os.mkdir),
    "dangling symbolic link": (FAILS, lambda path: os.symlink(path + ".nowhere", path)),
    "8192 by 8192": (PLAYS, lambda path: write(path, png(8192, 8192, [bytes([40, 90, 200]) * 8192] * 8192))),
    "1 by 1": (PLAYS, lambda path: write(path, png(1, 1, [b"\xff\x00\x00"]))),
    # A JPEG, named .png.
    "JPEG under the PNG name": (PLAYS, lambda path: convert(["-size", "100x100", "gradient:red-blue"],
                                                             "jpeg:" + path)),
    "palette PNG": (PLAYS, lambda path: write(path, png(92, 92, [bytes(i % 4 for i in range(92))] * 92,
                                                        colour_type=3,
                                                        palette=b"\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff"))),
    "16-bit PNG": (PLAYS, lambda path: write(path, png(92, 92, [b"\x12\x34\x56\x78\x9a\xbc" * 92] * 92, depth=16))),
    # A few real rows: the decoder would take the rest on trust.
    "PNG saying 30000 by 30000": (REFUSED, lambda path: write(path, png(30000, 30000, [bytes(30000 * 3)] * 4))),
    "JPEG saying 30000 by 30000": (REFUSED, jpeg_saying(30000, 30000)),
}

# The program's own refusal of a picture too large for any texture (the
# limit is the renderer's).
REFUSAL = (r"^parade: thread 'main' stopped on a failure: 'a step gave an error value: \"{name} is {size} "
           r"pixels, more than a texture can hold \(at most (\d+ by \d+ pixels and )?2 GiB\)\"', "
           r"src/diagnostic/fatal\.cpp:\d+:\d+$")


def run_case(case, name):
    """(outcome, status, stderr, SDL_image's text for the picture) of the
    program with `case` as `name`, on a display of its own: a search for its
    window walks the display's whole tree, and another program's window
    that goes meanwhile ends the search with an X error."""
    with Display() as display, tempfile.TemporaryDirectory() as folder:
        for other in PICTURES:
            if other != name:
                shutil.copy(os.path.join(ASSETS, other), folder)
        CASES[case][1](os.path.join(folder, name))
        # What the decoder makes of a refused picture is not asked: it
        # would take its size on trust.
        library_text = "" if CASES[case][0] == REFUSED else image_error_texts(display.env(), folder, [name])[0]
        with Program(display.env(), cwd=folder) as program:
            outcome = PLAYS if program.plays() else FAILS
            # Ended by Escape, the normal way however long its frames and
            # its release take (a huge picture under the sanitizers on two
            # cores outlasts a stop signal's deadline).
            if outcome == PLAYS:
                program.keys(display.env(), "Escape")
            status, _, err = program.finish(timeout=60)
        return outcome, status, err, library_text


class HostilePictures(unittest.TestCase):
    def test_table(self):
        require("convert", "xdotool")
        jobs = [(case, name) for case in CASES for name in PICTURES]
        with ThreadPoolExecutor(max_workers=6) as pool:
            results = list(pool.map(lambda job: run_case(*job), jobs))
        for (case, name), (outcome, status, err, library_text) in zip(jobs, results):
            with self.subTest(case=case, picture=name):
                text = err.decode(errors="replace")
                expected = CASES[case][0]
                self.assertEqual(outcome, PLAYS if expected == PLAYS else FAILS, text)
                if outcome == PLAYS:
                    self.assertEqual((status, text), (0, ""))
                else:
                    self.assertEqual(status, 101, text)
                    # The libraries may write lines of their own (libpng
                    # reports a damaged file before SDL_image turns it into
                    # an error text): the program's lines are those it
                    # begins with its name.
                    ours = [line for line in text.splitlines() if line.startswith("parade: ")]
                    self.assertEqual(len(ours), 2, text)
                    if expected == REFUSED:
                        self.assertRegex(ours[0], REFUSAL.format(name=re.escape(name), size="30000 by 30000"))
                        continue
                    self.assertNotEqual(library_text, "", "SDL_image loads what the program refused")
                    self.assertRegex(ours[0], failure_line(printed(library_text)))

    def test_sides_whose_pixels_pass_2_to_the_64_bytes(self):
        """2^31 by 2^31 pixels are 2^64 bytes, which a product of the sides
        wraps to 0: refused all the same, where the renderer (the software
        one) names no limit of its own that would refuse it first."""
        ihdr = struct.pack(">IIBBBBB", 1 << 31, 1 << 31, 8, 2, 0, 0, 0)
        header = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(bytes(16)))
        with Display() as display, tempfile.TemporaryDirectory() as folder:
            for name in PICTURES:
                shutil.copy(os.path.join(ASSETS, name), folder)
            write(os.path.join(folder, "image_bg.png"), header + png_chunk(b"IEND", b""))
            with Program(display.env(SDL_RENDER_DRIVER="software"), cwd=folder) as program:
                status, out, err = program.finish(timeout=30)
        text = err.decode(errors="replace")
        self.assertEqual((status, out), (101, b""), text)
        ours = [line for line in text.splitlines() if line.startswith("parade: ")]
        self.assertEqual(len(ours), 2, text)
        self.assertRegex(ours[0], REFUSAL.format(name="image_bg\\.png", size="2147483648 by 2147483648"))


if __name__ == "__main__":
    unittest.main()

# SPDX-License-Identifier: Zlib
"""The Debian package: built with CPack, unpacked into a scratch root with
dpkg -x, and the installed program started from its desktop entry's Path=
under Xvfb."""

import configparser
import glob
import os
import signal
import subprocess
import tempfile
import time
import unittest

from tests.e2e.test_program import Display, raw

BUILD = os.path.abspath(os.environ.get("PARADE_BUILD_DIR", "build"))


class Package(unittest.TestCase):
    def test_installs_and_launches_from_its_desktop_entry(self):
        with tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as root:
            subprocess.run(["cpack", "-G", "DEB", "-B", out], cwd=BUILD, check=True, capture_output=True)
            (deb,) = glob.glob(os.path.join(out, "*.deb"))
            depends = raw(["dpkg-deb", "-f", deb, "Depends"]).decode()
            self.assertIn("libsdl2-2.0-0", depends)
            self.assertIn("libsdl2-image-2.0-0", depends)
            self.assertNotIn("-dev", depends)
            subprocess.run(["dpkg", "-x", deb, root], check=True)
            for path in ("usr/bin/parade", "usr/share/parade/image.png", "usr/share/parade/image_marines.png",
                         "usr/share/parade/image_bg.png", "usr/share/pixmaps/parade.png",
                         "usr/share/man/man6/parade.6", "usr/share/applications/parade.desktop"):
                self.assertTrue(os.path.exists(os.path.join(root, path)), path)
            entry = configparser.ConfigParser(interpolation=None)
            entry.read(os.path.join(root, "usr/share/applications/parade.desktop"))
            desktop = entry["Desktop Entry"]
            self.assertEqual(desktop["Exec"], "parade")
            self.assertEqual(desktop["Path"], "/usr/share/parade")
            with open(os.path.join(root, "usr/share/man/man6/parade.6")) as f:
                man = f.read()
            for word in (".TH PARADE 6", "PARADE_BACKTRACE", "101", "Escape", "image_bg.png", "/usr/share/parade"):
                self.assertIn(word, man)

            display = Display()
            try:
                proc = subprocess.Popen([os.path.join(root, "usr/bin", desktop["Exec"])],
                                        cwd=root + desktop["Path"], env=display.env(),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                raw(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^SDL2$"], display.env())
                time.sleep(0.5)
                self.assertIsNone(proc.poll())
                proc.send_signal(signal.SIGTERM)
                out_bytes, err_bytes = proc.communicate(timeout=20)
                self.assertEqual((proc.returncode, out_bytes, err_bytes), (0, b"", b""))
            finally:
                display.close()


if __name__ == "__main__":
    unittest.main()

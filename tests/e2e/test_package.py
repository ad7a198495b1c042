# SPDX-License-Identifier: Zlib
"""The Debian package: built with CPack, checked by the validators
(lintian, desktop-file-validate, appstreamcli, mandoc), unpacked into a
scratch root with dpkg -x, and the installed program started from its
desktop entry under Xvfb. (tools/test-package.sh installs it for real on
a clean system.)"""

import configparser
import email.utils
import glob
import gzip
import io
import os
import re
import subprocess
import tarfile
import tempfile
import unittest

from tests.e2e.base import DESKTOP_ID as ID
from tests.e2e.base import ROOT, USER_PATH, raw, require
from tests.e2e.displays import Display
from tests.e2e.program import Program

BUILD = os.path.abspath(os.environ.get("PARADE_BUILD_DIR", os.path.join(ROOT, "build")))
FILES = ("usr/games/parade", "usr/share/games/parade/image.png", "usr/share/games/parade/image_marines.png",
         "usr/share/games/parade/image_bg.png", f"usr/share/applications/{ID}.desktop",
         f"usr/share/metainfo/{ID}.metainfo.xml", "usr/share/man/man6/parade.6.gz",
         "usr/share/doc/parade/copyright", "usr/share/doc/parade/changelog.gz",
         *(f"usr/share/icons/hicolor/{n}x{n}/apps/{ID}.png" for n in (48, 64, 128, 256)))


def build_package(out, env=None):
    """The package and its debug package, built from BUILD into `out`."""
    subprocess.run(["cpack", "-G", "DEB", "-B", out], cwd=BUILD, check=True, capture_output=True, env=env)
    (deb,) = glob.glob(os.path.join(out, "parade_*.deb"))
    (ddeb,) = glob.glob(os.path.join(out, "parade-dbgsym_*.ddeb"))
    return deb, ddeb


def run(command, env=None):
    """(status, everything the command said)."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    return done.returncode, done.stdout.decode(errors="replace")


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require("cpack", "lintian", "desktop-file-validate", "appstreamcli", "mandoc")
        cls.out = tempfile.TemporaryDirectory()
        cls.root = tempfile.TemporaryDirectory()
        cls.deb, cls.ddeb = build_package(cls.out.name)
        subprocess.run(["dpkg", "-x", cls.deb, cls.root.name], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.out.cleanup()
        cls.root.cleanup()

    def path(self, relative):
        return os.path.join(self.root.name, relative)

    def test_layout_and_control_fields(self):
        for relative in FILES:
            self.assertTrue(os.path.isfile(self.path(relative)), relative)
        depends = raw(["dpkg-deb", "-f", self.deb, "Depends"]).decode()
        for needed in ("libsdl2-2.0-0", "libsdl2-image-2.0-0", "libgl1", "libegl1", "libc6 (>="):
            self.assertIn(needed, depends)
        self.assertNotIn("-dev", depends)
        self.assertEqual(raw(["dpkg-deb", "-f", self.deb, "Section"]).decode().strip(), "games")
        self.assertNotIn(b"not stripped", raw(["file", self.path("usr/games/parade")]))
        with gzip.open(self.path("usr/share/man/man6/parade.6.gz"), "rt") as f:
            man = f.read()
        version = raw(["dpkg-deb", "-f", self.deb, "Version"]).decode().strip()
        for word in (".TH PARADE 6", f"parade {version}", "PARADE_BACKTRACE", "101", "Escape", "image_bg.png",
                     "/usr/share/games/parade"):
            self.assertIn(word, man)
        with open(self.path(f"usr/share/metainfo/{ID}.metainfo.xml")) as f:
            self.assertIn(f'<release version="{version}"', f.read())

    def test_hardened_as_debian_builds(self):
        """What hardening-check asks of a program: position independent,
        stack protected, fortified (but in the sanitizer build), read-only
        relocations, immediate binding."""
        program = self.path("usr/games/parade")
        self.assertIn(b"Position-Independent Executable", raw(["readelf", "-h", program]))
        imports = raw(["readelf", "-W", "--dyn-syms", program]).decode()
        self.assertIn("__stack_chk_fail", imports)
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            sanitized = "PARADE_SANITIZE:BOOL=ON" in f.read()
        if not sanitized:
            self.assertRegex(imports, r"__\w+_chk@")
        self.assertIn(b"GNU_RELRO", raw(["readelf", "-W", "-l", program]))
        self.assertRegex(raw(["readelf", "-W", "-d", program]).decode(), r"FLAGS\)\s+BIND_NOW")
        # What hardening-check cannot see: the compile flags, as the debug
        # information's producer strings keep them, in every unit of the
        # program's own (C++23; the sanitizer build also links runtime units
        # of GCC's, built otherwise); and the debug information compressed.
        with tempfile.TemporaryDirectory() as debug:
            subprocess.run(["dpkg", "-x", self.ddeb, debug], check=True)
            (info,) = glob.glob(os.path.join(debug, "usr/lib/debug/.build-id/*/*.debug"))
            sections = raw(["readelf", "-S", "-W", info]).decode()
            self.assertRegex(sections, r"\.debug_info\s+PROGBITS\s+\S+\s+\S+\s+\S+\s+\S+\s+C")
            producers = [line for line in raw(["readelf", "--debug-dump=info", info]).decode(errors="replace")
                         .splitlines() if "DW_AT_producer" in line and "-std=c++23" in line]
        self.assertTrue(producers)
        wanted = ["-fstack-protector-strong", "-fstack-clash-protection"]
        if os.uname().machine in ("x86_64", "i686"):
            wanted.append("-fcf-protection")
        for producer in producers:
            for flag in wanted:
                self.assertIn(flag, producer)

    def test_members_carry_the_source_date(self):
        """The caller's SOURCE_DATE_EPOCH where one is given; otherwise the
        project's own: the last commit's date (outside a git checkout, the
        changelog's newest entry's), never the time of the build."""
        def member_times(epoch):
            env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
            if epoch is not None:
                env["SOURCE_DATE_EPOCH"] = str(epoch)
            with tempfile.TemporaryDirectory() as out:
                deb, ddeb = build_package(out, env)
                times = set()
                for package in (deb, ddeb):
                    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], check=True,
                                          capture_output=True).stdout
                    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                        times |= {member.mtime for member in tar.getmembers()}
                return times
        self.assertEqual(member_times(1700000000), {1700000000})
        with open(os.path.join(BUILD, "cpack-project.cmake")) as f:
            own = int(re.search(r'SOURCE_DATE_EPOCH\} "(\d+)"', f.read()).group(1))
        head = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=ROOT, capture_output=True, text=True)
        if head.returncode == 0:
            self.assertEqual(own, int(head.stdout))
        else:
            with open(os.path.join(ROOT, "CHANGELOG")) as f:
                trailer = next(line for line in f if line.startswith(" -- "))
            self.assertEqual(own, int(email.utils.parsedate_to_datetime(trailer.split("  ")[-1]).timestamp()))
        self.assertEqual(member_times(None), {own})

    def test_validators_report_nothing(self):
        # Both packages, by the lintian of the release the suite runs on.
        for package in (self.deb, self.ddeb):
            # lintian leaves files of its own in the temporary folder: one
            # of the test's, gone with it.
            with tempfile.TemporaryDirectory(prefix="parade-lintian-") as scratch:
                lintian = run(["lintian", "--pedantic", "--suppress-tags", "binary-has-unneeded-section", package],
                              env=dict(os.environ, TMPDIR=scratch))
            # lintian warns about being run as root, which CI is: not a
            # finding; nor AppStream 1.x's warning that no homepage is
            # named, which lintian reports as a failed validation (below,
            # the validation's only warning must be that one).
            findings = [line for line in lintian[1].splitlines() if "root privileges" not in line and
                        not line.startswith("W: parade: appstream-metadata-validation-failed ")]
            self.assertEqual(findings, [], lintian[1])
        self.assertEqual(run(["desktop-file-validate", self.path(f"usr/share/applications/{ID}.desktop")]), (0, ""))
        status, said = run(["appstreamcli", "validate", "--pedantic", "--no-net", "--no-color",
                            self.path(f"usr/share/metainfo/{ID}.metainfo.xml")])
        # AppStream 1.0 and later warn that no homepage is named: the
        # project has no public address (README), and that warning fails
        # the validation there; any other finding fails the test.
        findings = [line for line in said.splitlines()
                    if re.match(r"[EWP]: ", line) and not line.endswith(": url-homepage-missing")]
        self.assertEqual(findings, [], said)
        if "url-homepage-missing" not in said:
            self.assertEqual(status, 0, said)
        self.assertEqual(run(["mandoc", "-T", "lint", self.path("usr/share/man/man6/parade.6.gz")]), (0, ""))
        with tempfile.TemporaryDirectory() as composed:
            status, said = run(["appstreamcli", "compose", "--no-net", "--no-color", f"--result-root={composed}",
                                f"--data-dir={composed}/data", f"--icons-dir={composed}/icons", "--origin=parade",
                                self.root.name])
            self.assertEqual(status, 0, said)
            with gzip.open(os.path.join(composed, "data", "parade.xml.gz"), "rt") as f:
                catalog = f.read()
            self.assertEqual(len(re.findall(r"<component[ >]", catalog)), 1, catalog)
            self.assertIn(f"<id>{ID}</id>", catalog)
            # Under the tag the release's AppStream reads.
            self.assertIn("The Parade developers", catalog)
            # Newer AppStream writes its icons as JPEG XL, older as PNG.
            for n in (48, 64, 128):
                icons = glob.glob(os.path.join(composed, "icons", f"{n}x{n}", f"{ID}.*"))
                self.assertEqual([os.path.splitext(i)[1] in (".png", ".jxl") for i in icons], [True], n)

    def test_launches_from_its_desktop_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(self.path(f"usr/share/applications/{ID}.desktop"))
        desktop = entry["Desktop Entry"]
        # The installed path itself: a launcher's PATH need not hold
        # /usr/games (a systemd user manager's default does not).
        self.assertEqual(desktop["Exec"], "/usr/games/parade")
        self.assertEqual(desktop["Path"], "/usr/share/games/parade")
        # The user's PATH, with the scratch root standing for /.
        path = ":".join(self.root.name + d for d in USER_PATH.split(":"))
        with Display() as display:
            program = self.root.name + desktop["Exec"]
            self.assertTrue(os.access(program, os.X_OK), program)
            with Program(display.env(PATH=path), cwd=self.root.name + desktop["Path"], command=[program]) as started:
                self.assertEqual(started.play_and_stop(), (0, b"", b""))

if __name__ == "__main__":
    unittest.main()

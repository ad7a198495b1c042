# SPDX-License-Identifier: Zlib
"""The Debian package on a clean system, as a new user meets it: a fresh
copy of a minimal Debian chroot (mmdebstrap --variant=minbase, made once
and kept pristine), `apt-get install ./parade_*.deb` there, the program
started as a desktop starts it (the entry's Exec= on the user's PATH, in
its Path=, on a display), ended with SIGTERM; its backtrace without and
with parade-dbgsym; then a purge that leaves nothing of it behind. Needs
root; run by tools/test-package.sh."""

import configparser
import fcntl
import glob
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

from tests.e2e.base import DESKTOP_ID, ROOT, USER_PATH
from tests.e2e.displays import Display
from tests.e2e.program import Program

PACKAGES = os.environ.get("PARADE_PACKAGES", os.path.join(ROOT, "build-release"))
RELEASE = os.environ.get("PARADE_RELEASE", "bookworm")
CHROOTS = os.environ.get("PARADE_CHROOTS", "/var/cache/parade/chroots")


def chroot_tools(*words):
    """One of tools/debian-chroot.sh's functions."""
    subprocess.run(["bash", "-c", f"source {shlex.quote(ROOT)}/tools/debian-chroot.sh && {shlex.join(words)}"],
                   check=True)


class CleanSystem(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        pristine = os.path.join(CHROOTS, f"{RELEASE}-pristine")
        chroot_tools("make_chroot", RELEASE, pristine)
        cls.work = tempfile.mkdtemp(prefix="parade-clean-", dir=CHROOTS)
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.dir = os.path.join(cls.work, "root")
        subprocess.run(["cp", "-a", pristine, cls.dir], check=True)
        cls.lock = open(cls.dir + ".lock", "w")
        cls.addClassCleanup(cls.lock.close)
        fcntl.flock(cls.lock, fcntl.LOCK_EX)
        cls.display = Display()
        cls.addClassCleanup(cls.display.close)
        chroot_tools("mount_chroot", cls.dir, "x11")
        cls.addClassCleanup(chroot_tools, "unmount_chroot", cls.dir)
        (cls.deb,) = glob.glob(os.path.join(PACKAGES, "parade_*.deb"))
        (cls.ddeb,) = glob.glob(os.path.join(PACKAGES, "parade-dbgsym_*.ddeb"))
        for package in (cls.deb, cls.ddeb):
            shutil.copy(package, os.path.join(cls.dir, "tmp"))

    def inside(self, *command, env=None, **kwargs):
        base = {"HOME": "/root", "PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8",
                "DEBIAN_FRONTEND": "noninteractive"}
        return ["chroot", self.dir, "/usr/bin/env", "-i", *[f"{k}={v}" for k, v in {**base, **(env or {})}.items()],
                *command]

    def run_inside(self, *command, env=None):
        return subprocess.run(self.inside(*command, env=env), capture_output=True, text=True)

    def session(self, **extra):
        """A desktop session's environment for the program inside."""
        return {"PATH": USER_PATH, "DISPLAY": self.display.name, "XDG_RUNTIME_DIR": "/tmp/runtime", **extra}

    def start_from_entry(self, folder=None, **extra):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(os.path.join(self.dir, f"usr/share/applications/{DESKTOP_ID}.desktop"))
        desktop = entry["Desktop Entry"]
        command = f"cd {folder or desktop['Path']} && exec {desktop['Exec']}"
        # The chroot, env and the shell exec in turn: the process is the
        # program's once it plays.
        program = Program(None, cwd=None, command=self.inside("/bin/sh", "-c", command, env=self.session(**extra)))
        self.addCleanup(program.close)
        return program

    def test_installs_plays_from_its_entry_and_purges_without_a_trace(self):
        os.makedirs(os.path.join(self.dir, "tmp/runtime"), mode=0o700, exist_ok=True)
        installed = self.run_inside("/bin/sh", "-c", "apt-get update -qq && apt-get install -y -qq "
                                    f"/tmp/{os.path.basename(self.deb)}")
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        files = self.run_inside("dpkg", "-L", "parade").stdout.split()
        self.assertIn("/usr/games/parade", files)

        # Plays from the desktop entry, ends on SIGTERM with nothing written.
        self.assertEqual(self.start_from_entry().play_and_stop(), (0, b"", b""))

        # A failure's backtrace: without the debug package it names what it
        # can; with it, files and lines too. The failure is the same.
        def backtrace():
            status, out, err = self.start_from_entry(folder="/tmp", PARADE_BACKTRACE="1").finish(timeout=30)
            self.assertEqual((status, out), (101, b""))
            lines = err.decode(errors="replace").splitlines()
            self.assertTrue(lines[0].startswith("parade: thread 'main' stopped on a failure: "), lines)
            return "\n".join(lines[1:])
        self.assertNotIn("src/media/media_resources.cpp:", backtrace())
        installed = self.run_inside("dpkg", "-i", f"/tmp/{os.path.basename(self.ddeb)}")
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        self.assertIn("src/media/media_resources.cpp:", backtrace())

        purged = self.run_inside("apt-get", "purge", "-y", "-qq", "parade-dbgsym", "parade")
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        left = [f for f in files if os.path.isfile(os.path.join(self.dir, f.lstrip("/")))]
        self.assertEqual(left, [])
        for folder in ("usr/share/games/parade", "usr/share/doc/parade"):
            self.assertFalse(os.path.exists(os.path.join(self.dir, folder)), folder)
        self.assertEqual(self.run_inside("dpkg-query", "-W", "parade").returncode, 1)


if __name__ == "__main__":
    unittest.main()

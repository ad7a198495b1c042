# SPDX-License-Identifier: Zlib
"""The release tool and its check, in a scratch clone: one tarball per
released version, ever, and the same bytes each time it is made."""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from tests.e2e.base import require, ROOT

TOOLS = ("release.sh", "check-releases.sh", "changelog.sh")


class ReleaseTool(unittest.TestCase):
    def setUp(self):
        require("git")
        if not os.path.isdir(os.path.join(ROOT, ".git")):
            self.skipTest("not a git checkout: no commit to make a release of")
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        self.repo = os.path.join(self.scratch.name, "repo")
        subprocess.run(["git", "clone", "--quiet", "--no-local", ROOT, self.repo], check=True)
        self.git("config", "user.email", "tests@localhost")
        self.git("config", "user.name", "tests")
        # The tools under test are this checkout's, committed or not, and
        # what it leaves out of tarballs.
        for tool in TOOLS:
            shutil.copy(os.path.join(ROOT, "tools", tool), os.path.join(self.repo, "tools", tool))
        shutil.copy(os.path.join(ROOT, ".gitattributes"), os.path.join(self.repo, ".gitattributes"))
        self.git("add", "tools", ".gitattributes")

    def git(self, *args):
        return subprocess.run(["git", "-C", self.repo, *args], check=True, capture_output=True,
                              text=True).stdout.strip()

    def commit(self, version, distribution, cmake_version=None):
        """A commit whose CMake version (or `cmake_version`) and newest
        CHANGELOG entry are `version`, marked `distribution`."""
        for name, pattern, replacement in (
                ("CMakeLists.txt", r"(?m)^project\(parade VERSION [0-9.]+ ",
                 f"project(parade VERSION {cmake_version or version} "),
                ("CHANGELOG", r"\Aparade \([^)]*\) [^;]*;", f"parade ({version}) {distribution};")):
            path = os.path.join(self.repo, name)
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(re.sub(pattern, replacement, text, count=1))
        self.git("commit", "--quiet", "--allow-empty", "-am", f"{version} {distribution}")

    def run_tool(self, tool, *args):
        done = subprocess.run([os.path.join(self.repo, "tools", tool), *args], cwd=self.scratch.name,
                              capture_output=True, text=True)
        return done.returncode, done.stderr

    def release(self, what, out):
        """The tarball's bytes, or the tool's refusal (status, its text)."""
        status, said = self.run_tool("release.sh", what, out)
        if status != 0:
            return status, said
        (name,) = [n for n in os.listdir(os.path.join(self.scratch.name, out)) if n.endswith(".tar.gz")]
        with open(os.path.join(self.scratch.name, out, name), "rb") as f:
            return f.read()

    def test_one_tree_per_released_version(self):
        self.commit("9.0.0", "UNRELEASED")
        status, said = self.release("HEAD", "unreleased")
        self.assertEqual(status, 1)
        self.assertIn("9.0.0 is not released: its CHANGELOG entry says UNRELEASED", said)
        self.assertEqual(self.run_tool("check-releases.sh")[0], 0)

        # The version CMake builds must be the one the CHANGELOG releases.
        self.commit("9.0.0", "unstable", cmake_version="9.0.1")
        refused = self.release("HEAD", "two-versions")
        self.assertNotIsInstance(refused, bytes, "a tarball was made")
        status, said = refused
        self.assertEqual(status, 1)
        self.assertIn("the CMake project version (9.0.1) and the newest CHANGELOG entry (9.0.0) differ", said)

        self.commit("9.0.0", "unstable")
        status, said = self.run_tool("check-releases.sh")
        self.assertEqual(status, 1)
        self.assertIn("9.0.0 is marked released but not recorded", said)
        first = self.release("HEAD", "first")
        self.assertIsInstance(first, bytes)
        # A relative output folder is taken from where the tool is called.
        self.assertTrue(os.path.isfile(os.path.join(self.scratch.name, "first", "parade-9.0.0.tar.gz.sha256")))
        # Made again before the record is committed: the same bytes, one record.
        self.assertEqual(self.release("HEAD", "again"), first)
        with open(os.path.join(self.repo, "RELEASES")) as f:
            records = [line.split() for line in f if line.startswith("9.0.0 ")]
        self.assertEqual(records, [["9.0.0", hashlib.sha256(first).hexdigest()]])
        # The record goes into the release commit itself, which the
        # tarball's bytes do not see.
        self.git("add", "RELEASES")
        self.git("commit", "--quiet", "--amend", "--no-edit")
        released = self.git("rev-parse", "HEAD")
        self.assertEqual(self.release("HEAD", "recorded"), first)
        self.assertEqual(self.run_tool("check-releases.sh")[0], 0)
        # A recorded version is not in the making again.
        self.commit("9.0.0", "UNRELEASED")
        status, said = self.run_tool("check-releases.sh")
        self.assertEqual(status, 1)
        self.assertIn("9.0.0 is released; the work after it needs a new version", said)
        self.git("reset", "--quiet", "--hard", "HEAD~1")
        # The record's versions rise, line by line.
        with open(os.path.join(self.repo, "RELEASES"), "a") as f:
            f.write(f"8.0.0 {records[0][1]}\n")
        status, said = self.run_tool("check-releases.sh")
        self.assertEqual(status, 1)
        self.assertIn("RELEASES: 8.0.0 comes after 9.0.0", said)
        self.git("checkout", "--quiet", "RELEASES")
        # By its version, from the release commit, whatever HEAD is.
        self.assertEqual(self.release("9.0.0", "by-version"), first)

        # Work after the release under the same version: on its branch, on
        # a branch of its own, and in a clone of that branch alone, shallow
        # too, which have the record all the same.
        self.git("branch", "side", released)
        with open(os.path.join(self.repo, "README.md"), "a") as f:
            f.write("\nmore\n")
        self.git("commit", "--quiet", "-am", "more work")
        self.git("checkout", "--quiet", "side")
        with open(os.path.join(self.repo, "README.md"), "a") as f:
            f.write("\nother\n")
        self.git("commit", "--quiet", "-am", "other work")
        for clone in ("single-branch", "shallow"):
            subprocess.run(["git", "clone", "--quiet", "--single-branch", "--branch", "side",
                            *(["--depth", "1"] if clone == "shallow" else []), f"file://{self.repo}",
                            os.path.join(self.scratch.name, clone)], check=True)
        self.git("checkout", "--quiet", "-")
        for where in ("repo", "single-branch", "shallow"):
            with self.subTest(where=where):
                done = subprocess.run([os.path.join(self.scratch.name, where, "tools", "release.sh"), "HEAD",
                                       f"later-{where}"], cwd=self.scratch.name, capture_output=True, text=True)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("9.0.0 is recorded with tarball", done.stderr)
                self.assertIn("another tree (move to a new version)", done.stderr)
                self.assertFalse(os.listdir(os.path.join(self.scratch.name, f"later-{where}")))
        status, said = self.run_tool("check-releases.sh")
        self.assertEqual(status, 1)
        self.assertIn("the work after it needs a new, UNRELEASED version", said)
        self.commit("9.1.0", "UNRELEASED")
        self.assertEqual(self.run_tool("check-releases.sh")[0], 0)

        # The version in the making as a snapshot, named as Debian names
        # one; nothing recorded.
        snapshot = os.path.join(self.scratch.name, "snapshot")
        status, said = self.run_tool("release.sh", "--snapshot", "HEAD", snapshot)
        self.assertEqual(status, 0, said)
        stamp = self.git("log", "-1", "--date=format-local:%Y%m%d", "--format=%cd")
        short = self.git("rev-parse", "--short=7", "HEAD")
        self.assertEqual(sorted(os.listdir(snapshot)), [f"parade-9.1.0~git{stamp}.{short}.tar.gz",
                                                         f"parade-9.1.0~git{stamp}.{short}.tar.gz.sha256"])
        self.assertEqual(self.git("status", "--porcelain"), "")
        status, said = self.run_tool("release.sh", "--snapshot", released, snapshot)
        self.assertEqual(status, 1)
        self.assertIn("9.0.0 is released: its tarball is tools/release.sh 9.0.0", said)

        # A record the tarball no longer matches.
        with open(os.path.join(self.repo, "RELEASES")) as f:
            text = f.read()
        with open(os.path.join(self.repo, "RELEASES"), "w") as f:
            f.write(text.replace(records[0][1], "0" * 64))
        status, said = self.release("9.0.0", "tampered")
        self.assertEqual(status, 1)
        self.assertIn("not the recorded " + "0" * 64, said)


if __name__ == "__main__":
    unittest.main()

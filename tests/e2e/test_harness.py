# SPDX-License-Identifier: Zlib
"""The harness's own promise, on which every window test stands: what a
program leaves running after it has ended is killed and fails the test,
however far it went from the program (its own session, its parent gone);
a program that leaves nothing passes."""

import time
import unittest

from tests.e2e.harness import Program, marked


class Leftovers(unittest.TestCase):
    def test_what_is_left_running_fails_and_is_killed(self):
        # A child in a session of its own, its parent gone as soon as it
        # runs: what a bus launcher does.
        program = Program(None, command=["sh", "-c", 'setsid sleep 60 & '
                                         'while [ "$(cat /proc/$!/comm)" != sleep ]; do :; done; exit 0'])
        with self.assertRaisesRegex(AssertionError, r"^the program left these running \(pid, name\), now "
                                                    r"killed: \d+ sleep$"):
            program.finish()
        deadline = time.monotonic() + 10
        while marked(program.mark) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(marked(program.mark), [])

    def test_nothing_left_passes(self):
        program = Program(None, command=["sh", "-c", "sleep 0 & wait; echo done"])
        self.assertEqual(program.finish(), (0, b"done\n", b""))


if __name__ == "__main__":
    unittest.main()

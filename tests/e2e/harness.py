# SPDX-License-Identifier: Zlib
"""The one harness of the end-to-end tests and the benchmarks, in modules
by layer, each using only those above it:

- `base`: the project's places and names (the repository root, the
  program, the pictures, the desktop id, a user's PATH), `require` (a
  missing tool said in one line), and `wait_until`, the one wait for a
  condition.
- `proc`: the readers of /proc. Whether the program plays is read from
  there, never from the display: it plays when it is blocked in the 100 ms
  pause that follows each present (a screenshot taken while start-up still
  talks to the X server can stall both). How that pause looks from outside
  (the system call, where its request is, the request's bytes) is learnt
  from the compiled helper, which makes the same call, so that nothing
  here knows one processor's numbers.
- `x_files`: the X servers' files in /tmp, and display numbers.
- `displays`: `Display`, a private desktop session (an Xvfb server on a
  free display number with a runtime folder and a session bus of its
  own); a display number nobody serves; a slow link to a display.
- `program`: `Program`, the real program started once; waits until it
  plays, stops it, and collects its status, standard output and standard
  error; a process it leaves behind fails the test, named. Its time limits
  run on its own clock: the time it, and the processes serving its
  display, waited for a processor is not counted, as a busy machine is
  slow, not stuck.
- here: the fixtures of the window tests.
"""

import unittest

from tests.e2e.base import ASSETS, require
from tests.e2e.displays import Display
from tests.e2e.program import Program


class WithDisplay(unittest.TestCase):
    """Tests on an Xvfb display of the class's own; every program a test
    starts is killed, if it still runs, when the test ends."""

    @classmethod
    def setUpClass(cls):
        require("xdotool", "import", "convert")
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def start(self, folder=ASSETS, **env):
        program = Program(self.display.env(**env), cwd=folder, args=("an-argument", "--another"),
                          serving=lambda: [self.display.proc.pid])
        self.addCleanup(program.close)
        return program

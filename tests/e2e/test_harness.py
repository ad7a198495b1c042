# SPDX-License-Identifier: Zlib
"""The harness's own promise, on which every window test stands: what a
program leaves running after it has ended is killed and fails the test,
however far it went from the program (its own session, its parent gone);
a program that leaves nothing passes; and what a killed X server left
goes, but never what another server has taken since."""

import os
import socket
import subprocess
import threading
import unittest
from unittest import mock

from tests.e2e import x_files
from tests.e2e.base import wait_until
from tests.e2e.proc import marked
from tests.e2e.program import Program
from tests.e2e.x_files import forget_x_display


class Leftovers(unittest.TestCase):
    def test_what_is_left_running_fails_and_is_killed(self):
        # A child in a session of its own, its parent gone as soon as it
        # runs: what a bus launcher does.
        program = Program(None, command=["sh", "-c", 'setsid sleep 60 & '
                                         'while [ "$(cat /proc/$!/comm)" != sleep ]; do :; done; exit 0'])
        with self.assertRaisesRegex(AssertionError, r"^the program left these running \(pid, name\), now "
                                                    r"killed: \d+ sleep$"):
            program.finish()
        wait_until(lambda: not marked(program.mark), 10)
        self.assertEqual(marked(program.mark), [])

    def test_nothing_left_passes(self):
        program = Program(None, command=["sh", "-c", "sleep 0 & wait; echo done"])
        self.assertEqual(program.finish(), (0, b"done\n", b""))


def remove_if_empty(folder):
    try:
        os.rmdir(folder)
    except OSError:
        pass


class XDisplayLeftovers(unittest.TestCase):
    """A display number held here (its abstract socket bound, so that no
    server on the machine takes it), and its lock and socket files made
    as a server makes them."""

    def setUp(self):
        self.held, number = x_files._free_display_socket()
        self.addCleanup(self.held.close)
        self.name, self.lock, self.path = f":{number}", f"/tmp/.X{number}-lock", f"/tmp/.X11-unix/X{number}"
        if not os.path.isdir("/tmp/.X11-unix"):
            os.mkdir("/tmp/.X11-unix")
            os.chmod("/tmp/.X11-unix", 0o1777)
            self.addCleanup(remove_if_empty, "/tmp/.X11-unix")
        for path in (self.lock, self.path):
            self.addCleanup(x_files._remove, path)

    def serve(self, pid, listening):
        with open(self.lock, "w") as f:
            f.write(f"{pid:10d}\n")
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(server.close)
        server.bind(self.path)
        if listening:
            server.listen()
        else:
            server.close()

    def test_a_dead_servers_files_go(self):
        gone = subprocess.Popen(["true"])
        gone.wait()
        self.serve(gone.pid, listening=False)
        forget_x_display(self.name)
        self.assertEqual([p for p in (self.lock, self.path) if os.path.exists(p)], [])

    def test_a_number_taken_while_its_holder_dies_stays_taken(self):
        # The holder killed, another server takes the number as stale (a
        # lock and a socket of its own) before the look sees the end.
        holder = subprocess.Popen(["sleep", "60"])
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.serve(holder.pid, listening=False)
        waiting = threading.Event()

        def gone(pid, real=x_files._gone):
            waiting.set()
            return real(pid)
        with mock.patch.object(x_files, "_gone", gone):
            forgetting = threading.Thread(target=forget_x_display, args=(self.name,))
            forgetting.start()
            waiting.wait()
            os.remove(self.lock)
            os.remove(self.path)
            self.serve(os.getpid(), listening=True)
            holder.kill()
            forgetting.join()
        with open(self.lock) as f:
            self.assertEqual(int(f.read()), os.getpid())
        self.assertTrue(os.path.exists(self.path), "the new server's socket was removed")


if __name__ == "__main__":
    unittest.main()

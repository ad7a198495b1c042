# SPDX-License-Identifier: Zlib
"""The X servers' files in /tmp: a display number that nobody uses, the
lock and socket a server killed leaves, taken away only while the number
is held; and the folder of their sockets, taken away after a run that
found none."""

import os
import socket
import sys
import tempfile

from tests.e2e.base import wait_until
from tests.e2e.proc import _gone


def forget_x_display(name, timeout=5):
    """The lock file and socket of the X display `name` (":N") removed once
    the server that holds them has gone without removing them itself (a
    server killed leaves both, naming a process that is no more), waiting
    at most `timeout` seconds for a server just killed to go; a socket
    left without its lock, that nobody listens on, goes too. A lock that
    names a live process, a server that took the number since, is left
    alone, and so is its socket.

    Another session's server may take the number the moment its holder
    has gone: X servers take a lock that names a dead process for stale.
    So the number is taken first, as they take it (a lock of our own,
    made whole and linked in place, which fails where another's is), and
    the socket removed only while that lock stands."""
    number = name.lstrip(":")
    lock, path = f"/tmp/.X{number}-lock", f"/tmp/.X11-unix/X{number}"
    pid = x_lock_holder(name)
    if pid is not None:
        # Looked up at each call: the harness's own test stands in for it.
        if not wait_until(lambda: _gone(pid), timeout):
            return
        if x_lock_holder(name) != pid:
            return  # taken since
        _remove(lock)
    elif os.path.exists(lock) or not _refuses(path):
        return  # a lock still being written, or a socket that serves
    fd, ours = tempfile.mkstemp(prefix=f".X{number}-lock.", dir="/tmp")
    with os.fdopen(fd, "w") as f:
        f.write(f"{os.getpid():10d}\n")
    os.chmod(ours, 0o444)
    try:
        os.link(ours, lock)
    except FileExistsError:
        return  # another server has the number now
    finally:
        _remove(ours)
    try:
        if _refuses(path):
            _remove(path)
    finally:
        _remove(lock)


def _remove(path):
    try:
        os.remove(path)
    except OSError:
        pass


def _refuses(path):
    """Whether the socket file at `path` is there and nothing listens on it."""
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
        return False
    except ConnectionRefusedError:
        return True
    except OSError:
        return False
    finally:
        probe.close()


def x_lock_holder(name):
    """The process the lock file of the X display `name` names, or None."""
    try:
        with open(f"/tmp/.X{name.lstrip(':')}-lock") as f:
            return int(f.read().strip("\0 \n"))  # wlroots ends it with a NUL
    except (OSError, ValueError):
        return None


def x_display_left(name, holder):
    """The lock file of the X display `name` if it still names `holder`,
    the server (or compositor) that took the number: another may take the
    number, files and all, the moment it is free."""
    return [f"/tmp/.X{name.lstrip(':')}-lock"] if holder is not None and x_lock_holder(name) == holder else []


def _free_display_socket():
    """(socket, number): a display number no X server uses, its abstract
    socket bound here (an X server listens on the abstract socket too,
    which chroots share with the host), its lock file and socket file
    checked absent."""
    for number in range(200, 2000):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        held = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            held.bind(f"\0/tmp/.X11-unix/X{number}")
        except OSError:
            held.close()
            continue
        return held, number
    raise RuntimeError("no free display number")


SOCKET_FOLDER = "/tmp/.X11-unix"


def note_socket_folder(marker):
    """Before a run of the window tests: `marker` made where there is no
    folder of X sockets yet, so that the run's end knows the folder its
    servers make as its own."""
    if os.path.isdir(SOCKET_FOLDER):
        _remove(marker)
    else:
        open(marker, "w").close()


def remove_socket_folder_made(marker):
    """After the run: the folder of X sockets removed if `marker` says the
    run found none and it is empty now (a server started since, not of the
    run, keeps it)."""
    if os.path.exists(marker):
        _remove(marker)
        try:
            os.rmdir(SOCKET_FOLDER)
        except OSError:
            pass


if __name__ == "__main__":
    # python3 -m tests.e2e.x_files before|after MARKER: the test runners'
    # steps around a run.
    step, path = sys.argv[1:]
    {"before": note_socket_folder, "after": remove_socket_folder_made}[step](path)

# SPDX-License-Identifier: Zlib
"""The harness's readers of /proc: where a process is blocked, whether it
plays (in a frame's pause, as the compiled helper shows that pause),
whether it is exiting, its waits for a processor, its signals, the
processes a run marked."""

import functools
import os
import signal
import subprocess
import threading

from tests.e2e.base import HELPER, wait_until


def _stat(path):
    """The fields of the /proc stat file `path` from the state on (after
    the command's name, which may hold spaces and parentheses), or None."""
    try:
        with open(path) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def _gone(pid):
    """Whether process `pid` has ended (a zombie has)."""
    fields = _stat(f"/proc/{pid}/stat")
    return not fields or fields[0] == "Z"


_pause_lock = threading.Lock()


def _pause():
    with _pause_lock:
        return _learn_pause()


@functools.cache
def _learn_pause():
    """(system call number, index of the request among its arguments,
    the request's bytes, the mask of the bytes that count), as the helper
    shows them when it makes the program's pause."""
    helper = subprocess.Popen([HELPER, "--pause"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        address, request, mask = helper.stdout.readline().split()
        address = int(address, 16)
        def in_the_pause():
            fields = _syscall(helper.pid)
            return fields if fields and address in fields[1:] else None
        fields = wait_until(in_the_pause, 30, "the helper's pause was never seen in /proc")
        return fields[0], fields[1:].index(address), bytes.fromhex(request.decode()), bytes.fromhex(mask.decode())
    finally:
        helper.kill()
        helper.wait()
        helper.stdout.close()


def _syscall(pid):
    """The system call `pid` is blocked in and its six arguments, or None."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
        return [int(fields[0])] + [int(x, 16) for x in fields[1:7]]
    except (OSError, ValueError, IndexError):
        return None


def _memory(pid, address, size):
    """`size` bytes of `pid`'s memory at `address`, or None."""
    try:
        with open(f"/proc/{pid}/mem", "rb") as mem:
            mem.seek(address)
            return mem.read(size)
    except (OSError, ValueError, OverflowError):
        return None


def blocked_opening(pid, path):
    """Whether the main thread of `pid` is blocked opening `path`, as given
    to the call (a FIFO without a writer holds it there)."""
    fields = _syscall(pid)
    wanted = os.fsencode(path) + b"\0"
    # open's path is its first argument, openat's its second.
    return bool(fields) and any(_memory(pid, address, len(wanted)) == wanted for address in fields[1:3])


def holds_open(pid, path):
    """Whether `pid` has `path` open."""
    try:
        descriptors = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for fd in descriptors:
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                return True
        except OSError:
            continue
    return False


def playing(pid):
    """Whether `pid` is in a frame's pause: start-up is over and a frame is
    on the screen."""
    number, index, request, mask = _pause()
    fields = _syscall(pid)
    if not fields or fields[0] != number:
        return False
    seen = _memory(pid, fields[1 + index], len(request))
    return seen is not None and len(seen) == len(request) and \
        all(s & m == r & m for s, r, m in zip(seen, request, mask))


def switches(pid):
    """How many times `pid` has given up the processor of its own accord
    (once, at least, for each frame's pause)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


# The kernel's flag for a task that has begun to exit (include/linux/sched.h).
PF_EXITING = 0x4


def exiting(pid):
    """Whether `pid` has begun to exit (or is gone): past this, what remains
    is the kernel's, giving back its memory, not the program's."""
    fields = _stat(f"/proc/{pid}/stat")
    if not fields:
        return True
    # Fields from the state on; the flags are the ninth field of the line.
    return fields[0] in ("Z", "X") or int(fields[6]) & PF_EXITING != 0


def _processor_wait_of(path):
    """Seconds the thread of the schedstat file `path` has spent runnable,
    waiting for a processor, or None once it is gone."""
    try:
        with open(path) as f:
            return int(f.read().split()[1]) / 1e9
    except (OSError, IndexError, ValueError):
        return None


def processor_wait(pid):
    """Seconds the main thread of `pid` has spent runnable, waiting for a
    processor (/proc/pid/schedstat), or None once it is gone."""
    return _processor_wait_of(f"/proc/{pid}/schedstat")


def processor_waits(pids):
    """{pid: seconds its threads have spent runnable, waiting for a
    processor} of those of `pids` still there."""
    waits = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        # A thread gone meanwhile counts no more.
        waits[pid] = sum(_processor_wait_of(f"/proc/{pid}/task/{task}/schedstat") or 0.0 for task in tasks)
    return waits


def process_group(pgid):
    """The processes of the process group `pgid`."""
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (fields := _stat(f"/proc/{entry}/stat")) and int(fields[2]) == pgid:
            members.append(int(entry))
    return members


def catches_stop_signals(pid):
    """Whether the process catches SIGTERM and SIGINT."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    mask = int(line.split()[1], 16)
                    wanted = (1 << (signal.SIGTERM - 1)) | (1 << (signal.SIGINT - 1))
                    return mask & wanted == wanted
    except OSError:
        pass
    return False


# The variable that marks every process a program starts, down to those
# that leave its process group, its session and its parent.
RUN_MARK = "PARADE_HARNESS_RUN"


def marked(mark):
    """(pid, name) of each process whose environment holds `mark`."""
    found = []
    needle = f"{RUN_MARK}={mark}".encode() + b"\0"
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if needle not in f.read() + b"\0":
                    continue
            with open(f"/proc/{entry}/comm") as f:
                found.append((int(entry), f.read().strip()))
        except OSError:
            continue
    return found

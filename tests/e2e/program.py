# SPDX-License-Identifier: Zlib
"""The real program, started once: waits until it plays, stops it, and
collects its status, standard output and standard error, on its own
clock."""

import itertools
import os
import signal
import subprocess
import threading
import time

from tests.e2e.base import ASSETS, BIN, DROP_SOURCE, raw, wait_until
from tests.e2e.proc import RUN_MARK, exiting, marked, playing, processor_wait, processor_waits, switches


def start_programs_as_from_a_terminal():
    """The stop signals as a terminal gives them, for the programs this
    process starts, whatever this process got: the tests' cases assume a
    program started from a terminal, and one started from a script's
    background job would get SIGINT ignored (and rightly keep it so). A
    handler here, not SIG_IGN, becomes the default in a program it starts.
    Changes this process's own dispositions: called by Program, from the
    main thread."""
    if threading.current_thread() is not threading.main_thread():
        return
    for stop in (signal.SIGINT, signal.SIGTERM):
        if signal.getsignal(stop) == signal.SIG_IGN:
            signal.signal(stop, signal.default_int_handler if stop == signal.SIGINT else signal.SIG_DFL)


_runs = itertools.count()


class Program:
    """The real program, started once in `cwd` with `env`: `wrapper` runs
    it (valgrind), `args` are given to it; or `command` in its place, one
    that ends by executing the program (a chroot's, a shell's). Every
    process it starts carries a mark of this run in its environment: once
    it has ended, one still running is killed and fails the test. `log`
    names a file the wrapper writes (memcheck's), which a failure quotes.
    `serving` gives the processes that serve its display (its X server,
    a compositor and its Xwayland): it waits on them, so their waits for
    a processor are not its time either."""

    def __init__(self, env, cwd=ASSETS, args=(), wrapper=(), command=None, log=None, serving=list, **popen):
        self.log = log
        self.serving = serving
        popen.setdefault("stdout", subprocess.PIPE)
        popen.setdefault("stderr", subprocess.PIPE)
        self.mark = f"{os.getpid()}.{next(_runs)}"
        # None: this process's own environment, as Popen takes it.
        self.env = env = dict(os.environ if env is None else env, **{RUN_MARK: self.mark})
        start_programs_as_from_a_terminal()
        self.proc = subprocess.Popen(command or [*wrapper, BIN, *args], cwd=cwd, env=env, **popen)
        self.pid = self.proc.pid
        self.started = time.monotonic()
        self.result = None
        # Its output read as it comes, so that its end is seen by its
        # status, whoever else holds the pipes open (what it left behind).
        self.output = {name: [] for name in ("stdout", "stderr") if getattr(self.proc, name)}
        self.readers = [threading.Thread(target=self._read, args=(getattr(self.proc, name), chunks), daemon=True)
                        for name, chunks in self.output.items()]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _read(stream, chunks):
        while chunk := stream.read1(65536):
            chunks.append(chunk)
        stream.close()

    def running(self):
        return self.proc.poll() is None

    def plays(self, timeout=60):
        """Waits until it plays; False if it ended first or `timeout`
        seconds of its own time went by (its waits for a processor, and
        its display's, left out: a busy machine's start-up is slow, not
        stuck)."""
        start = self.clock()
        while self.running() and self.own_time_since(start) < timeout:
            if playing(self.pid):
                return True
            time.sleep(0.01)
        return False

    def wait_playing(self, timeout=60):
        """Waits until it plays; otherwise fails, saying how it ended."""
        if not self.plays(timeout):
            raise AssertionError("the program never played" + self.why())

    def why(self):
        """How it ended, for a failure's message: its status, its standard
        error and the wrapper's log, once it is collected (killed first
        when it still runs)."""
        status, _, err = self.finish(timeout=5)
        text = f" (status {status}); its standard error:\n" + (err or b"").decode(errors="replace")[-3000:]
        if self.log:
            try:
                with open(self.log, errors="replace") as f:
                    text += "\nits log:\n" + f.read()[-6000:]
            except OSError:
                pass
        return text

    def window(self, env, timeout=60):
        """The program's window on the X display of `env`, once it plays
        (start-up is then complete)."""
        self.wait_playing(timeout)
        return raw(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)], env).split()[0].decode()

    def keys(self, env, *keys, timeout=60):
        """Keys typed into the program's window, once it plays (the only
        client window on its display: the focus is not shared)."""
        wid = self.window(env, timeout)
        raw(["xdotool", "windowfocus", "--sync", wid, "key", *keys], env)

    def drops(self, env, count, size, timeout=60):
        """Drops onto its window, once it plays, `count` times a text of
        `size` bytes and a file's name, from an X drag-and-drop source
        (drop_source.c) that waits until each drop is taken."""
        wid = self.window(env, timeout)
        done = subprocess.run([DROP_SOURCE, wid, str(count), str(size)], env=env, capture_output=True,
                              timeout=timeout)
        if done.returncode != 0:
            raise AssertionError(f"the drops failed (status {done.returncode}): {done.stderr.decode(errors='replace')}")

    def frames(self, count, timeout=60):
        """Waits until `count` more frames have gone by, each one seen in
        its pause: whatever input reached the display before the call has
        then been taken from the event queue. Fails after `timeout` seconds
        of its own time (a frame waits on its display: on a busy machine a
        slow compositor is not a stuck program)."""
        started = self.clock()
        last = None
        while count > 0:
            if not self.running():
                raise AssertionError("the program stopped playing" + self.why())
            if self.own_time_since(started) > timeout:
                raise AssertionError(f"{count} more frames did not go by within {timeout} s of its own time"
                                     + self.why())
            # The count taken on both sides of the look, so that it is the
            # one of the pause that was seen.
            before = switches(self.pid)
            if playing(self.pid) and switches(self.pid) == before and before != last:
                if last is not None:
                    count -= 1
                last = before
            time.sleep(0.005)

    def ends(self, timeout=30):
        """The moment it began to exit (seen within 2 ms), waiting at most
        `timeout` seconds; what its exit then takes (a sanitizer's shadow
        memory, a huge picture given back) is not counted."""
        wait_until(lambda: exiting(self.pid), timeout, every=0.002)
        return time.monotonic()

    def clock(self):
        """Now, on the program's own clock: (the time, how long its main
        thread has waited for a processor so far, and the same of each
        process serving its display, all threads)."""
        return time.monotonic(), processor_wait(self.pid) or 0.0, processor_waits(self.serving())

    def own_time_since(self, moment):
        """Seconds since `moment` (of clock()), less the time it waited for
        a processor meanwhile, and the time those serving its display did:
        the program's own time, which a busy machine does not stretch.
        (Read before the program is collected.)"""
        wall, waited, served = moment
        waited_now = processor_wait(self.pid)
        lost = waited_now - waited if waited_now is not None else 0.0
        # Those gone meanwhile count no more.
        served_now = processor_waits(served)
        lost += sum(served_now[pid] - then for pid, then in served.items() if pid in served_now)
        return time.monotonic() - wall - lost

    def time_to_end(self, moment, timeout=30):
        """The program's own time from `moment` (of clock()) until it began
        to exit."""
        self.ends(timeout)
        return self.own_time_since(moment)

    def send(self, sig):
        if self.running():
            self.proc.send_signal(sig)

    def finish(self, timeout=10):
        """(status, stdout, stderr) once it ends; killed when it has not
        ended within `timeout` seconds of its own time (its waits for a
        processor, and its display's, left out), which its stderr then
        says."""
        if self.result is None:
            killed = b""
            started = self.clock()
            while self.proc.poll() is None:
                # Its own time: on a busy machine a slow program is not a stuck one.
                if self.own_time_since(started) > timeout:
                    self.proc.kill()
                    self.proc.wait()
                    killed = f"\n(still running after {timeout} s of its own time: killed)".encode()
                    break
                time.sleep(0.01)
            # What it left running goes first: it may hold the pipes open.
            left = self.kill_leftovers()
            for reader in self.readers:
                reader.join(timeout=30)
                if reader.is_alive():
                    raise AssertionError("the program's output is held open by a process without its mark")
            out, err = (b"".join(self.output[name]) if name in self.output else None for name in ("stdout", "stderr"))
            self.result = self.proc.returncode, out, (err or b"") + killed if killed else err
            if left:
                raise AssertionError("the program left these running (pid, name), now killed: "
                                     + ", ".join(f"{pid} {name}" for pid, name in left))
        return self.result

    def kill_leftovers(self):
        """Kills what the program left running, and names it: (pid, name)."""
        left = marked(self.mark)
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        return left

    def play_and_stop(self, timeout=60, sig=signal.SIGTERM):
        """Waits until it plays, stops it with `sig`, and returns (status,
        stdout, stderr); one that never plays is returned as it ended."""
        if self.plays(timeout):
            self.send(sig)
        return self.finish(timeout=20)

    def close(self):
        if self.running():
            self.proc.kill()
        self.finish()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

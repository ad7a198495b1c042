# SPDX-License-Identifier: Zlib
"""The one harness of the end-to-end tests and the benchmarks.

- The project's places and names: the repository root, the program, the
  pictures, the desktop id, a user's PATH.
- `Display`: a private desktop session, an Xvfb server on a free display
  number with a runtime folder and a session bus of its own.
- `Program`: the real program started once; waits until it plays, stops
  it, and collects its status, standard output and standard error; a
  process it leaves behind fails the test, named. Its time limits run on
  its own clock: the time it, and the processes serving its display,
  waited for a processor is not counted, as a busy machine is slow, not
  stuck.
- `require`: a missing tool is said in one line.

Whether the program plays is read from /proc, never from the display: it
plays when it is blocked in the 100 ms pause that follows each present (a
screenshot taken while start-up still talks to the X server can stall
both). How that pause looks from outside (the system call, where its
request is, the request's bytes) is learnt from the compiled helper, which
makes the same call, so that nothing here knows one processor's numbers.
"""

import functools
import itertools
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.path.abspath(os.environ.get("PARADE_BIN", os.path.join(ROOT, "build", "parade")))
ASSETS = os.path.abspath(os.environ.get("PARADE_ASSETS", os.path.join(ROOT, "assets")))
HELPER = os.path.abspath(os.environ.get("PARADE_LIBRARY_PROBE",
                                        os.path.join(ROOT, "build", "tests", "library_probe")))
DROP_SOURCE = os.path.abspath(os.environ.get("PARADE_DROP_SOURCE",
                                             os.path.join(ROOT, "build", "tests", "drop_source")))
PICTURES = ("image.png", "image_marines.png", "image_bg.png")
DESKTOP_ID = "org.parade_scene.parade"
# Debian's default PATH for a user's session.
USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"
SCREEN_W, SCREEN_H = 1024, 768

# The Debian package that brings each tool the tests call.
PACKAGES = {"Xvfb": "xvfb", "dbus-daemon": "dbus-daemon", "dbus-launch": "dbus-x11", "xdotool": "xdotool", "import": "imagemagick", "convert": "imagemagick",
            "weston": "weston", "sway": "sway", "swaymsg": "sway", "mutter": "mutter", "kwin_wayland": "kwin-wayland",
            "Xwayland": "xwayland", "xwininfo": "x11-utils", "xprop": "x11-utils", "wmctrl": "wmctrl", "valgrind": "valgrind", "lintian": "lintian", "cpack": "cmake",
            "desktop-file-validate": "desktop-file-utils", "appstreamcli": "appstream", "mandoc": "mandoc",
            "git": "git"}


def require(*tools):
    """Ends the test run, failed, with one line when a tool is missing
    (called before the test starts anything)."""
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        packages = sorted({PACKAGES.get(t, t) for t in missing})
        sys.stderr.write(f"missing: {', '.join(missing)}: install Debian's {' '.join(packages)} "
                         "(from a clone, tools/install-deps.sh --tests installs what every test needs)\n")
        sys.stderr.flush()
        os._exit(2)


def program_symbols(program=None):
    """Whether the program can name its own frames: a symbol table of its
    own, or a debug file found by its build ID (what Debian's debug
    package installs). An installed package's program has neither."""
    program = program or BIN
    sections = subprocess.run(["readelf", "-S", "-W", "-n", program], capture_output=True, text=True,
                              check=True).stdout
    if " .symtab " in sections:
        return True
    build_id = next((line.split()[-1] for line in sections.splitlines() if "Build ID:" in line), None)
    return build_id is not None and os.path.isfile(f"/usr/lib/debug/.build-id/{build_id[:2]}/{build_id[2:]}.debug")


def raw(command, env=None):
    return subprocess.run(command, check=True, capture_output=True, env=env).stdout


def home_env(home):
    """A home, and the folders a desktop keeps its settings, data, state
    and caches in, all below `home`: what a test starts (a compositor's
    settings, the GL driver's shader cache) is written there and never into
    the caller's home."""
    return {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache")}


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
        deadline = time.monotonic() + timeout
        while not _gone(pid):
            if time.monotonic() > deadline:
                return
            time.sleep(0.01)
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


class Display:
    """An Xvfb server of our own, with a runtime folder and a session bus
    of its own.

    Xvfb picks the number itself and writes it to a pipe (-displayfd), so
    that many sessions can start at once without racing for a number;
    -noreset keeps it from resetting whenever its last client leaves, when
    it refuses the clients that connect meanwhile. The runtime folder (mode
    0700, removed on close) stands for the XDG_RUNTIME_DIR that a login
    session provides, and the bus for a login session's: a dbus-daemon at
    the folder's `bus`, named in DBUS_SESSION_BUS_ADDRESS too."""

    def __init__(self, width=SCREEN_W, height=SCREEN_H):
        require("Xvfb", "dbus-daemon")
        self.width, self.height = width, height
        self.runtime_dir = tempfile.mkdtemp(prefix="parade-runtime-")
        os.chmod(self.runtime_dir, 0o700)
        os.mkdir(os.path.join(self.runtime_dir, "home"))
        # The session's own home for the server and the bus too (and what
        # the bus starts).
        own_home = dict(os.environ, **home_env(os.path.join(self.runtime_dir, "home")))
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=own_home)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.proc.wait()
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.bus_address = "unix:path=" + os.path.join(self.runtime_dir, "bus")
        read_end, write_end = os.pipe()
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address", self.bus_address,
             "--print-address", str(write_end)],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, env=own_home)
        os.close(write_end)
        # Its address is printed once it listens.
        with os.fdopen(read_end) as f:
            if not f.readline().strip():
                self.close()
                raise RuntimeError("dbus-daemon did not start")

    def env(self, **extra):
        """The caller's environment less the program's own variables, on
        this display and in this session, with a home of the session's
        own."""
        # (CI's mark of its run stays: .ci/run reads it.)
        env = {k: v for k, v in os.environ.items() if not k.startswith("PARADE_") or k == "PARADE_CI_RUN"}
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.name
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env.update(home_env(os.path.join(self.runtime_dir, "home")))
        env.update(extra)
        return env

    def close(self):
        bus = getattr(self, "bus", None)
        if bus is not None and bus.poll() is None:
            bus.terminate()
            bus.wait()
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.send_signal(signal.SIGCONT)  # a test may have stopped it
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                # Seen on a heavily loaded machine: the tests are over by
                # now, and how the server ends is not theirs to judge.
                self.proc.kill()
                self.proc.wait()
        forget_x_display(self.name)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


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


class UnservedDisplay:
    """A display number that nothing serves, held for as long as the
    object lives: its socket bound and never listened on, so that a client
    is refused and no X server can take the number."""

    def __init__(self):
        self.socket, number = _free_display_socket()
        self.name = f":{number}"

    def close(self):
        self.socket.close()


class SlowLink:
    """A link to `display` that takes `delay` seconds each way, as a remote
    X display does: a display number of its own (`name`), whose
    connections are carried to `display`'s server, each chunk `delay` late
    in both directions, by a process of its own (slow_link.py). After
    stall(), it carries nothing more, and the display seems to answer
    nothing; slow_to(delay) changes its delay from then on, hold(seconds)
    carries nothing for that long."""

    def __init__(self, display, delay):
        server, number = _free_display_socket()
        with server:
            server.listen(8)
            self.name = f":{number}"
            target = f"@/tmp/.X11-unix/X{display.name.lstrip(':')}"
            self.proc = subprocess.Popen(
                [sys.executable, os.path.join(os.path.dirname(__file__), "slow_link.py"), str(server.fileno()),
                 target, str(delay)], stdin=subprocess.PIPE, pass_fds=(server.fileno(),))

    def _say(self, word):
        self.proc.stdin.write(word.encode() + b"\n")
        self.proc.stdin.flush()

    def stall(self):
        self._say("stall")

    def slow_to(self, delay):
        self._say(f"delay {delay}")

    def hold(self, seconds):
        self._say(f"hold {seconds}")

    def close(self):
        # The end of its input ends it.
        self.proc.stdin.close()
        self.proc.wait()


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
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            fields = _syscall(helper.pid)
            if fields and address in fields[1:]:
                return fields[0], fields[1:].index(address), bytes.fromhex(request.decode()), \
                    bytes.fromhex(mask.decode())
            time.sleep(0.01)
        raise RuntimeError("the helper's pause was never seen in /proc")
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

# The variable that marks every process a program starts, down to those
# that leave its process group, its session and its parent.
RUN_MARK = "PARADE_HARNESS_RUN"
_runs = itertools.count()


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
        deadline = time.monotonic() + timeout
        while not exiting(self.pid) and time.monotonic() < deadline:
            time.sleep(0.002)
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

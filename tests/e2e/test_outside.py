# SPDX-License-Identifier: Zlib
"""Faults from outside the program, end to end: no display, a stop signal
while start-up is stuck in a library call, the display lost while it
plays, a GL driver that cannot make a context. One table; each case starts
the real program, does something to it from outside and says how it must
end, and how soon.
"""

import os
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from tests.e2e.library_text import failure_line, printed, renderer_fails, video_error_text
from tests.e2e.base import ASSETS, PICTURES, require
from tests.e2e.displays import Display, SlowLink, UnservedDisplay
from tests.e2e.proc import blocked_opening, catches_stop_signals, exiting, holds_open
from tests.e2e.program import Program
from tests.e2e.x_files import x_display_left
HINT = "parade: set PARADE_BACKTRACE=1 to see where the failure came from (PARADE_BACKTRACE=full for every frame)"
LOST = r"^parade: thread 'main' stopped on a failure: 'Lost the connection to the X display \"{}\"', " \
       r"src/display/x_watch\.cpp:\d+:\d+$"
DESCRIPTORS = r"^parade: thread 'main' stopped on a failure: 'The limit on open files \(ulimit -n\) is 6, too low " \
              r"to start: the program needs \d+', src/process/descriptors\.cpp:\d+:\d+$"
LOST_WAYLAND = r"^parade: thread 'main' stopped on a failure: 'Lost the connection to the Wayland display', " \
               r"src/display/losses\.cpp:\d+:\d+$"
NO_RENDERER = r"^parade: thread 'main' stopped on a failure: 'a step gave an error value: SdlFailure\(\".+\"\)', " \
              r"src/diagnostic/fatal\.cpp:\d+:\d+$"


# What is done from outside; each returns the moment the clock starts, on
# the program's own clock (Program.clock).
def nothing(program, display, env):
    return program.clock()


def on_the_fifo(pid):
    """The step that never returns of a FIFO picture: opening it."""
    return blocked_opening(pid, "image_marines.png")


def on_dev_zero(pid):
    """The step that never returns of XAUTHORITY=/dev/zero: reading it."""
    return holds_open(pid, "/dev/zero")


def wait_until_stuck(program, stuck):
    """Until the program, its stop signals caught, is in the step that
    never returns (`stuck` of its pid): a busy machine may keep it from
    there for a while, which its own clock does not count."""
    start = program.clock()
    while not (catches_stop_signals(program.pid) and stuck(program.pid)):
        if not program.running() or program.own_time_since(start) > 30:
            raise AssertionError("start-up never got stuck" + program.why())
        time.sleep(0.01)


def stop_when_stuck(sig, stuck=on_the_fifo):
    def act(program, display, env):
        wait_until_stuck(program, stuck)
        program.send(sig)
        return program.clock()
    return act


def lose_the_server_when_stuck(sig):
    """Start-up stuck once its window and renderer are made, the X server
    killed, then `sig`, as a GL driver's fault on the lost connection would
    come."""
    def act(program, display, env):
        wait_until_stuck(program, on_the_fifo)
        display.proc.kill()
        display.proc.wait()
        program.send(sig)
        return program.clock()
    return act


def signal_stream(first, then):
    """`first` once start-up is stuck, then `then` every 100 ms until the
    program begins to exit; the clock starts at the first."""
    def act(program, display, env):
        started = stop_when_stuck(first)(program, display, env)
        while not exiting(program.pid) and program.own_time_since(started) < 5:
            time.sleep(0.1)
            os.kill(program.pid, then)  # not send(): the program is not to be collected yet
        return started
    return act


def send_while_playing(sig):
    def act(program, display, env):
        program.wait_playing()
        program.send(sig)
        return program.clock()
    return act


def stop_with_the_server_stopped(program, display, env):
    """The X server stops answering while the program plays; then SIGTERM."""
    program.wait_playing()
    program.frames(2)
    os.kill(display.proc.pid, signal.SIGSTOP)
    program.send(signal.SIGTERM)  # the rest of the frame, or the release, waits on the server
    return program.clock()


def stop_with_the_link_stalled(program, display, env):
    """The link to the X server carries nothing more while the program
    plays; then SIGTERM."""
    program.wait_playing()
    program.frames(2)
    display.link.stall()
    program.send(signal.SIGTERM)  # the release waits on the server's answers
    return program.clock()


def stop_over_a_link_that_hiccups(delay):
    """The link slowed to `delay` each way while the program plays, then
    SIGTERM, and one second later a hold of 0.2 s."""
    def act(program, display, env):
        program.wait_playing()
        display.link.slow_to(delay)
        program.frames(1)
        program.send(signal.SIGTERM)
        started = program.clock()
        time.sleep(1)
        display.link.hold(0.2)
        return started
    return act


def kill_server(program, display, env):
    program.wait_playing()
    program.frames(2)
    display.proc.kill()
    return program.clock()


def kill_client(program, display, env):
    wid = program.window(env)
    program.frames(2)
    subprocess.run(["xdotool", "windowkill", wid], env=env, check=True)  # what xkill does
    return program.clock()


# How the folder is set up; what is returned runs the program (a wrapper).
def pictures(folder):
    for name in PICTURES:
        os.symlink(os.path.join(ASSETS, name), os.path.join(folder, name))


def fifo_picture(folder):
    pictures(folder)
    os.remove(os.path.join(folder, "image_marines.png"))
    os.mkfifo(os.path.join(folder, "image_marines.png"))  # open() waits for a writer for ever


# What a case's set-up holds open until the case ends, by its folder.
HELD = {}


def fifo_picture_written(folder):
    """A FIFO that a writer holds open, the start of a picture written
    into it: open() returns, and the bytes can be read only once."""
    fifo_picture(folder)
    writer = os.open(os.path.join(folder, "image_marines.png"), os.O_RDWR | os.O_NONBLOCK)
    HELD[folder] = writer
    with open(os.path.join(ASSETS, "image_marines.png"), "rb") as picture:
        os.write(writer, picture.read(4096))


def without_core(set_up):
    """`set_up`, and no core file left when the program crashes."""
    def wrapped(folder):
        return ("prlimit", "--core=0", "--", *(set_up(folder) or ()))
    return wrapped


def few_descriptors(folder):
    """Fewer open files than the libraries need (libdbus aborts, SDL says
    no video driver is available)."""
    pictures(folder)
    return ("prlimit", "--nofile=6", "--")


def no_display(env, display):
    return {k: v for k, v in env.items() if k != "DISPLAY"}


def env_with(**values):
    def change(env, display):
        return dict(env, **values)
    return change


def no_session_bus(**values):
    """No bus named and none at the runtime folder's usual place, as under
    a bare X session or ssh -X (with dbus-launch installed, libdbus would
    start one)."""
    def change(env, display):
        runtime_dir = os.path.join(display.runtime_dir, "no-bus")
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        env = dict(env, XDG_RUNTIME_DIR=runtime_dir, **values)
        del env["DBUS_SESSION_BUS_ADDRESS"]
        return env
    return change


class FakeCompositor:
    """A socket where a Wayland compositor would be, which takes each
    connection, reads the client's first requests, answers `reply` and
    hangs up, or with `stays` keeps the connection open until closed."""

    def __init__(self, path, reply, stays=False):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(8)
        self.reply = reply
        self.stays = stays
        self.kept = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return  # closed
            try:
                client.recv(4096)
                client.sendall(self.reply)
            except OSError:
                pass
            if self.stays:
                self.kept.append(client)
            else:
                client.close()

    def close(self):
        self.server.close()
        for client in self.kept:
            client.close()


def fake_compositor(reply, stays=False):
    """Only WAYLAND_DISPLAY, naming a fake compositor."""
    def change(env, display):
        path = os.path.join(display.runtime_dir, "fake-wayland")
        display.cleanups.append(FakeCompositor(path, reply, stays).close)
        env = dict(env, WAYLAND_DISPLAY=path)
        del env["DISPLAY"]
        return env
    return change


def session_with_fake_compositor(reply, stays=False):
    """A session's two variables: the display, and WAYLAND_DISPLAY naming
    a fake compositor (None: a socket nobody listens on)."""
    def change(env, display):
        path = os.path.join(display.runtime_dir, "fake-wayland")
        if reply is not None:
            display.cleanups.append(FakeCompositor(path, reply, stays).close)
        return dict(env, WAYLAND_DISPLAY=path)
    return change


# An event of the display object that the protocol does not have.
NO_SUCH_EVENT = struct.pack("<II", 1, (8 << 16) | 7)


def over_a_slow_link(delay):
    """The display through a link that takes `delay` seconds each way, as
    ssh -X to a distant host does."""
    def change(env, display):
        display.link = SlowLink(display, delay)
        display.cleanups.append(display.link.close)
        return dict(env, DISPLAY=display.link.name)
    return change


def no_display_served(env, display):
    return dict(env, DISPLAY=display.unserved.name)


NO_VIDEO = "no video"  # expected: F2 with SDL's own text for the visible drivers
# Expected: F2 with whatever SDL says of the driver named.
ANY_VIDEO_FAILURE = r"^parade: thread 'main' stopped on a failure: 'a step gave an error value: \".+\"', " \
                    r"src/diagnostic/fatal\.cpp:\d+:\d+$"


# A crash: ended by the signal, which the program's one line names, with
# the phase, and no other line of its own. (A library's own crash is not
# made to order from outside: how much memory or which descriptors a GL
# driver needs changes with the machine; the signals come from outside
# here, as a fault's would from the processor.)
def crash_line(sig, phase):
    return f"^parade: thread 'main' ended by {signal.Signals(sig).name} \\({int(sig)}\\) in {phase}$"

# The seconds to end for a stop that is stuck: blocked, the quiet limit
# (1.5 s) after its last sign; spinning, busy on the processor, 3 s of its
# own time, plus what blocked time came before the spin (its share counts
# too) and the sanitizer build's slower start: 4.06 s seen there.
STUCK = 2
SPINNING = 5

# name: (folder set-up, environment, act, status, our first line (pattern or NO_VIDEO), seconds to end)
CASES = {
    "DISPLAY unset": (pictures, no_display, nothing, 101, NO_VIDEO, 5),
    "DISPLAY empty": (pictures, env_with(DISPLAY=""), nothing, 101, NO_VIDEO, 5),
    "DISPLAY garbage": (pictures, env_with(DISPLAY="no such display"), nothing, 101, NO_VIDEO, 5),
    "a display nobody serves": (pictures, no_display_served, nothing, 101, NO_VIDEO, 5),
    # A driver the user names is the user's choice; an empty name is none,
    # and so is SDL 3's name to SDL 2 itself. Either way no display plays.
    "SDL_VIDEODRIVER=wayland, no compositor": (pictures, env_with(SDL_VIDEODRIVER="wayland"), nothing, 101,
                                               ANY_VIDEO_FAILURE, 5),
    "SDL_VIDEODRIVER empty, DISPLAY unset": (pictures, lambda env, display: dict(no_display(env, display),
                                                                                 SDL_VIDEODRIVER=""),
                                             nothing, 101, NO_VIDEO, 5),
    "SDL_VIDEO_DRIVER=x11, DISPLAY unset": (pictures, lambda env, display: dict(no_display(env, display),
                                                                                SDL_VIDEO_DRIVER="x11"),
                                            nothing, 101, ANY_VIDEO_FAILURE, 5),
    # No regular file: the loader's own refusal, nothing read before it.
    "picture a FIFO with a writer": (fifo_picture_written, env_with(), nothing, 101, ANY_VIDEO_FAILURE, 5),
    "SIGTERM, picture a FIFO": (fifo_picture, env_with(), stop_when_stuck(signal.SIGTERM), -signal.SIGTERM, None, STUCK),
    "SIGINT, picture a FIFO": (fifo_picture, env_with(), stop_when_stuck(signal.SIGINT), -signal.SIGINT, None, STUCK),
    "SIGTERM, connection set-up spinning": (pictures, env_with(XAUTHORITY="/dev/zero"),
                                            stop_when_stuck(signal.SIGTERM, on_dev_zero), -signal.SIGTERM, None,
                                            SPINNING),
    "SIGINT, connection set-up spinning": (pictures, env_with(XAUTHORITY="/dev/zero"),
                                           stop_when_stuck(signal.SIGINT, on_dev_zero), -signal.SIGINT, None, SPINNING),
    # Neither starts a bus that would outlive the program (the harness
    # fails a case that leaves a process behind).
    "no session bus": (pictures, no_session_bus(), send_while_playing(signal.SIGTERM), 0, None, 1),
    "no session bus, connection set-up spinning": (pictures, no_session_bus(XAUTHORITY="/dev/zero"),
                                                   stop_when_stuck(signal.SIGTERM, on_dev_zero), -signal.SIGTERM,
                                                   None, SPINNING),
    # The second stop signal ends it at once, by its own default action.
    "SIGINT, then SIGTERM every 100 ms, picture a FIFO": (fifo_picture, env_with(),
                                                         signal_stream(signal.SIGINT, signal.SIGTERM),
                                                         -signal.SIGTERM, None, 1),
    # A signal the program does not use keeps its default action.
    "SIGALRM, picture a FIFO": (fifo_picture, env_with(), stop_when_stuck(signal.SIGALRM), -signal.SIGALRM, None, 1),
    "SIGRTMIN, picture a FIFO": (fifo_picture, env_with(), stop_when_stuck(signal.SIGRTMIN), -signal.SIGRTMIN, None,
                                 1),
    "SIGTERM, X server no longer answering": (pictures, env_with(), stop_with_the_server_stopped, -signal.SIGTERM,
                                              None, STUCK),
    # An X server that answers, however slowly, is not stuck: the stop
    # takes its round trips (about eight in the release) and ends
    # normally; a link that goes silent is stuck.
    "SIGTERM over an X link of 30 ms each way": (pictures, over_a_slow_link(0.03), send_while_playing(signal.SIGTERM),
                                                 0, None, 5),
    # A remote display's jitter: the stop waits for each answer.
    "SIGTERM over an X link slowed to 150 ms each way that hiccups": (
        pictures, over_a_slow_link(0), stop_over_a_link_that_hiccups(0.15), 0, None, 10),
    "SIGTERM over an X link slowed to 300 ms each way that hiccups": (
        pictures, over_a_slow_link(0), stop_over_a_link_that_hiccups(0.3), 0, None, 10),
    "SIGTERM over an X link gone silent": (pictures, over_a_slow_link(0.03), stop_with_the_link_stalled,
                                           -signal.SIGTERM, None, STUCK),
    "open files limited to 6": (few_descriptors, env_with(), nothing, 101, DESCRIPTORS, 5),
    "SIGSEGV while start-up is stuck": (without_core(fifo_picture), env_with(), stop_when_stuck(signal.SIGSEGV),
                                        -signal.SIGSEGV, crash_line(signal.SIGSEGV, "start-up"), 1),
    # The crash of a GL driver under SDL_CreateRenderer on an X server gone
    # in start-up is the loss; with the server there, a crash.
    "SIGSEGV while start-up is stuck, the X server gone": (without_core(fifo_picture), env_with(),
                                                           lose_the_server_when_stuck(signal.SIGSEGV), 101, LOST, 1),
    "SIGBUS while it plays": (without_core(pictures), env_with(), send_while_playing(signal.SIGBUS), -signal.SIGBUS,
                              crash_line(signal.SIGBUS, "the frame loop"), 1),
    # SDL's Wayland start-up crashed on both; the program looks first.
    "Wayland compositor that hangs up at once": (pictures, fake_compositor(b""), nothing, 101, LOST_WAYLAND, 5),
    "Wayland compositor that answers out of protocol": (pictures, fake_compositor(NO_SUCH_EVENT), nothing, 101,
                                                        LOST_WAYLAND, 5),
    # Bytes that frame no message: libwayland waits for the rest of one
    # (Debian 12) or spins over them (13).
    "Wayland compositor that answers garbage and stays": (pictures, fake_compositor(b"\xde\xad\xbe\xef" * 64, True),
                                                          nothing, 101, LOST_WAYLAND, 5),
    # In a session with both, the program's look at the compositor's
    # screens takes any fault of it for no scaled screen: X11, as ever.
    "a session's compositor not there": (pictures, session_with_fake_compositor(None),
                                         send_while_playing(signal.SIGTERM), 0, None, 1),
    "a session's compositor that hangs up at once": (pictures, session_with_fake_compositor(b""),
                                                     send_while_playing(signal.SIGTERM), 0, None, 1),
    "a session's compositor that answers out of protocol": (pictures, session_with_fake_compositor(NO_SUCH_EVENT),
                                                            send_while_playing(signal.SIGTERM), 0, None, 1),
    "a session's compositor that answers garbage and stays": (
        pictures, session_with_fake_compositor(b"\xde\xad\xbe\xef" * 64, True), send_while_playing(signal.SIGTERM),
        0, None, 1),
    "a session's compositor that answers half a message and stays": (
        pictures, session_with_fake_compositor(b"\x01\x00\x00\x00", True), send_while_playing(signal.SIGTERM),
        0, None, 1),
    "a session's compositor that never answers": (pictures, session_with_fake_compositor(b"", True),
                                                  send_while_playing(signal.SIGTERM), 0, None, 1),
    "X server killed while it plays": (pictures, env_with(), kill_server, 101, LOST, 5),
    "window's client killed": (pictures, env_with(), kill_client, 101, LOST, 5),
    # (Newer Mesa takes its software driver for an unknown name, and plays:
    # there the case does not arise, and is skipped.)
    "GL driver unknown": (pictures, env_with(GALLIUM_DRIVER="no-such-driver"), nothing, 101, NO_RENDERER, 10),
}


def run_case(name):
    """(status, stdout, stderr, seconds from the act to the end, expected
    first line, what of the display is left in the temporary folder) of
    one case, on a display of its own."""
    set_up, environment, act, _, line, _ = CASES[name]
    with Display() as display, tempfile.TemporaryDirectory() as folder:
        display.unserved = UnservedDisplay()
        display.cleanups = [display.unserved.close]
        try:
            wrapper = set_up(folder) or ()
            env = environment(display.env(), display)
            if line == NO_RENDERER and not renderer_fails(env):
                return None
            with Program(env, cwd=folder, wrapper=wrapper) as program:
                started = act(program, display, env)
                # Until it began to exit, less its waits for a processor:
                # the promise is the program's, and the exit's own time (the
                # sanitizers give back their shadow memory) and a busy
                # machine's are the system's.
                took = program.time_to_end(started, timeout=30)
                status, out, err = program.finish(timeout=30)
            if line == NO_VIDEO:
                line = failure_line(printed(video_error_text(dict(env, SDL_VIDEODRIVER="x11,wayland"))))
            elif line == LOST:
                line = LOST.format(display.name)
        finally:
            for cleanup in display.cleanups:
                cleanup()
            if folder in HELD:
                os.close(HELD.pop(folder))
    return status, out, err.decode(errors="replace"), took, line, x_display_left(display.name, display.proc.pid)


class OutsideFaults(unittest.TestCase):
    def test_table(self):
        require("xdotool", "dbus-launch")
        with ThreadPoolExecutor(max_workers=4) as pool:
            results = dict(zip(CASES, pool.map(run_case, CASES)))
        for name, result in results.items():
            with self.subTest(case=name):
                if result is None:
                    self.skipTest("the GL libraries here make a renderer all the same")
                status, out, err, took, line, left = result
                # A server killed leaves its lock and socket; the harness takes them.
                self.assertEqual(left, [])
                expected_status, seconds = CASES[name][3], CASES[name][5]
                self.assertEqual(status, expected_status, err)
                self.assertLess(took, seconds, err)
                self.assertEqual(out, b"")
                # The libraries may add lines of their own (Mesa does for a
                # broken driver); the program's begin with its name.
                ours = [text for text in err.splitlines() if text.startswith("parade: ")]
                if line is None:
                    self.assertEqual(err, "")
                elif expected_status < 0:
                    # A crash: its one line, and the system's core report
                    # (an emulator's) may follow.
                    self.assertEqual(len(ours), 1, err)
                    self.assertRegex(ours[0], line)
                else:
                    self.assertEqual(len(ours), 2, err)
                    self.assertRegex(ours[0], line)
                    self.assertEqual(ours[1], HINT)

    def test_a_diagnostic_to_a_reader_that_stopped(self):
        """Standard error a full pipe, and a failure to report (no
        display): a reader that takes nothing does not hold the exit (the
        diagnostic is given up); one that begins to read 0.3 s later gets
        it whole."""
        for delay in (None, 0.3):
            with self.subTest(reader="stopped" if delay is None else f"reads after {delay} s"), Display() as display:
                read_end, write_end = os.pipe()
                try:
                    # Filled through an open file of its own: the program's
                    # stays blocking, as a shell's pipe is.
                    filler = os.open(f"/proc/self/fd/{write_end}", os.O_WRONLY | os.O_NONBLOCK)
                    filled = 0
                    try:
                        while True:
                            filled += os.write(filler, b"x" * 4096)
                    except BlockingIOError:
                        pass
                    finally:
                        os.close(filler)
                    taken = []
                    reader = threading.Timer(delay or 0, lambda: taken.append(read_all(read_end)))
                    with Program(no_display(display.env(), display), stderr=write_end) as program:
                        os.close(write_end)
                        write_end = -1
                        if delay is not None:
                            reader.start()
                        status, out, killed = program.finish(timeout=10)
                    if delay is None:
                        reader.start()
                    reader.join()
                finally:
                    for fd in (read_end, write_end):
                        if fd >= 0:
                            os.close(fd)
                text = taken[0][filled:].decode(errors="replace")
                self.assertEqual((status, out), (101, b""), text + (killed or b"").decode())
                if delay is None:
                    self.assertEqual(text, "")
                else:
                    lines = text.splitlines()
                    self.assertEqual(len(lines), 2, text)
                    self.assertTrue(lines[0].startswith("parade: thread 'main' stopped on a failure: "), text)
                    self.assertEqual(lines[1], HINT)


def read_all(fd):
    """What the pipe's read end gives until every writer has closed it."""
    data = b""
    while chunk := os.read(fd, 65536):
        data += chunk
    return data


if __name__ == "__main__":
    unittest.main()

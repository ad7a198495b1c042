# SPDX-License-Identifier: Zlib
"""The compositors of the desktops users run, each started by the tests on
their own Xvfb (displays.Display) as a nested window of SCREEN_W by
SCREEN_H at its top-left corner, so that a screenshot of the Xvfb is the
compositor's output and keys typed into the Xvfb reach it: weston (its X11
backend, pixman), sway (wlroots' X11 backend, pixman), mutter (GNOME's,
nested) and kwin_wayland (KDE's, nested, QPainter). Each with a
configuration of its own: no panel, no launcher, no other client on its
output, a plain background.

A desktop runs in one of two modes: `native`, the program a Wayland
client (SDL_VIDEODRIVER=wayland, no X display, as where no Xwayland is
installed); or `xwayland`, the program on the compositor's Xwayland, with
both WAYLAND_DISPLAY and DISPLAY set as in a desktop session (SDL 2 then
takes X11)."""

import glob
import json
import math
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sysconfig
import tempfile
import time

from tests.e2e.base import ASSETS, BIN, PICTURES, SCREEN_H, SCREEN_W, home_env, raw, require, wait_until
from tests.e2e.proc import process_group
from tests.e2e.program import Program
from tests.e2e.x_files import forget_x_display, x_lock_holder
from tests.e2e.pixels import WIN_H, WIN_W

# The unprivileged user a compositor that refuses root (sway) runs as
# when the tests run as root; the program then runs as it too, as it would
# in that user's session.
USER = ("nobody", "nogroup") if os.geteuid() == 0 else None

# The libraries' own lines on standard error, which differ by release and
# machine: Mesa's where there is no GPU (newer releases try Vulkan and the
# hardware EGL drivers before the software one); GLib's warnings, each
# after an empty line, from libdecor's GTK plugin (an assertion on a
# compositor without a seat); the GTK plugin's picture loader where its
# sandbox cannot start (as in a chroot).
LIBRARY_LINE = re.compile(r"(MESA|libEGL|libGL)|\([^():]+:\d+\): [\w-]+-(CRITICAL|WARNING) \*\*: "
                          r"|WARNING: Glycin running without sandbox\.")
# libdecor's, where it has no plugin: the program's own doing on a
# compositor that draws decorations itself, where it chooses libdecor.
NO_PLUGIN_LINE = "No plugins found, falling back on no decorations"


def pixel(shot, x, y, width=SCREEN_W):
    """The RGB of (x, y) in an output's screenshot `width` wide."""
    return shot[(y * width + x) * 3:(y * width + x + 1) * 3]


def libdecor_plugin(env):
    """The plugin that libdecor draws the frame with for a program in
    `env`: "gtk" where that one is installed (libdecor prefers it),
    "cairo", or None where there is none."""
    folder = env.get("LIBDECOR_PLUGIN_DIR") or f"/usr/lib/{sysconfig.get_config_var('MULTIARCH')}/libdecor/plugins-1"
    names = os.listdir(folder) if os.path.isdir(folder) else []
    return next((kind for kind in ("gtk", "cairo") if any(kind in name for name in names)), None)


# The program's frames after which a window not yet shown never is.
FRAMES_TO_SHOW = 50


def wayland_answers(path, timeout):
    """Whether the compositor at `path` answers a client within `timeout`
    seconds: the display's sync, and its callback's done (its first event,
    object 2, opcode 0), as any client's first round trip."""
    deadline = time.monotonic() + timeout
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        try:
            client.settimeout(timeout)
            client.connect(path)
            # wl_display.sync (object 1, opcode 0) with the new id 2.
            client.sendall(struct.pack("<III", 1, (12 << 16) | 0, 2))
            got = b""
            while True:
                client.settimeout(max(deadline - time.monotonic(), 0.001))
                while len(got) >= 8:
                    sender, size_opcode = struct.unpack("<II", got[:8])
                    if sender == 2 and size_opcode & 0xffff == 0:
                        return True
                    got = got[max(size_opcode >> 16, 8):]
                more = client.recv(4096)
                if not more:
                    return False
                got += more
        except OSError:
            return False


class Desktop:
    name = ""
    tools = ()
    # Headless (where it cannot be nested on an X server): its output is
    # then not on the Xvfb, and the tests see the window through Xwayland
    # alone: its own image, keys by the X server's XTEST, and the close a
    # window list asks of the window manager (_NET_CLOSE_WINDOW).
    headless = False
    socket = "parade-desktop"
    user = None  # (user, group) it runs as; None: the tests' own
    # It offers to draw its clients' decorations itself (xdg-decoration).
    draws_decorations = False
    # Its output's scale: the Xvfb is then the scale times SCREEN_W by
    # SCREEN_H, the output SCREEN_W by SCREEN_H in logical pixels.
    scale = 1

    @classmethod
    def screen_size(cls):
        """The Xvfb's size it needs."""
        return math.ceil(SCREEN_W * cls.scale), math.ceil(SCREEN_H * cls.scale)

    def __init__(self, display, mode):
        require(*self.tools, *(("Xwayland",) if mode == "xwayland" else ()))
        self.display, self.mode = display, mode
        self.dir = tempfile.mkdtemp(prefix=f"parade-{self.name}-")
        self.runtime_dir = display.runtime_dir
        if self.user:
            # A runtime folder of the user's own, the session's bus still reachable.
            self.runtime_dir = os.path.join(self.dir, "runtime")
            os.mkdir(self.runtime_dir, 0o700)
            shutil.chown(self.dir, *self.user)
            shutil.chown(self.runtime_dir, *self.user)
        # The pictures, and for another user the program, where that user
        # can read them.
        self.pictures = os.path.join(self.dir, "pictures")
        os.mkdir(self.pictures)
        for name in PICTURES:
            shutil.copy(os.path.join(ASSETS, name), self.pictures)
        self.program = BIN
        if self.user:
            self.program = shutil.copy(BIN, os.path.join(self.dir, "parade"))
            for path in (self.pictures, *glob.glob(os.path.join(self.pictures, "*"))):
                shutil.chown(path, *self.user)
        self.log_path = os.path.join(self.dir, "log")
        env = display.env(XDG_RUNTIME_DIR=self.runtime_dir, **home_env(self.dir), **self.compositor_env())
        env.pop("WAYLAND_DISPLAY", None)
        with open(self.log_path, "w") as log:
            # A group of its own: its Xwayland goes with it.
            self.proc = subprocess.Popen([*self.as_user(), *self.command()], env=env, cwd=self.dir,
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                         start_new_session=True)
        if self.user:
            shutil.chown(self.log_path, *self.user)
        try:
            self.x_display = self.wait_until_ready()
            self.x_lock_holder = None
            if self.mode == "xwayland":
                # The compositor picks the number, taking its lock file
                # (and sockets) as every X server does, so that two
                # sessions side by side cannot take the same one; the
                # number read must be the one it holds.
                self.x_lock_holder = x_lock_holder(self.x_display)
                if self.x_lock_holder not in process_group(self.proc.pid):
                    raise AssertionError(f"{self.name} names X display {self.x_display}, whose lock is "
                                         f"held by process {self.x_lock_holder}, not by it")
        except BaseException:
            self.close()
            raise

    # What each compositor says of itself.
    def compositor_env(self):
        return {}

    def command(self):
        raise NotImplementedError

    def x_display_from_log(self, pattern):
        found = re.search(pattern, self.said())
        return found.group(1) if found else None

    def xwayland_display(self):
        """The compositor's Xwayland display, once it has one; None before."""
        raise NotImplementedError

    def as_user(self):
        if not self.user:
            return []
        return ["setpriv", f"--reuid={self.user[0]}", f"--regid={self.user[1]}", "--clear-groups"]

    def wait_until_ready(self, timeout=60):
        socket = os.path.join(self.runtime_dir, self.socket)
        deadline = time.monotonic() + timeout

        def serving():
            x_display = self.xwayland_display() if self.mode == "xwayland" else ""
            # Its socket comes before it serves: a mutter that sets up its
            # Xwayland answers nobody for a while, which a program started
            # then would take for a compositor that does not answer.
            if (os.path.exists(socket) and x_display is not None and
                    wayland_answers(socket, max(deadline - time.monotonic(), 0.001))):
                return (x_display,)
            return None
        (x_display,) = wait_until(serving, timeout, lambda: f"{self.name} did not start: {self.said()}", every=0.05,
                                  given_up=lambda: self.proc.poll() is not None)
        return x_display

    def said(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()[-3000:]

    def program_env(self):
        """The program's environment in this desktop's session."""
        env = self.display.env(XDG_RUNTIME_DIR=self.runtime_dir, WAYLAND_DISPLAY=self.socket)
        if self.user:
            # The tests' session bus is not the user's: none, as the
            # program then finds.
            env.update(home_env(self.dir))
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if self.mode == "native":
            env["SDL_VIDEODRIVER"] = "wayland"
            del env["DISPLAY"]
        else:
            env["DISPLAY"] = self.x_display
            env.update(self.xauthority())
        return env

    def xauthority(self):
        return {}

    def finish(self, program):
        """(status, stdout, the lines of standard error not the libraries'),
        once the program has ended, killed after 10 s."""
        status, out, err = program.finish(timeout=10)
        lines = err.decode(errors="replace").splitlines()

        def library(line):
            return LIBRARY_LINE.match(line) or (line == NO_PLUGIN_LINE and not self.draws_decorations)
        ours = [line for i, line in enumerate(lines)
                if not library(line) and not (line == "" and i + 1 < len(lines) and library(lines[i + 1]))]
        return status, out, ours

    def start(self, cwd=None, **env):
        """The program in this desktop's session, as its user, in a folder
        of the pictures (or `cwd`), with `env` added to its environment."""
        return Program(dict(self.program_env(), **env), cwd=cwd or self.pictures,
                       command=[*self.as_user(), self.program], serving=self.serving)

    def serving(self):
        """The processes that serve the program's display: the compositor,
        what it started in its group (its Xwayland), and the X server it
        draws on."""
        return [*process_group(self.proc.pid), self.display.proc.pid]

    def output(self):
        """The compositor's output as the Xvfb shows it: RGB, the Xvfb's
        width wide (SCREEN_W unscaled)."""
        return raw(["import", "-window", "root", "-depth", "8", "rgb:-"], self.display.env())

    def find_contents(self, program, first_row, frames=FRAMES_TO_SHOW):
        """The top-left corner of the window's contents on the output, found
        by the background's first row `first_row` once the program plays;
        None if it has not shown in its first `frames` frames (the
        program's own, which a busy machine does not outrun as it does a
        clock). Headless: (0, 0) of the window's image."""
        if not program.plays():
            return None
        self.seen = program
        if not self.headless:
            self.park_pointer()
        for _ in range(frames):
            if not program.running():
                return None
            if self.headless:
                if self.contents((0, 0)).startswith(first_row):
                    return 0, 0
            else:
                shot = self.output()
                for y in range(SCREEN_H - WIN_H + 1):
                    line = shot[y * SCREEN_W * 3:(y + 1) * SCREEN_W * 3]
                    x = line.find(first_row)
                    if x >= 0 and x % 3 == 0:
                        return x // 3, y
            program.frames(1)
        return None

    def contents(self, corner):
        if self.headless:
            return raw(["import", "-window", self.window_id(self.seen), "-depth", "8", "rgb:-"],
                       self.program_env())
        x0, y0 = corner
        shot = self.output()
        return b"".join(shot[((y0 + y) * SCREEN_W + x0) * 3:((y0 + y) * SCREEN_W + x0 + WIN_W) * 3]
                        for y in range(WIN_H))

    def keys(self, *keys):
        """Keys typed into the Xvfb, which the compositor (the pointer on its
        output, away from any window) takes as its own."""
        if self.headless:
            # Through the X server's XTEST, to the window made active.
            subprocess.run(["xdotool", "windowactivate", "--sync", self.window_id(self.seen), "key", "--delay", "50",
                            *keys], env=self.program_env(), check=True)
            return
        self.park_pointer()
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], env=self.display.env(), check=True)

    def pointer(self, *positions):
        for x, y in positions:
            subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=self.display.env(), check=True)

    def park_pointer(self):
        """The compositor's pointer, which it draws on its output, out of
        the way."""
        self.pointer((self.display.width - 2, self.display.height - 2))

    def click(self, x, y):
        self.pointer((x, y))
        subprocess.run(["xdotool", "click", "1"], env=self.display.env(), check=True)

    def close_window(self, corner):
        """The desktop's own close for the window whose contents begin at
        `corner` on the output: its close button, or its close key."""
        if self.headless:
            subprocess.run(["wmctrl", "-i", "-c", self.window_id(self.seen)], env=self.program_env(), check=True)
            return
        self.close_by_desktop(corner)

    def close_by_desktop(self, corner):
        raise NotImplementedError

    def cannot_close(self):
        """Why the desktop's close cannot be tested here, or None."""
        return self.cannot_see()

    def cannot_see(self):
        """Why the window cannot be seen nor typed into here, or None."""
        if self.headless and self.mode == "native":
            return (f"this {self.name} runs only headless: a Wayland window's pixels and keys are out of "
                    "the tests' reach")
        return None

    def cannot_type(self):
        """Why keys cannot be typed into the window here, or None."""
        return self.cannot_see()

    def x_windows(self, program):
        """The program's windows on the compositor's Xwayland: none where
        it is a Wayland client."""
        return subprocess.run(["xdotool", "search", "--pid", str(program.pid)], env=self.program_env(),
                              capture_output=True, text=True).stdout.split()

    def window_id(self, program):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.pid)],
                              env=self.program_env(), capture_output=True, text=True,
                              check=True).stdout.split()[0]

    def window_size(self, program):
        """The program's window size as the compositor or its X server has
        it, or None where neither can be asked."""
        if self.mode != "xwayland":
            return None
        info = subprocess.run(["xwininfo", "-id", self.window_id(program)], env=self.program_env(),
                              capture_output=True, text=True, check=True).stdout
        return int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1))

    def lose(self):
        """The compositor killed, as a crash kills it."""
        self.proc.send_signal(signal.SIGKILL)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        # What it started (its Xwayland) goes with it, and what that
        # leaves in the temporary folder.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except OSError:
            pass
        if self.mode == "xwayland" and getattr(self, "x_display", None):
            forget_x_display(self.x_display)
        shutil.rmtree(self.dir, ignore_errors=True)


class Weston(Desktop):
    name = "weston"
    tools = ("weston",)
    config = """[core]
idle-time=0
[shell]
panel-position=none
locking=false
animation=none
startup-animation=none
close-animation=none
background-color=0xff3a5f8a
"""

    def __init__(self, display, mode, backend="x11-backend.so"):
        self.backend = backend
        super().__init__(display, mode)

    def command(self):
        config = os.path.join(self.dir, "weston.ini")
        with open(config, "w") as f:
            f.write(self.config)
        # Pixman composites the surfaces unchanged, so pixels compare exactly.
        return ["weston", f"--backend={self.backend}", f"--socket={self.socket}", "--use-pixman",
                f"--config={config}", f"--width={SCREEN_W}", f"--height={SCREEN_H}", f"--scale={self.scale}",
                *(["--xwayland"] if self.mode == "xwayland" else [])]

    def xwayland_display(self):
        return self.x_display_from_log(r"xserver listening on display (:\d+)")

    # Weston moves its pointer by the motion it is told of, from where it
    # believes the pointer is, which need not be where X's is: the pointer
    # is first pushed from one corner of the screen to the other, where
    # both clamp it, and only then moved by a known step.
    def pointer(self, *positions):
        super().pointer((self.display.width - 1, self.display.height - 1), (0, 0), *positions)

    def park_pointer(self):
        self.pointer((1, self.display.height - 2))

    def cannot_close(self):
        if self.mode != "xwayland":
            if libdecor_plugin(self.program_env()) is None:
                return "no libdecor plugin is installed to draw the close button"
            return None
        version = subprocess.run(["weston", "--version"], capture_output=True, text=True).stdout
        major = int(re.search(r"(\d+)\.", version).group(1))
        if major > 10:
            # Its window manager draws the button, and the pointer is on it
            # when the click comes (seen in screenshots), but nothing acts.
            return f"weston {major}'s window manager does not act on its close button for X clients here"
        return None

    def close_by_desktop(self, corner):
        # The close button at the right of the title bar: libdecor's plugin
        # draws it for a Wayland client, weston's window manager for X's;
        # each the scale times as large.
        wayland = self.mode == "native" or not self.x_windows(self.seen)
        plugin = libdecor_plugin(self.program_env()) if wayland else "weston"
        s = self.scale
        dx, dy = {"gtk": (18, 20), "cairo": (17, 12), "weston": (14, 14)}[plugin]
        x, y = corner[0] + s * (WIN_W - dx), corner[1] - s * dy
        if plugin != "gtk":
            self.click(x, y)
            return
        # GTK's button takes a click once a motion of the pointer within it
        # has come (not its coming in), and shows so as a user sees it: a
        # ring around the cross, lit left of it, where the pointer's own
        # image does not reach, against the title bar beyond.
        self.pointer((x, y), (x + 1, y))
        def lit():
            shot = self.output()
            return pixel(shot, x - 9 * s, y, self.display.width) != pixel(shot, x - 30 * s, y, self.display.width)
        wait_until(lit, 10, "the GTK close button never lit under the pointer", every=0.05)
        subprocess.run(["xdotool", "click", "1"], env=self.display.env(), check=True)



class Sway(Desktop):
    name = "sway"
    tools = ("sway", "swaymsg")
    user = USER
    draws_decorations = True

    def outputs(self):
        """Its outputs, each a window of wlroots' X11 backend on the Xvfb:
        (name, physical size, logical position, scale)."""
        return [("X11-1", (self.display.width, self.display.height), (0, 0), self.scale)]

    def compositor_env(self):
        return {"WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman", "WLR_X11_OUTPUTS": str(len(self.outputs())),
                "WAYLAND_DISPLAY": self.socket}

    def command(self):
        config = os.path.join(self.dir, "config")
        with open(config, "w") as f:
            for name, (width, height), (x, y), scale in self.outputs():
                f.write(f"output {name} resolution {width}x{height} position {x} {y} scale {scale} "
                        "bg #3a5f8a solid_color\n")
            f.write(f"xwayland {'enable' if self.mode == 'xwayland' else 'disable'}\n"
                    "focus_follows_mouse no\n"
                    "bindsym Mod4+Shift+q kill\n"
                    f"exec sh -c 'echo \"$DISPLAY\" > {self.dir}/x-display.new && "
                    f"mv {self.dir}/x-display.new {self.dir}/x-display'\n")
        # sway takes the first free wayland-N in its runtime folder.
        self.socket = "wayland-0"
        return ["sway", "--config", config]

    def wait_until_ready(self, timeout=60):
        wait_until(lambda: os.path.exists(os.path.join(self.dir, "x-display")), timeout,
                   lambda: f"sway did not start: {self.said()}", every=0.05,
                   given_up=lambda: self.proc.poll() is not None)
        sockets = [n for n in os.listdir(self.runtime_dir) if re.fullmatch(r"wayland-\d+", n)]
        self.socket = sockets[0]
        return super().wait_until_ready(timeout)

    def xwayland_display(self):
        with open(os.path.join(self.dir, "x-display")) as f:
            return f.read().strip() or None

    def close_by_desktop(self, corner):
        # sway draws no close button: its close key, Mod4+Shift+q by default.
        self.keys("super+shift+q")

    def ask(self, *words):
        """What sway's IPC answers to `words`."""
        (ipc,) = glob.glob(os.path.join(self.runtime_dir, "sway-ipc.*.sock"))
        return subprocess.run([*self.as_user(), "swaymsg", "--socket", ipc, *words], env=self.program_env(),
                              capture_output=True, text=True, check=True).stdout

    def window_size(self, program):
        tree = self.ask("-t", "get_tree", "-r")
        def windows(node):
            if node.get("pid") == program.pid:
                yield node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                yield from windows(child)
        (window,) = windows(json.loads(tree))
        if window["type"] != "floating_con":
            return ("tiled", window["window_rect"]["width"], window["window_rect"]["height"])
        return window["window_rect"]["width"], window["window_rect"]["height"]


class SwayTwoScales(Sway):
    """sway with two outputs side by side, of scale 2 (left) and 1: on the
    Xvfb, the first's window at its top-left corner, the second's moved
    to its right."""
    @classmethod
    def screen_size(cls):
        return 3 * SCREEN_W, 2 * SCREEN_H

    def outputs(self):
        return [("X11-1", (2 * SCREEN_W, 2 * SCREEN_H), (0, 0), 2), ("X11-2", (SCREEN_W, SCREEN_H), (SCREEN_W, 0), 1)]

    def wait_until_ready(self, timeout=60):
        x_display = super().wait_until_ready(timeout)
        # The outputs' windows have no names: the second is the smaller.
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=self.display.env(), capture_output=True,
                              text=True, check=True).stdout
        (second,) = re.findall(rf"^\s+(0x[0-9a-f]+) .* {SCREEN_W}x{SCREEN_H}\+", tree, re.MULTILINE)
        subprocess.run(["xdotool", "windowmove", "--sync", second, str(2 * SCREEN_W), "0"], env=self.display.env(),
                       check=True)
        return x_display


class Mutter(Desktop):
    """Nested where this mutter can be (up to GNOME 48); headless with a
    virtual monitor where it cannot (GNOME 49 on, unstable)."""
    name = "mutter"
    tools = ("mutter",)

    def __init__(self, display, mode):
        help_text = subprocess.run(["mutter", "--help"], env=display.env(), capture_output=True, text=True).stdout
        self.headless = "--nested" not in help_text
        if self.headless and mode == "xwayland":
            require("wmctrl")
        super().__init__(display, mode)

    def compositor_env(self):
        return {"MUTTER_DEBUG_DUMMY_MODE_SPECS": f"{self.display.width}x{self.display.height}",
                "MUTTER_DEBUG_DUMMY_MONITOR_SCALES": str(self.scale)}

    def command(self):
        where = ["--headless", f"--virtual-monitor={SCREEN_W}x{SCREEN_H}"] if self.headless else ["--nested"]
        return ["mutter", "--wayland", *where, f"--wayland-display={self.socket}",
                *(["--no-x11"] if self.mode == "native" else [])]

    def xwayland_display(self):
        return self.x_display_from_log(r"Using public X11 display (:\d+)")

    def x_answers(self, x_display):
        """Whether its Xwayland answers a client that holds its cookie."""
        cookies = self.cookies()
        if len(cookies) != 1:
            return False
        return subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                              env=self.display.env(DISPLAY=x_display, XAUTHORITY=cookies[0])).returncode == 0

    def wait_until_ready(self, timeout=60):
        x_display = super().wait_until_ready(timeout)
        if self.mode != "xwayland":
            return x_display
        # It takes its Xwayland in once that answers, and answers nobody
        # else meanwhile: then once more a client's round trip.
        deadline = time.monotonic() + timeout
        wait_until(lambda: self.x_answers(x_display), timeout,
                   lambda: f"{self.name}'s Xwayland never answered: {self.said()}", every=0.05,
                   given_up=lambda: self.proc.poll() is not None)
        if not wayland_answers(os.path.join(self.runtime_dir, self.socket), max(deadline - time.monotonic(), 0.001)):
            raise AssertionError(f"{self.name} did not answer once its Xwayland did: {self.said()}")
        return x_display

    def cookies(self):
        # mutter's Xwayland takes only the clients that hold its cookie.
        return glob.glob(os.path.join(self.runtime_dir, ".mutter-Xwaylandauth.*"))

    def xauthority(self):
        (auth,) = self.cookies()
        return {"XAUTHORITY": auth}

    def close_by_desktop(self, corner):
        self.keys("alt+F4")


class Kwin(Desktop):
    """Nested on the Xvfb, drawing with QPainter (KWIN_COMPOSE=Q), which
    KWin 5 and 6 both do without direct rendering. KWin 6 takes --scale
    only with its output's scale written, before it starts, into the
    output configuration it reads too."""
    name = "kwin"
    tools = ("kwin_wayland",)
    draws_decorations = True

    def __init__(self, display, mode):
        # kwin_wayland carries a file capability (CAP_SYS_RESOURCE), which a
        # container may refuse to grant: exec then fails outright. A copy
        # has none, and needs none; its name must stay kwin_wayland.
        self.copy = tempfile.mkdtemp(prefix="parade-kwin-bin-")
        self.kwin = shutil.copy(shutil.which("kwin_wayland"), os.path.join(self.copy, "kwin_wayland"))
        version = subprocess.run([self.kwin, "--version"], env=display.env(), capture_output=True, text=True).stdout
        self.version = tuple(int(n) for n in re.search(r"(\d+)\.(\d+)", version).groups())
        super().__init__(display, mode)

    def compositor_env(self):
        return {"KWIN_COMPOSE": "Q", "QT_QPA_PLATFORM": "wayland-org.kde.kwin.qpa"}

    def write_output_scale(self):
        """KWin 6's output configuration (XDG_CONFIG_HOME is the desktop's
        folder's .config): its X11 backend's one output at the scale."""
        config = os.path.join(self.dir, ".config")
        os.makedirs(config, exist_ok=True)
        output = {"connectorName": "X11-1", "scale": self.scale,
                  "mode": {"width": SCREEN_W, "height": SCREEN_H, "refreshRate": 60000}}
        setup = {"lidClosed": False,
                 "outputs": [{"enabled": True, "outputIndex": 0, "position": {"x": 0, "y": 0}, "priority": 0}]}
        with open(os.path.join(config, "kwinoutputconfig.json"), "w") as f:
            json.dump([{"name": "outputs", "data": [output]}, {"name": "setups", "data": [setup]}], f)

    def command(self):
        tell = os.path.join(self.dir, "tell")
        with open(tell, "w") as f:
            f.write(f"#!/bin/sh\necho \"$DISPLAY $XAUTHORITY\" > {self.dir}/x-display.new && "
                    f"mv {self.dir}/x-display.new {self.dir}/x-display\n")
        os.chmod(tell, 0o755)
        if self.scale != 1 and self.version >= (6, 0):
            self.write_output_scale()
        scale = [f"--scale={self.scale}"] if self.scale != 1 else []
        return [self.kwin, "--x11-display", self.display.name, f"--socket={self.socket}", f"--width={SCREEN_W}",
                f"--height={SCREEN_H}", *scale, *(["--xwayland", tell] if self.mode == "xwayland" else [])]

    def close(self):
        super().close()
        shutil.rmtree(self.copy, ignore_errors=True)

    def xwayland_display(self):
        try:
            with open(os.path.join(self.dir, "x-display")) as f:
                self.x_words = f.read().split()
        except FileNotFoundError:
            return None
        return self.x_words[0]

    def xauthority(self):
        return {"XAUTHORITY": self.x_words[1]} if len(self.x_words) > 1 else {}

    def close_by_desktop(self, corner):
        self.keys("alt+F4")


DESKTOPS = {d.name: d for d in (Weston, Sway, Mutter, Kwin)}

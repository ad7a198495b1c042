# SPDX-License-Identifier: Zlib
"""What every layer of the harness needs: the project's places and
names, the tools it calls, and the one wait for a condition."""

import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.path.abspath(os.environ.get("PARADE_BIN", os.path.join(ROOT, "build", "parade")))
ASSETS = os.path.abspath(os.environ.get("PARADE_ASSETS", os.path.join(ROOT, "assets")))
HELPER = os.path.abspath(os.environ.get("PARADE_LIBRARY_PROBE",
                                        os.path.join(ROOT, "build", "tests", "e2e", "library_probe")))
DROP_SOURCE = os.path.abspath(os.environ.get("PARADE_DROP_SOURCE",
                                             os.path.join(ROOT, "build", "tests", "e2e", "drop_source")))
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


def wait_until(condition, timeout, what=None, every=0.01, given_up=None):
    """Calls `condition` every `every` seconds until it is true, and returns
    what it returned. Where it is not within `timeout` seconds (on the
    monotonic clock), or `given_up()` says it never will be (the process
    waited for has ended), an AssertionError says `what` (called, where it
    is a function, to say it then); with no `what`, the last false result
    is returned instead."""
    deadline = time.monotonic() + timeout
    while not (result := condition()):
        if time.monotonic() > deadline or (given_up is not None and given_up()):
            if what is None:
                return result
            raise AssertionError(what() if callable(what) else what)
        time.sleep(every)
    return result

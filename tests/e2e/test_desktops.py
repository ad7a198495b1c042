# SPDX-License-Identifier: Zlib
"""The program on the desktops users run (tests/e2e/desktops.py), each
natively on Wayland and through its Xwayland: the window is 640 by 480
and shows the whole scene one to one, whatever the compositor would make
of it (a tiling one included); Escape and the desktop's own close end it
with status 0 and nothing written; a compositor killed while it plays
ends it with 101 and the loss. Each test has a desktop of its own."""

import json
import os
import shutil
import signal
import tempfile
import time
import unittest
from unittest import mock

from tests.e2e.desktops import DESKTOPS, FRAMES_TO_SHOW, SwayTwoScales, libdecor_plugin
from tests.e2e.base import ASSETS
from tests.e2e.displays import Display
from tests.e2e.x_files import x_display_left
from tests.e2e.library_text import sdl_version
from tests.e2e.pixels import (WIN_H, WIN_W, find_row_offset, find_scaled_window, picture_rgb, picture_rgba,
                              rows_off_the_figures)

LOSS = {"native": r"Lost the connection to the Wayland display', src/display/losses\.cpp",
        "xwayland": r"Lost the connection to the X display \":\d+\"', src/display/x_watch\.cpp"}


class DesktopFixture:
    desktop_class = None
    mode = None
    maxDiff = None  # a sanitizer's report in full

    @classmethod
    def setUpClass(cls):
        cls.background = picture_rgb(os.path.join(ASSETS, "image_bg.png"), f"{WIN_W}x{WIN_H}+0+0")
        cls.figure = (picture_rgba(os.path.join(ASSETS, "image.png")), 92)
        cls.marines = (picture_rgba(os.path.join(ASSETS, "image_marines.png")), 92)

    def setUp(self):
        # The caller's home, as the harness sees it, is one of the test's
        # making: what the desktop or the program writes there, with the
        # files its Xwayland leaves in the temporary folder, fails the test
        # once everything is closed.
        self.callers_home = tempfile.mkdtemp(prefix="parade-callers-home-")
        self.addCleanup(shutil.rmtree, self.callers_home, True)
        environment = mock.patch.dict(os.environ, {"HOME": self.callers_home})
        environment.start()
        self.addCleanup(environment.stop)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            os.environ.pop(name, None)
        self.addCleanup(self.nothing_left)
        self.display = Display(*self.desktop_class.screen_size())
        self.addCleanup(self.display.close)
        self.desktop = self.desktop_class(self.display, self.mode)
        self.addCleanup(self.desktop.close)

    def nothing_left(self):
        if not hasattr(self, "desktop"):
            return  # it never started
        written = [os.path.relpath(os.path.join(folder, name), self.callers_home)
                   for folder, folders, files in os.walk(self.callers_home) for name in folders + files]
        self.assertEqual(written, [], f"{self.desktop.name} wrote into the caller's home")
        left = x_display_left(self.desktop.x_display, self.desktop.x_lock_holder) if self.mode == "xwayland" else []
        self.assertEqual(left, [], f"{self.desktop.name}'s Xwayland left its files")

    def start(self, **env):
        program = self.desktop.start(**env)
        self.addCleanup(program.close)
        return program


class OnADesktop(DesktopFixture):
    def find_window(self, program):
        corner = self.desktop.find_contents(program, self.background[: WIN_W * 3])
        if corner is None:
            status, _, err = program.finish(timeout=5)
            self.fail(f"the window never showed (status {status}): {err.decode(errors='replace')}\n"
                      f"{self.desktop.name} said: {self.desktop.said()}")
        return corner

    def test_whole_scene_then_escape(self):
        reason = self.desktop.cannot_see()
        if reason:
            self.skipTest(reason)
        program = self.start()
        corner = self.find_window(program)
        # Until a frame shows the row well in (the leading figure inside,
        # offset 9 on), each the whole scene: judged by what the frame
        # shows, not by the clock, which a busy machine outruns.
        deadline = time.monotonic() + 60
        offset = None
        while offset is None or offset < 9:
            self.assertLess(time.monotonic(), deadline, f"the row never came in (offset {offset})")
            window = self.desktop.contents(corner)
            row = rows_off_the_figures(window, self.background)
            self.assertIsNone(row, f"window row {row} is not the background's")
            offset = find_row_offset(window, self.background, self.figure, self.marines)
            self.assertIsNotNone(offset, "the figure row matches no offset of the walk")
        # Without a plugin, an SDL before 2.32 leaves the size open to a
        # compositor that draws the decorations (sway tiles the window).
        size_open = (self.mode == "native" and self.desktop.draws_decorations and
                     libdecor_plugin(program.env) is None and sdl_version(program.env) < (2, 32, 0))
        if not size_open:
            size = self.desktop.window_size(program)
            self.assertIn(size, (None, (WIN_W, WIN_H)), "the compositor changed the window's size")
        reason = self.desktop.cannot_type()
        if reason:
            program.send(signal.SIGTERM)
            self.assertEqual(self.desktop.finish(program), (0, b"", []))
            self.skipTest(f"Escape: {reason}")
        self.desktop.keys("Escape")
        self.assertEqual(self.desktop.finish(program), (0, b"", []))

    def test_desktop_close(self):
        reason = self.desktop.cannot_close()
        if reason:
            self.skipTest(reason)
        program = self.start()
        corner = self.find_window(program)
        self.desktop.close_window(corner)
        self.assertEqual(self.desktop.finish(program), (0, b"", []))

    def test_no_decoration_plugin(self):
        """Natively on a compositor that draws the decorations itself,
        without a libdecor plugin to draw a frame: libdecor is not chosen
        (it would say on every run that it found none), and a normal run
        writes nothing. (Where SDL takes libdecor by itself, the line is
        its own.)"""
        if self.mode != "native" or not self.desktop.draws_decorations:
            self.skipTest("libdecor is SDL's own choice here, or not taken")
        no_plugins = os.path.join(self.desktop.dir, "no-plugins")
        os.mkdir(no_plugins)
        program = self.start(LIBDECOR_PLUGIN_DIR=no_plugins)
        program.wait_playing()
        program.frames(2)
        program.send(signal.SIGTERM)
        self.assertEqual(self.desktop.finish(program), (0, b"", []))

    def test_compositor_lost(self):
        program = self.start()
        program.wait_playing()
        program.frames(2)
        self.desktop.lose()
        status, out, lines = self.desktop.finish(program)
        self.assertEqual((status, out), (101, b""), lines)
        ours = [line for line in lines if line.startswith("parade: ")]
        self.assertEqual(len(ours), 2, lines)
        self.assertRegex(ours[0], r"^parade: thread 'main' stopped on a failure: '" + LOSS[self.mode] +
                         r":\d+:\d+$")


class OnAScaledScreen(DesktopFixture):
    """A desktop whose screen is scaled, in a session with both DISPLAY
    and WAYLAND_DISPLAY set, as a session sets them: the window is 640 by
    480 logical pixels, the scene shown whole, enlarged by the
    compositor's filter; a Wayland window where a title bar can be had
    (the compositor draws one, or a libdecor plugin), as some compositors
    draw an X11 window at the screen's own pixels, half the size of every
    other. Escape and the desktop's close end it with 0 and nothing
    written."""
    mode = "xwayland"
    # Off the figures, a frame under the compositor's filter differs from
    # the scene by a few units of a channel on average; another picture,
    # place or scale by tens.
    filter_tolerance = 6

    def setUp(self):
        super().setUp()
        if self.desktop.headless:
            self.skipTest(f"this {self.desktop.name} runs only headless: a Wayland window's pixels are out of "
                          "the tests' reach")
        if not self.desktop.draws_decorations and libdecor_plugin(self.desktop.program_env()) is None:
            self.skipTest(f"no libdecor plugin to draw a title bar on {self.desktop.name}: the window stays on "
                          "X11 (README)")
        self.background = picture_rgb(os.path.join(ASSETS, "image_bg.png"), f"{WIN_W}x{WIN_H}+0+0")

    def find_scaled(self, program, scale=None):
        """The window's contents' corner on the output, once it shows the
        scene at the screen's scale (or `scale`); fails saying what was
        seen."""
        scale = scale or self.desktop.scale
        self.desktop.seen = program
        self.desktop.park_pointer()
        # Judged by the program's own frames, not the clock, which a busy
        # machine outruns: once it plays, the compositor has had each of
        # them to show.
        program.wait_playing()
        found = None
        for _ in range(FRAMES_TO_SHOW):
            found = find_scaled_window(self.desktop.output(), self.display.width, self.background)
            if found and found[1] == scale and found[2] < self.filter_tolerance:
                return found[0]
            program.frames(1)
        status, _, err = program.finish(timeout=5)
        self.fail(f"the scene never showed at scale {scale} in {FRAMES_TO_SHOW} frames (seen: corner, "
                  f"scale, mismatch {found}; status {status}): {err.decode(errors='replace')}\n"
                  f"{self.desktop.name} said: {self.desktop.said()}")

    def test_whole_scene_at_the_scale_then_escape(self):
        program = self.start()
        self.find_scaled(program)
        self.assertEqual(self.desktop.x_windows(program), [], "the window is an X11 one")
        self.desktop.keys("Escape")
        self.assertEqual(self.desktop.finish(program), (0, b"", []))

    def test_desktop_close_at_the_scale(self):
        program = self.start()
        corner = self.find_scaled(program)
        self.desktop.close_window(corner)
        self.assertEqual(self.desktop.finish(program), (0, b"", []))


class SwayTwoOutputs(OnAScaledScreen, unittest.TestCase):
    """Two outputs, of scale 2 and 1: the window moved from the one it
    opens on to the other while it plays plays on, shown at each one's
    scale."""
    desktop_class = SwayTwoScales
    test_whole_scene_at_the_scale_then_escape = test_desktop_close_at_the_scale = None

    def test_moved_between_scales(self):
        program = self.start()
        program.wait_playing()
        seen = [output["name"] for output in json.loads(self.desktop.ask("-t", "get_outputs", "-r"))
                if output["focused"]]
        scales = {"X11-1": 2, "X11-2": 1}
        self.find_scaled(program, scales[seen[0]])
        other = "X11-2" if seen[0] == "X11-1" else "X11-1"
        self.desktop.ask(f"[pid={program.pid}] move to output {other}")
        self.find_scaled(program, scales[other])
        program.frames(2)
        program.send(signal.SIGTERM)
        self.assertEqual(self.desktop.finish(program), (0, b"", []))


# One class per desktop and mode, e.g. SwayNative, MutterXwayland.
for _name, _desktop in DESKTOPS.items():
    for _mode in ("native", "xwayland"):
        _class = f"{_name.capitalize()}{_mode.capitalize()}"
        globals()[_class] = type(_class, (OnADesktop, unittest.TestCase),
                                 {"desktop_class": _desktop, "mode": _mode, "__module__": __name__})
# One per scaled screen tried: the desktop and its scale, e.g. SwayAt1_5.
# (weston takes whole ones only.)
for _name, _scale in (("weston", 2), ("sway", 2), ("sway", 1.5), ("mutter", 2), ("kwin", 2), ("kwin", 1.5)):
    _class = f"{_name.capitalize()}At{str(_scale).replace('.', '_')}"
    _desktop = type(_class + "Desktop", (DESKTOPS[_name],), {"scale": _scale})
    globals()[_class] = type(_class, (OnAScaledScreen, unittest.TestCase),
                             {"desktop_class": _desktop, "__module__": __name__})


if __name__ == "__main__":
    unittest.main()

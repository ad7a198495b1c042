#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The window and valgrind tests against an installed parade, from the
# source tree of the same version, without building it: what Debian's CI
# (autopkgtest) runs against the package. Only the tests' helper is
# compiled, into a scratch folder. The tests that need the build tree (the
# unit and double tests, the package test) are not among them.
#
#   tools/test-installed.sh [GROUP...]
#
# GROUP: a module or module.Class of tests/e2e (default: every window and
# valgrind group). PARADE_BIN and PARADE_ASSETS name the program and its
# pictures (default: where the Debian package puts them). Needs, beyond
# the package: python3 xvfb xauth xdotool imagemagick weston
# libdecor-0-plugin-1-cairo sway mutter kwin-wayland kwin-style-breeze
# xwayland x11-utils wmctrl dbus-daemon dbus-x11 valgrind, and gcc pkgconf
# libsdl2-dev libsdl2-image-dev for the helper.
set -euo pipefail
cd "$(dirname "$0")/.."
export PARADE_BIN=${PARADE_BIN:-/usr/games/parade}
export PARADE_ASSETS=${PARADE_ASSETS:-/usr/share/games/parade}
[[ -x $PARADE_BIN ]] || { echo "test-installed: no program at $PARADE_BIN" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046  # pkg-config's words are meant to split
cc -std=gnu11 -O2 -o "$work/image_error_text" tests/e2e/image_error_text.c \
  $(pkg-config --cflags --libs SDL2_image sdl2) -ldl
# shellcheck disable=SC2046  # pkg-config's words are meant to split
cc -std=gnu11 -O2 -o "$work/drop_source" tests/e2e/drop_source.c $(pkg-config --cflags --libs x11)
export PARADE_IMAGE_ERROR_TEXT=$work/image_error_text PARADE_DROP_SOURCE=$work/drop_source PYTHONDONTWRITEBYTECODE=1

groups=("$@")
if [[ ${#groups[@]} -eq 0 ]]; then
  groups=(test_program test_hostile test_outside test_wayland test_desktops test_valgrind)
fi
python3 -m unittest -v "${groups[@]/#/tests.e2e.}"

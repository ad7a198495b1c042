#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The window and valgrind tests against an installed parade, from the
# source tree of the same version, without building it: what Debian's CI
# (autopkgtest) runs against the package. Only the tests' helper is
# compiled, into a scratch folder. The tests that need the build tree (the
# unit and double tests, the package test) are not among them.
#
#   tools/test-installed.sh [--label LABEL | GROUP...]
#
# GROUP: a module or module.Class of tests/e2e; LABEL: e2e or valgrind,
# its groups (default: every window and valgrind group). PARADE_BIN and PARADE_ASSETS name the program and its
# pictures (default: where the Debian package puts them). Needs, beyond
# the package, what the README's debian/tests/control block names.
set -euo pipefail
cd "$(dirname "$0")/.."
export PARADE_BIN=${PARADE_BIN:-/usr/games/parade}
export PARADE_ASSETS=${PARADE_ASSETS:-/usr/share/games/parade}
[[ -x $PARADE_BIN ]] || { echo "test-installed: no program at $PARADE_BIN" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046  # pkg-config's words are meant to split
cc -std=gnu11 -O2 -o "$work/library_probe" tests/e2e/library_probe.c \
  $(pkg-config --cflags --libs SDL2_image sdl2) -ldl
# shellcheck disable=SC2046  # pkg-config's words are meant to split
cc -std=gnu11 -O2 -o "$work/drop_source" tests/e2e/drop_source.c $(pkg-config --cflags --libs x11)
export PARADE_LIBRARY_PROBE=$work/library_probe PARADE_DROP_SOURCE=$work/drop_source PYTHONDONTWRITEBYTECODE=1

labels=(e2e valgrind)
if [[ ${1:-} == --label ]]; then
  labels=("${2:?usage: tools/test-installed.sh [--label e2e|valgrind | GROUP...]}")
  shift 2
fi
groups=("$@")
if [[ ${#groups[@]} -eq 0 ]]; then
  mapfile -t groups < <(awk -v labels=" ${labels[*]} " 'index(labels, " " $1 " ") { print $3 }' tests/e2e/groups)
  [[ ${#groups[@]} -gt 0 ]] || { echo "test-installed: no tests are labelled ${labels[*]}" >&2; exit 2; }
fi
python3 -m unittest -v "${groups[@]/#/tests.e2e.}"

#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The window and valgrind tests against an installed parade, from the
# source tree of the same version, without building it: what Debian's CI
# (autopkgtest) runs against the package. Only the tests' helpers are
# built (their own CMake project, tests/e2e), into a scratch folder. The tests that need the build tree (the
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

export PYTHONDONTWRITEBYTECODE=1
work=$(mktemp -d)
# The folder of X sockets the run's servers make, if there was none, goes
# with the run.
python3 -m tests.e2e.x_files before "$work/x-socket-folder-made"
trap 'python3 -m tests.e2e.x_files after "$work/x-socket-folder-made"; rm -rf "$work"' EXIT
cmake -S tests/e2e -B "$work" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
export PARADE_LIBRARY_PROBE=$work/library_probe PARADE_DROP_SOURCE=$work/drop_source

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

#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# clang-tidy (the checks in .clang-tidy) and cppcheck over src/, pyflakes
# over the Python and shellcheck over the shell scripts of the tests, the
# tools and CI, failing on any finding. Needs a configured build folder for
# its compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" >/dev/null

# clang-tidy 16 knows C++23 as c++2b and, with GCC 12's library, needs to be
# told that its concepts suffice for <expected>; libbacktrace's header sits
# in GCC's own include folder, searched last.
gcc_include=$(gcc -print-file-name=include)
echo "== clang-tidy"
run-clang-tidy-16 -p "$build" -clang-tidy-binary clang-tidy-16 -quiet \
  -extra-arg=-std=c++2b "-extra-arg=-include$(pwd)/cmake/clang-expected.h" \
  "-extra-arg=-idirafter$gcc_include" \
  "$(pwd)/src/.*" 2>&1 |
  # Its count of the warnings it read in the libraries' headers, and the
  # commands it runs, say nothing of ours; a finding still fails.
  { grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^clang-tidy-16 ' || true; }

echo "== cppcheck"
cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ \
  --enable=warning,performance,portability --inline-suppr \
  --suppress=missingIncludeSystem -I src src
echo "== pyflakes"
pyflakes3 tests/*.py tests/e2e/*.py bench/*.py tools/*.py
echo "== shellcheck"
shellcheck -x tools/*.sh .ci/run
echo "static checks: clean"

#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Builds the fuzz target over the text printer and the UTF-8 description
# with Clang's libFuzzer (the fuzz preset) and runs it for a bounded time
# (default 60 s; longer by hand: tools/fuzz.sh 3600). New inputs that find
# new paths are kept in the build folder; tests/fuzz/corpus is the seed
# corpus, which the unit test fuzz.text_fuzz.corpus replays with any
# compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz  # the fuzz preset's folder
tools/configure.sh --preset fuzz
cmake --build --preset fuzz --target text_fuzz --parallel "$(nproc)"
mkdir -p "$out/corpus"
status=0
"$out/tests/text_fuzz" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/" \
  "$out/corpus" tests/fuzz/corpus >"$out/fuzz.log" 2>&1 || status=$?
grep -E 'stat::number_of_executed_units|stat::new_units_added|INFO: seed corpus|ERROR|SUMMARY|Test unit written|DONE' \
  "$out/fuzz.log" || true
[ "$status" -eq 0 ] || tail -n 40 "$out/fuzz.log"
exit "$status"

#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Builds the fuzz target over the text printer and the UTF-8 description
# with clang's libFuzzer and runs it for a bounded time (default 60 s;
# longer by hand: tools/fuzz.sh 3600). New inputs that find new paths are
# kept in a scratch folder; tests/fuzz/corpus is the seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=${PARADE_FUZZ_DIR:-build-fuzz}
mkdir -p "$out/corpus"
read -ra icu <<<"$(pkg-config --cflags --libs icu-uc)"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Isrc \
  src/diagnostic/text.cpp tests/fuzz/text_fuzz.cpp "${icu[@]}" -o "$out/text_fuzz"
status=0
"$out/text_fuzz" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/" \
  "$out/corpus" tests/fuzz/corpus >"$out/fuzz.log" 2>&1 || status=$?
grep -E 'stat::number_of_executed_units|stat::new_units_added|INFO: seed corpus|ERROR|SUMMARY|Test unit written|DONE' \
  "$out/fuzz.log" || true
[ "$status" -eq 0 ] || tail -n 40 "$out/fuzz.log"
exit "$status"

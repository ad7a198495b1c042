#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Installs what is missing, builds, and runs every test (headless: the
# window tests start their own Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --tests
build=${PARADE_BUILD_DIR:-build}
# PARADE_CMAKE_ARGS: further settings, split at spaces.
read -ra extra <<<"${PARADE_CMAKE_ARGS:-}"
# The configuration must not warn, with the CMake of any supported release.
configured=$(cmake -S . -B "$build" -DBUILD_TESTING=ON "${extra[@]}" 2>&1) || { echo "$configured" >&2; exit 1; }
if grep -q "CMake \(Deprecation \)\?Warning" <<<"$configured"; then
  echo "$configured" >&2
  echo "tools/test.sh: the configuration warns" >&2
  exit 1
fi
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"

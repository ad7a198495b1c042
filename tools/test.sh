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
tools/configure.sh "$build" -DBUILD_TESTING=ON "${extra[@]}"
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"

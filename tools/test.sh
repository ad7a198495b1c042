#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Installs what is missing, builds, and runs every test (headless: the
# window tests start their own Xvfb). PARADE_PRESET names the CMake preset
# (CMakePresets.json: dev by default; CI uses ci and ci-sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --tests
preset=${PARADE_PRESET:-dev}
tools/configure.sh --preset "$preset"
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset" --parallel "$(nproc)"

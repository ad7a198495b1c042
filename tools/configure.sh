#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Configures a build folder with CMake and fails when the configuration
# warns: it must not, with the CMake of any supported release.
#
#   tools/configure.sh BUILD_DIR [CMAKE_ARGS...]
set -euo pipefail
build=${1:?usage: tools/configure.sh BUILD_DIR [CMAKE_ARGS...]}
shift
cd "$(dirname "$0")/.."
configured=$(cmake -S . -B "$build" "$@" 2>&1) || { echo "$configured" >&2; exit 1; }
if grep -q "CMake \(Deprecation \)\?Warning" <<<"$configured"; then
  echo "$configured" >&2
  echo "tools/configure.sh: the configuration warns" >&2
  exit 1
fi

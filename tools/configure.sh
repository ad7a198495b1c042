#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Configures a build with CMake, by preset or into a folder, and fails when
# the configuration warns: it must not, with the CMake of any supported
# release.
#
#   tools/configure.sh --preset NAME [CMAKE_ARGS...]
#   tools/configure.sh BUILD_DIR [CMAKE_ARGS...]
set -euo pipefail
first=${1:?usage: tools/configure.sh (--preset NAME | BUILD_DIR) [CMAKE_ARGS...]}
shift
if [[ $first == --preset ]]; then
  where=(--preset "${1:?usage: tools/configure.sh --preset NAME [CMAKE_ARGS...]}")
  shift
else
  where=(-S . -B "$first")
fi
cd "$(dirname "$0")/.."
configured=$(cmake "${where[@]}" "$@" 2>&1) || { echo "$configured" >&2; exit 1; }
if grep -q "CMake \(Deprecation \)\?Warning" <<<"$configured"; then
  echo "$configured" >&2
  echo "tools/configure.sh: the configuration warns" >&2
  exit 1
fi

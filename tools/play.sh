#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Installs what is missing, builds, and plays the scene with the project's
# own pictures. Close the window or press Escape to end it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/configure.sh --preset play
cmake --build --preset play --parallel "$(nproc)"
cd assets && exec ../build-play/parade

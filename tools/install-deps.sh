#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Installs from Debian's archive whatever the build, the program and its
# tests need and the machine lacks: as root, or with sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config file
  libsdl2-dev libsdl2-image-dev libx11-dev libwayland-dev libicu-dev libboost-stacktrace-dev
  libgl1-mesa-dri libglx-mesa0
)
case "${1:-}" in
  --tests)
    packages+=(googletest libgtest-dev libgmock-dev python3 xvfb xauth xdotool imagemagick valgrind
               weston libdecor-0-plugin-1-cairo
               lintian desktop-file-utils appstream appstream-compose mandoc git) ;;
  --checks)  # the fuzzer, the Clang build and the static checks
    packages+=(clang libclang-rt-14-dev clang-16 clang-tidy-16 cppcheck pyflakes3 shellcheck) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ${missing[*]}), or install sudo, then run this again." >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
# A failure here is the archive's (status 75, as tools/debian-chroot.sh
# says), which the callers tell apart from a failing test.
if ! "${sudo[@]}" apt-get update -qq ||
   ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2; then
  echo "install-deps: Debian's archive could not give: ${missing[*]}" >&2
  exit 75
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Installs from Debian's archive whatever the build, the program and its
# tests need and the machine lacks: as root, or with sudo.
#
#   tools/install-deps.sh             the build and the program
#   tools/install-deps.sh --tests     and every test
#   tools/install-deps.sh --checks    and the Clang build, fuzzer, static checks
#   tools/install-deps.sh --cross ARCH
#                                     Debian's cross toolchain for ARCH, the
#                                     libraries and GoogleTest as ARCH's, and
#                                     qemu-user to run the tests (ARCH is
#                                     added to dpkg's architectures)
set -euo pipefail
# shellcheck source=tools/archive-status.sh
source "$(dirname "$0")/archive-status.sh"

# The decoration plugin of libdecor's that the release installs with it
# (the first its library recommends): the cairo one on Debian 12, the GTK
# one from 13 on. The window tests hold with either.
default_decoration_plugin() {
  local plugin
  plugin=$(apt-cache depends libdecor-0-0 2>/dev/null |
    awk '$1 ~ /Recommends:$/ { if ($2 ~ /^</) { getline; print $1 } else print $2; exit }')
  echo "${plugin:-libdecor-0-plugin-1-cairo}"
}

# What each kind of test needs beyond the build: the one list of them,
# which the README's Debian blocks and its label table are checked against
# (--print GROUP prints one).
libraries=(libsdl2-dev libsdl2-image-dev libx11-dev libwayland-dev libicu-dev libboost-stacktrace-dev)
drivers=(libgl1-mesa-dri libglx-mesa0)
unit_tests=(libgtest-dev libpng-dev)
window_tests=(python3 xvfb xauth xdotool imagemagick weston "$(default_decoration_plugin)" sway mutter
              kwin-wayland kwin-style-breeze xwayland x11-utils wmctrl dbus-daemon dbus-x11)
memcheck=(valgrind)
package_tests=(lintian desktop-file-utils appstream appstream-compose mandoc git)
packages=(build-essential cmake pkg-config file "${libraries[@]}" "${drivers[@]}")
case "${1:-}" in
  --print)
    case ${2:-} in
      libraries|drivers|unit_tests|window_tests|memcheck|package_tests) declare -n group=$2 ;;
      *) echo "usage: tools/install-deps.sh --print libraries|drivers|unit_tests|window_tests|memcheck|package_tests" >&2
         exit 2 ;;
    esac
    printf '%s\n' "${group[@]}"
    exit 0 ;;
  --cross)
    arch=${2:?usage: tools/install-deps.sh --cross ARCH}
    packages=(cmake make pkg-config dpkg-dev file git qemu-user "crossbuild-essential-$arch")
    for p in "${libraries[@]}" "${unit_tests[@]}" libgmock-dev; do packages+=("$p:$arch"); done ;;
  --tests)
    packages+=(googletest libgmock-dev "${unit_tests[@]}" "${window_tests[@]}" "${memcheck[@]}" "${package_tests[@]}") ;;
  --checks)  # the fuzzer, the Clang build and the static checks
    packages+=(clang-16 libclang-rt-16-dev clang-tidy-16 cppcheck pyflakes3 shellcheck) ;;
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
if [[ -n ${arch:-} ]] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  "${sudo[@]}" dpkg --add-architecture "$arch"
fi
# A failure of the archive itself ends with ARCHIVE_FAILED, which the
# callers tell apart from a failing test; any other (a package name apt
# does not know, a full disk) is a failure. A dpkg lock that another apt
# holds is waited for.
status=0
logged_apt "${sudo[@]}" apt-get "${apt_lock_wait[@]}" update -qq &&
  DEBIAN_FRONTEND=noninteractive logged_apt "${sudo[@]}" apt-get "${apt_lock_wait[@]}" install -y -q \
    --no-install-recommends "${missing[@]}" || status=$?
if [[ $status -eq $ARCHIVE_FAILED ]]; then
  echo "install-deps: Debian's archive could not give: ${missing[*]}" >&2
  exit "$ARCHIVE_FAILED"
elif [[ $status -ne 0 ]]; then
  echo "install-deps: apt-get failed installing: ${missing[*]}" >&2
  exit 1
fi

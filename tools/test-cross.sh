#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The program and its tests built for another architecture with Debian's
# cross toolchain, warning-free, and every test that needs no display (the
# unit and double labels) run under qemu-user. In a minimal chroot of the
# release, with the toolchain and the architecture's libraries, made once
# and reused. As root.
#
#   tools/test-cross.sh ARCH [RELEASE]
#
# By default arm64, i386 and s390x on Debian 12, armhf on 13: 64-bit and
# 32-bit, little-endian and big-endian (s390x), and 32-bit x86 run as it is
# on an x86-64 machine, with no emulation.
#
# Exits with 75 when Debian's archive cannot give the chroot or the
# packages in it (tools/debian-chroot.sh).
set -euo pipefail
arch=${1:?usage: tools/test-cross.sh ARCH [RELEASE]}
case $arch in
  arm64) release=${2:-bookworm} ;;
  armhf) release=${2:-trixie} ;;  # 32-bit, with a 64-bit time_t
  i386) release=${2:-bookworm} ;;  # 32-bit with a 32-bit time_t
  s390x) release=${2:-bookworm} ;;  # big-endian
  *) release=${2:?"tools/test-cross.sh: say the release for $arch"} ;;
esac
cd "$(dirname "$0")/.."
source tools/debian-chroot.sh
need_root "tools/test-cross.sh"

dir=$chroots/$release-cross-$arch
make_chroot "$release" "$dir" || exit
clone_into_chroot "$dir" parade
echo "== the program and its tests for $arch, in $release" >&2
# shellcheck disable=SC2016  # expanded inside the chroot
enter_chroot "$dir" /bin/bash -c '
  set -euo pipefail
  cd /root/parade
  tools/install-deps.sh --cross "$0"
  tools/configure.sh "build-$0" -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake -DPARADE_ARCH="$0" \
    -DBUILD_TESTING=ON -DPARADE_WERROR=ON
  cmake --build "build-$0" --parallel "$(nproc)"
  ctest --test-dir "build-$0" --output-on-failure --parallel "$(nproc)"  # the unit and double tests
' "$arch"

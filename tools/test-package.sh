#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The package as users get it: built by the package workflow, built again
# from a second clone in another folder (the two must be byte-identical),
# then installed on a clean minimal Debian system and played, ended and
# purged there (tests/e2e/test_clean_system.py). As root.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || { echo "tools/test-package.sh needs root (debootstrap, chroot, mount)" >&2; exit 2; }
tools/install-deps.sh --tests

echo "== the package, twice, from clones in two folders" >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for clone in "$work/a" "$work/second-clone"; do
  git clone --quiet --no-local "$(pwd)" "$clone"
  (cd "$clone" && cmake --workflow --preset package >/dev/null)
done
for name in $(cd "$work/a/build-release" && ls parade_*.deb parade-dbgsym_*.ddeb); do
  cmp "$work/a/build-release/$name" "$work/second-clone/build-release/$name"
  echo "$name: the same in both builds" >&2
done

echo "== the package on a clean system" >&2
source tools/debian-chroot.sh
release=bookworm
chroots=${PARADE_CHROOTS:-/var/cache/parade/chroots}
make_chroot "$release" "$chroots/$release-pristine" || exit
PYTHONDONTWRITEBYTECODE=1 PARADE_PACKAGES="$work/a/build-release" PARADE_RELEASE=$release PARADE_CHROOTS=$chroots \
  python3 -m unittest -v tests.e2e.test_clean_system

#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The package as users get it. On Debian 12 (this machine): built by the
# package workflow, built again from a second clone in another folder (the
# two must be byte-identical). On another release: built by the package
# workflow inside a chroot of that release. Then installed on a clean
# minimal system of the release, played, ended and purged there
# (tests/e2e/test_clean_system.py). As root.
#
#   tools/test-package.sh [RELEASE]     (default bookworm)
#
# Exits with 75 when Debian's archive cannot give a chroot or the packages
# in it (tools/debian-chroot.sh).
set -euo pipefail
release=${1:-bookworm}
cd "$(dirname "$0")/.."
source tools/debian-chroot.sh
need_root "tools/test-package.sh"
tools/install-deps.sh --tests

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $release == bookworm ]]; then
  echo "== the package, twice, from clones in two folders" >&2
  for clone in "$work/a" "$work/second-clone"; do
    git clone --quiet --no-local "$(pwd)" "$clone"
    (cd "$clone" && cmake --workflow --preset package >/dev/null)
  done
  for name in $(cd "$work/a/build-release" && ls parade_*.deb parade-dbgsym_*.ddeb); do
    cmp "$work/a/build-release/$name" "$work/second-clone/build-release/$name"
    echo "$name: the same in both builds" >&2
  done
  packages=$work/a/build-release
else
  echo "== the package, built in $release" >&2
  dir=$chroots/$release
  make_chroot "$release" "$dir" || exit
  clone_into_chroot "$dir" parade-package
  enter_chroot "$dir" /bin/bash -c \
    'cd /root/parade-package && tools/install-deps.sh && cmake --workflow --preset package >/dev/null'
  packages=$dir/root/parade-package/build-release
fi

echo "== the package on a clean $release system" >&2
make_chroot "$release" "$chroots/$release-pristine" || exit
# The folder of X sockets its display's server makes, if there was none,
# goes with the run.
export PYTHONDONTWRITEBYTECODE=1
python3 -m tests.e2e.x_files before "$work/x-socket-folder-made"
status=0
PARADE_PACKAGES="$packages" PARADE_RELEASE=$release PARADE_CHROOTS=$chroots \
  python3 -m unittest -v tests.e2e.test_clean_system || status=$?
python3 -m tests.e2e.x_files after "$work/x-socket-folder-made"
exit "$status"

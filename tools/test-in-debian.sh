#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Runs the README's test command on a clean clone of this checkout inside a
# minimal chroot of a Debian release (bookworm, trixie, sid), made once
# with mmdebstrap from the mirror apt here uses, then reused. As root.
#
#   tools/test-in-debian.sh RELEASE
#
# The chroots live in PARADE_CHROOTS (default /var/cache/parade/chroots).
set -euo pipefail
release=${1:?usage: tools/test-in-debian.sh RELEASE}
cd "$(dirname "$0")/.."
source tools/debian-chroot.sh
need_root "tools/test-in-debian.sh"

# Exits with ARCHIVE_FAILED (75) when the archive cannot give the chroot
# or the packages in it; with the suite's own status when a test fails.
dir=$chroots/$release
make_chroot "$release" "$dir" || exit
clone_into_chroot "$dir" parade
echo "== tools/test.sh in $release" >&2
enter_chroot "$dir" /bin/bash -c 'cd /root/parade && tools/test.sh'

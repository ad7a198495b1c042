#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Makes the release tarball of a commit: parade-VERSION.tar.gz and its
# SHA-256 beside it (parade-VERSION.tar.gz.sha256), in OUT (default:
# the current folder). The tarball holds the tracked files but what
# .gitattributes marks export-ignore (CI's script and the Git and
# clang-tidy settings: neither the build nor the tests use them). The same
# commit gives the same bytes every time:
# git archive dates every member by the commit, gzip -n writes no name and
# no time. The version is the commit's own, and its CMake project version,
# the newest CHANGELOG entry and so the metainfo's newest release (made
# from the CHANGELOG) must agree.
#
#   tools/release.sh [COMMIT [OUT]]
set -euo pipefail
commit=${1:-HEAD}
# OUT is taken from where the tool is called.
mkdir -p "${2:-.}"
out=$(cd "${2:-.}" && pwd)
cd "$(dirname "$0")/.."
root=$(pwd)

version=$(git show "$commit:CMakeLists.txt" | sed -n 's/^project(parade VERSION \([0-9.]*\) .*/\1/p')
changelog=$(git show "$commit:CHANGELOG" | sed -n '1s/^parade (\([^)]*\)).*/\1/p')
if [[ -z $version || $version != "$changelog" ]]; then
  echo "release: the CMake project version ($version) and the newest CHANGELOG entry ($changelog) differ" >&2
  exit 1
fi

name=parade-$version
cd "$out"
git -C "$root" archive --format=tar --prefix="$name/" "$commit" | gzip -9n >"$name.tar.gz"
sha256sum "$name.tar.gz" >"$name.tar.gz.sha256"
cat "$name.tar.gz.sha256"

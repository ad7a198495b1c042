#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Makes the release tarball of a released version: parade-VERSION.tar.gz
# and its SHA-256 beside it (parade-VERSION.tar.gz.sha256), in OUT
# (default: the current folder, a relative OUT taken from there).
#
#   tools/release.sh [COMMIT | VERSION] [OUT]
#
# A version is released when its CHANGELOG entry names a distribution
# (Debian's UNRELEASED marks one still in the making), and one version is
# one tree, ever: RELEASES records each release's version, commit and
# tarball SHA-256. Given a recorded VERSION, the tarball is made again from
# its commit and must match the record. Given a COMMIT (default HEAD), its
# CMake project version, its newest CHANGELOG entry and so the metainfo's
# newest release must agree and be released; a version not yet recorded is
# made and its line added to RELEASES (to be committed), a recorded one
# only from a commit of the recorded tree.
#
# The tarball holds the tracked files but what .gitattributes marks
# export-ignore (CI's script and the Git and clang-tidy settings: neither
# the build nor the tests use them). The same tree gives the same bytes:
# git archive dates every member by the commit, gzip -n writes no name and
# no time.
set -euo pipefail
what=${1:-HEAD}
mkdir -p "${2:-.}"
out=$(cd "${2:-.}" && pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
record=$root/RELEASES

# shellcheck source=tools/changelog.sh
source tools/changelog.sh
fail() { echo "release: $*" >&2; exit 1; }

# The recorded line of a version: VERSION COMMIT SHA256.
recorded() { if [[ -f $record ]]; then awk -v v="$1" '$1 == v' "$record"; fi; }

if [[ $what =~ ^v?[0-9]+(\.[0-9]+)+$ ]]; then
  line=$(recorded "${what#v}")
  [[ -n $line ]] || fail "${what#v} is not recorded in RELEASES (give a commit to release it)"
  commit=$(awk '{print $2}' <<<"$line")
else
  commit=$(git rev-parse --verify --quiet "$what^{commit}") || fail "no commit $what"
fi

version=$(git show "$commit:CMakeLists.txt" | sed -n 's/^project(parade VERSION \([0-9.]*\) .*/\1/p')
changelog=$(git show "$commit:CHANGELOG")
newest_entry "$changelog" || fail "the newest CHANGELOG entry of $commit is not in Debian's form: ${changelog%%$'\n'*}"
if [[ -z $version || $version != "$entry_version" ]]; then
  fail "the CMake project version ($version) and the newest CHANGELOG entry ($entry_version) differ"
fi
[[ $entry_distribution != UNRELEASED ]] || fail "$version is not released: its CHANGELOG entry says UNRELEASED"

line=$(recorded "$version")
if [[ -n $line ]]; then
  read -r _ released_commit released_sha <<<"$line"
  if [[ $(git rev-parse "$commit^{tree}") != $(git rev-parse "$released_commit^{tree}") ]]; then
    fail "$version was released from $released_commit; $commit holds another tree (move to a new version)"
  fi
fi

name=parade-$version
cd "$out"
git -C "$root" archive --format=tar --prefix="$name/" "$commit" | gzip -9n >"$name.tar.gz"
sha256sum "$name.tar.gz" >"$name.tar.gz.sha256"
sha=$(cut -d ' ' -f 1 "$name.tar.gz.sha256")
if [[ -n $line ]]; then
  [[ $sha == "$released_sha" ]] || fail "$name.tar.gz made again is $sha, not the recorded $released_sha"
else
  echo "$version $(git -C "$root" rev-parse "$commit") $sha" >>"$record"
  echo "release: $version recorded in RELEASES; commit it" >&2
fi
cat "$name.tar.gz.sha256"

#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Makes the release tarball of a released version: parade-VERSION.tar.gz
# and its SHA-256 beside it (parade-VERSION.tar.gz.sha256), in OUT
# (default: the current folder, a relative OUT taken from there).
#
#   tools/release.sh [COMMIT | VERSION] [OUT]
#   tools/release.sh --snapshot [COMMIT] [OUT]
#
# A version is released when its CHANGELOG entry names a distribution
# (Debian's UNRELEASED marks one still in the making), and one version is
# one tree, ever: RELEASES records each release's version and tarball
# SHA-256, in the release commit itself, so that every commit after it, in
# any clone, has the record. The tarball leaves RELEASES out, so adding the
# line does not change the bytes it records. (Lines of three fields, from
# before, also name the release commit, which did not hold them.)
#
# Given a COMMIT (default HEAD), its CMake project version, its newest
# CHANGELOG entry and so the metainfo's newest release must agree and be
# released; a version recorded (in the commit's RELEASES or the work
# tree's) must come out with the recorded bytes, or the commit holds
# another tree of it and is refused; a version not yet recorded is made
# and its line added to the work tree's RELEASES, to be committed with the
# release. Given a recorded VERSION, its tarball is made again from its
# release commit and must match the record.
#
# --snapshot makes the tarball of an UNRELEASED commit, named as Debian
# names a snapshot of the version in the making:
# parade-VERSION~gitYYYYMMDD.HASH.tar.gz (the commit's date and short
# hash), and records nothing.
#
# The tarball holds the tracked files but what .gitattributes marks
# export-ignore (RELEASES, CI's script and the Git and clang-tidy
# settings: neither the build nor the tests use them). The same tree gives
# the same bytes: every member is dated by the newest CHANGELOG entry (a
# snapshot's by its commit), gzip -n writes no name and no time.
set -euo pipefail
snapshot=false
if [[ ${1:-} == --snapshot ]]; then
  snapshot=true
  shift
fi
what=${1:-HEAD}
mkdir -p "${2:-.}"
out=$(cd "${2:-.}" && pwd)
cd "$(dirname "$0")/.."
root=$(pwd)

# shellcheck source=tools/changelog.sh
source tools/changelog.sh
fail() { echo "release: $*" >&2; exit 1; }

# The recorded line of VERSION in RELEASES as the work tree holds it, or
# else as COMMIT does: VERSION SHA256, or VERSION COMMIT SHA256.
recorded() {
  { cat RELEASES 2>/dev/null || true; git show "$2:RELEASES" 2>/dev/null || true; } |
    awk -v v="$1" '$1 == v { print; exit }'
}

# The commit a recorded line names, or else the first that wrote a line
# of its version.
release_commit() {
  local version=$1 commit sha
  read -r _ commit sha <<<"$2"
  if [[ -n $sha ]]; then
    echo "$commit"
    return
  fi
  commit=$(git log --format=%H --reverse -G"^${version//./\\.} " -- RELEASES | head -n 1)
  [[ -n $commit ]] || fail "$version: the commit that recorded it is not in this clone's history"
  echo "$commit"
}

# The tar of COMMIT's tree under NAME/, dated EPOCH: the tree less
# RELEASES, archived as a commit of its own whose every field is fixed,
# so that the bytes come of the tree and the date alone, not of the
# commit that holds the record. The settings that would change them are
# pinned.
archive() {
  local tree stand_in
  tree=$(git -C "$root" ls-tree "$1" | grep -v $'\tRELEASES$' | git -C "$root" mktree)
  stand_in=$(GIT_AUTHOR_NAME=parade GIT_AUTHOR_EMAIL=parade GIT_AUTHOR_DATE="@$3 +0000" \
    GIT_COMMITTER_NAME=parade GIT_COMMITTER_EMAIL=parade GIT_COMMITTER_DATE="@$3 +0000" \
    git -C "$root" -c commit.gpgSign=false -c i18n.commitEncoding=UTF-8 commit-tree -m "$2" "$tree")
  git -C "$root" -c tar.umask=0002 -c core.autocrlf=false archive --format=tar --prefix="$2/" "$stand_in"
}

by_version=false
if [[ $what =~ ^v?[0-9]+(\.[0-9]+)+$ ]] && ! $snapshot; then
  by_version=true
  line=$(recorded "${what#v}" HEAD)
  [[ -n $line ]] || fail "${what#v} is not recorded in RELEASES (give a commit to release it)"
  commit=$(release_commit "${what#v}" "$line")
else
  commit=$(git rev-parse --verify --quiet "$what^{commit}") || fail "no commit $what"
fi

version=$(git show "$commit:CMakeLists.txt" | sed -n 's/^project(parade VERSION \([0-9.]*\) .*/\1/p')
changelog=$(git show "$commit:CHANGELOG")
newest_entry "$changelog" || fail "the newest CHANGELOG entry of $commit is not in Debian's form: ${changelog%%$'\n'*}"
if [[ -z $version || $version != "$entry_version" ]]; then
  fail "the CMake project version ($version) and the newest CHANGELOG entry ($entry_version) differ"
fi

if $snapshot; then
  [[ $entry_distribution == UNRELEASED ]] ||
    fail "$version is released: its tarball is tools/release.sh $version, not a snapshot"
  name=parade-$version~git$(TZ=UTC git log -1 --date=format-local:%Y%m%d --format=%cd "$commit").$(git rev-parse --short=7 "$commit")
  line=""
else
  [[ $entry_distribution != UNRELEASED ]] || fail "$version is not released: its CHANGELOG entry says UNRELEASED"
  name=parade-$version
  line=$(recorded "$version" "$commit")
fi

cd "$out"
if [[ $(wc -w <<<"$line") -eq 3 ]]; then
  # A release from before the record lived in its commit: that commit
  # archived as it is.
  git -C "$root" archive --format=tar --prefix="$name/" "$commit" | gzip -9n >"$name.tar.gz"
else
  epoch=$entry_epoch
  if $snapshot; then epoch=$(git -C "$root" log -1 --format=%ct "$commit"); fi
  archive "$commit" "$name" "$epoch" | gzip -9n >"$name.tar.gz"
fi
sha256sum "$name.tar.gz" >"$name.tar.gz.sha256"
sha=$(cut -d ' ' -f 1 "$name.tar.gz.sha256")
if [[ -n $line ]]; then
  released_sha=$(awk '{ print $NF }' <<<"$line")
  if [[ $sha != "$released_sha" ]]; then
    rm -f "$name.tar.gz" "$name.tar.gz.sha256"
    $by_version && fail "$name.tar.gz made again is $sha, not the recorded $released_sha"
    fail "$version is recorded with tarball $released_sha; $commit makes $sha, another tree (move to a new version)"
  fi
elif ! $snapshot; then
  echo "$version $sha" >>"$root/RELEASES"
  echo "release: $version recorded in RELEASES; commit it with the release (git commit --amend RELEASES)" >&2
fi
cat "$name.tar.gz.sha256"

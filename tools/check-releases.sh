#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Fails when a recorded release no longer comes out as recorded (its
# commit gone, its tarball's bytes changed), when the versions in RELEASES
# do not rise, or when this commit goes on from a released version without
# moving to a new, unreleased one (it may differ from the release only in
# what the tarball leaves out, RELEASES among it).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/changelog.sh
source tools/changelog.sh
fail() { echo "check-releases: $*" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
previous=""
if [[ -f RELEASES ]]; then
  while read -r version first second; do
    [[ -n $first ]] || fail "RELEASES: a line without version and SHA-256: $version"
    if [[ -n $previous && $(printf '%s\n%s\n' "$previous" "$version" | sort -V | tail -n 1) != "$version" ]]; then
      fail "RELEASES: $version comes after $previous"
    fi
    previous=$version
    if [[ -n $second ]]; then
      git cat-file -e "$first^{commit}" 2>/dev/null || fail "$version: its commit $first is not in this repository"
    fi
    tools/release.sh "$version" "$out" >/dev/null
    echo "$version: made again as recorded"
  done <RELEASES
fi

newest_entry "$(cat CHANGELOG)" || fail "the newest CHANGELOG entry is not in Debian's form: $(head -n 1 CHANGELOG)"
version=$entry_version distribution=$entry_distribution
line=$(awk -v v="$version" '$1 == v' RELEASES 2>/dev/null || true)
if [[ $distribution == UNRELEASED ]]; then
  [[ -z $line ]] || fail "$version is released; the work after it needs a new version"
  echo "$version: in the making (UNRELEASED)"
elif [[ -z $line ]]; then
  fail "$version is marked released but not recorded: tools/release.sh HEAD, then commit RELEASES with the release"
elif ! tools/release.sh HEAD "$out" >/dev/null 2>&1; then
  fail "$version is released; the work after it needs a new, UNRELEASED version in CHANGELOG and CMakeLists.txt"
else
  echo "$version: this commit is its release"
fi

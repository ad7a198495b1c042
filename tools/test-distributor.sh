#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The README's section for distributors, followed as written: a debian/
# made of its blocks around the orig tarball the release tool makes for
# this commit (a recorded release's bytes, or else a snapshot of the
# version in the making), built in a clean minimal chroot of RELEASE as a
# normal user without network: source and binary, first with the
# Build-Depends for the tests that need no display, then with those for
# the whole suite, and once with the nocheck option and profile; lintian
# (--pedantic) on what the first build made, every tag it gives explained
# in the README; then the installed-program tests (debian/tests/control)
# against the package on another clean system, without its debug
# package, first without the package's Recommends and then with them. On
# bookworm the build is a backport. As root.
#
#   tools/test-distributor.sh RELEASE     (bookworm, trixie, sid)
#
# Exits with 75 when Debian's archive cannot give a chroot or the packages
# in it (tools/debian-chroot.sh).
set -euo pipefail
release=${1:?usage: tools/test-distributor.sh RELEASE}
cd "$(dirname "$0")/.."
source tools/debian-chroot.sh
source tools/changelog.sh
need_root "tools/test-distributor.sh"

pristine=$chroots/$release-pristine
make_chroot "$release" "$pristine" || exit
work=$(mktemp -d -p "$chroots" parade-distributor-XXXXXX)
cleanup() {
  local dir
  for dir in "$work/build" "$work/installed-without" "$work/installed-with"; do
    if [[ -d $dir ]]; then unmount_chroot "$dir"; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The orig tarball, as the release tool makes it: a released version's
# recorded bytes, or a snapshot of the one in the making.
newest_entry "$(cat CHANGELOG)" || { echo "test-distributor: the CHANGELOG's newest entry is not in Debian's form" >&2; exit 1; }
if [[ $entry_distribution == UNRELEASED ]]; then
  tools/release.sh --snapshot HEAD "$work" >/dev/null
else
  tools/release.sh "$entry_version" "$work" >/dev/null
  tools/release.sh HEAD "$work" >/dev/null  # and this commit is that release
fi
tarball=$(cd "$work" && ls parade-*.tar.gz)
upstream=${tarball#parade-}
upstream=${upstream%.tar.gz}
orig=parade_$upstream.orig.tar.gz
mv "$work/$tarball" "$work/$orig"
rm "$work/$tarball.sha256"
# Inside a chroot: as root, or as the user `parade` (made here) in a
# network namespace of its own, with nothing of this machine's environment.
as_root() {
  chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "${ci_mark[@]}" /bin/sh -c "$2"
}
as_user() {
  unshare --net chroot "$1" /usr/sbin/runuser -u parade -- /usr/bin/env -i HOME=/home/parade \
    PATH=/usr/bin:/bin LANG=C.UTF-8 "${ci_mark[@]}" /bin/sh -c "$2"
}
# apt inside: a failure of the archive ends the run with ARCHIVE_FAILED.
apt_inside() {
  logged_apt as_root "$1" "$2" || exit
}
new_system() {
  cp -a "$pristine" "$1"
  mount_chroot "$1"
  apt_inside "$1" "useradd --create-home parade && apt-get update -qq"
}

# A source tree per set of Build-Depends, its debian/ written from the
# README's blocks (nocheck: the first set, built with the option and the
# profile).
variants=(nocheck tests suite)
for variant in "${variants[@]}"; do
  mkdir -p "$work/$variant/parade-$upstream"
  tar -xzf "$work/$orig" --strip-components=1 -C "$work/$variant/parade-$upstream"
  cp "$work/$orig" "$work/$variant/"
  python3 - README.md "$work/$variant/parade-$upstream" "$variant" "$release" "$upstream" <<'PY'
import os, re, sys, textwrap
readme, tree, variant, release, version = sys.argv[1:]
blocks = {m.group(1): textwrap.dedent(m.group(2)) for m in
          re.finditer(r"<!-- (debian/[^>]*?) -->\n\n((?:(?:    .*)?\n)+)", open(readme).read())}
suffix = ", the whole suite" if variant == "suite" else ""
def fields(text):
    return dict(re.findall(r"(?m)^([A-Za-z-]+): (.*(?:\n .*)*)", text))
control, build = fields(blocks["debian/control"]), fields(blocks["debian/control" + suffix])
debian = os.path.join(tree, "debian")
os.makedirs(os.path.join(debian, "source"))
os.makedirs(os.path.join(debian, "tests"))
def write(name, text, mode=0o644):
    with open(os.path.join(debian, name), "w") as f:
        f.write(text)
    os.chmod(os.path.join(debian, name), mode)
write("control", f"""Source: parade
Section: games
Maintainer: A Maintainer <maintainer@example.org>
Build-Depends: {build["Build-Depends"]}
Standards-Version: 4.7.0
Rules-Requires-Root: no

Package: parade
Architecture: any
Depends: {control["Depends"]}
Recommends: {control["Recommends"]}
Description: row of figures walking across a landscape
 A small window in which six figures walk from left to right, over and
 over, until it is closed.
""")
write("rules", blocks["debian/rules" + suffix].strip("\n") + "\n", 0o755)
write("tests/control", blocks["debian/tests/control"])
write("source/format", "3.0 (quilt)\n")
# The upstream copyright file, the packaging's own stanza after its first
# Files one.
header, files, rest = open(os.path.join(tree, "docs", "copyright")).read().split("\n\n", 2)
packaging = blocks["debian/copyright, after the first Files stanza"].strip("\n")
write("copyright", "\n\n".join([header, files, packaging, rest]))
revision, distribution = ("1~bpo12+1", "bookworm-backports") if release == "bookworm" else ("1", "unstable")
write("changelog", f"""parade ({version}-{revision}) {distribution}; urgency=medium

  * Packaged from the release tarball.

 -- A Maintainer <maintainer@example.org>  Sat, 19 Dec 2026 12:00:00 +0000
""")
PY
done

echo "== $release: the builds, as a normal user without network" >&2
build=$work/build
new_system "$build"
cp -a "$work/nocheck" "$work/tests" "$work/suite" "$build/home/parade/"
apt_inside "$build" "chown -R parade: /home/parade &&
  apt-get install -y -qq --no-install-recommends build-essential dpkg-dev lintian"
# The Standards-Version: the newest policy this release's lintian knows.
standards=$(python3 -c 'import json, sys
newest = max(json.load(open(sys.argv[1]))["releases"], key=lambda r: r["epoch"])
print(".".join(newest["version"].split(".")[:3]))' "$build/usr/share/lintian/data/debian-policy/releases.json")
sed -i "s/^Standards-Version: .*/Standards-Version: $standards/" "$build"/home/parade/*/parade-*/debian/control
for variant in "${variants[@]}"; do
  src=/home/parade/$variant/parade-$upstream
  options=()
  profile=()
  if [[ $variant == nocheck ]]; then
    options=(DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck)
    profile=(-P nocheck)
  fi
  apt_inside "$build" "apt-get build-dep -y -qq --no-install-recommends ${profile[*]} $src"
  log=$build/home/parade/$variant/build.log
  if ! as_user "$build" "cd $src && ${options[*]} dpkg-buildpackage -us -uc" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "== $release, $variant: the build failed" >&2
    exit 1
  fi
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" || true)
  if [[ $variant == nocheck ]]; then
    if [[ -n $summary ]]; then
      echo "== $release, nocheck: the tests ran all the same ($summary)" >&2
      exit 1
    fi
    summary="no tests run"
  elif [[ -z $summary || $summary != "100% tests passed"* ]]; then
    tail -n 60 "$log" >&2
    echo "== $release, $variant: the tests did not all run and pass (${summary:-no summary})" >&2
    exit 1
  fi
  echo "== $release, $variant Build-Depends: source and binary built; $summary" >&2
done

# lintian on the source, the changes, the package and its debug package:
# every tag it gives is one the README explains.
dir=/home/parade/tests
made=$(cd "$build$dir" && echo parade_*.dsc parade_*_*.changes parade_*.deb parade-dbgsym_*.deb)
for file in $made; do
  [[ -f $build$dir/$file ]] || { echo "== $release: the build made no $file" >&2; exit 1; }
done
report=$(as_user "$build" "cd $dir && lintian --pedantic --display-experimental --no-tag-display-limit $made 2>&1 || true")
tags=$(sed -n 's/^[EWIPX]: [^:]*: \([a-z0-9-]*\).*/\1/p' <<<"$report" | sort -u)
# The README's table after its mark: | `tag` | why |.
explained=$(awk '/^<!-- lintian, the tags explained -->$/ { on = 1; next }
                 on && /^\| `/ { split($0, cell, "`"); print cell[2]; next }
                 on && NF && !/^\|/ { exit }' README.md | sort -u)
unexplained=$(comm -23 <(sed '/^$/d' <<<"$tags") <(sed '/^$/d' <<<"$explained"))
if [[ -n $unexplained ]]; then
  echo "$report" >&2
  echo "== $release: lintian gives tags the README does not explain: $(tr '\n' ' ' <<<"$unexplained")" >&2
  exit 1
fi
echo "== $release: lintian --pedantic: $(sed '/^$/d' <<<"$tags" | wc -l) tags, each explained in the README" >&2

debs=$(cd "$build/home/parade/tests" && ls parade_*.deb)
# debian/tests/control's tests for this architecture, each a line: its
# Depends but the package, a tab, its command.
mapfile -t tests < <(python3 - "$work/tests/parade-$upstream/debian/tests/control" "$(dpkg --print-architecture)" <<'PY'
import re, sys
control, architecture = sys.argv[1:]
for stanza in re.split(r"\n\s*\n", open(control).read().strip()):
    fields = {k: " ".join(v.split()) for k, v in re.findall(r"(?m)^([A-Za-z-]+):(.*(?:\n .*)*)", stanza)}
    if architecture not in fields.get("Architecture", architecture).split():
        continue
    depends = [d.strip() for d in fields["Depends"].split(",") if d.strip() != "parade"]
    print(" ".join(depends) + "\t" + fields["Test-Command"])
PY
)
[[ ${#tests[@]} -gt 0 ]] || { echo "== $release: debian/tests/control has no test for this architecture" >&2; exit 1; }
# On a clean system each: as autopkgtest installs the package and the
# tests' Depends, without Recommends; then as apt does by default, with
# every Recommends (libdecor's brings its default plugin). Each test runs
# with its own Depends and those of the tests before it.
for recommends in without with; do
  installed=$work/installed-$recommends
  new_system "$installed"
  cp "$build/home/parade/tests/$debs" "$installed/tmp/"
  cp -a "$work/tests/parade-$upstream" "$installed/home/parade/source"
  option=--no-install-recommends
  [[ $recommends == with ]] && option=--install-recommends
  for test in "${tests[@]}"; do
    depends=${test%%$'\t'*}
    command=${test#*$'\t'}
    echo "== $release: $command on a clean system, $recommends the Recommends, no debug package" >&2
    apt_inside "$installed" "chown -R parade: /home/parade && apt-get install -y -qq $option /tmp/$debs $depends"
    echo "== $release: $(dpkg-query --admindir="$installed/var/lib/dpkg" -W | wc -l) packages installed" >&2
    if dpkg-query --admindir="$installed/var/lib/dpkg" -W parade-dbgsym >/dev/null 2>&1; then
      echo "== the debug package came in: the test would not be of a stripped program" >&2
      exit 1
    fi
    as_user "$installed" "cd /home/parade/source && $command"
  done
  unmount_chroot "$installed"
  rm -rf "$installed"
done
echo "== $release: the distributor's way passes" >&2

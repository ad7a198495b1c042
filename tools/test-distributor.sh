#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The README's section for distributors, followed as written: a debian/
# made of its blocks around this commit's tarball, built in a clean minimal
# chroot of RELEASE as a normal user without network, first with the
# Build-Depends for the tests that need no display, then with those for
# the whole suite; then the installed-program tests (debian/tests/control)
# against the package on another clean system, without its debug package.
# On bookworm the build is a backport. As root.
#
#   tools/test-distributor.sh RELEASE     (bookworm, trixie, sid)
#
# Exits with 75 when Debian's archive cannot give a chroot or the packages
# in it (tools/debian-chroot.sh).
set -euo pipefail
release=${1:?usage: tools/test-distributor.sh RELEASE}
cd "$(dirname "$0")/.."
source tools/debian-chroot.sh
need_root "tools/test-distributor.sh"

version=$(sed -n 's/^project(parade VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
pristine=$chroots/$release-pristine
make_chroot "$release" "$pristine" || exit
work=$(mktemp -d -p "$chroots" parade-distributor-XXXXXX)
cleanup() {
  local dir
  for dir in "$work/build" "$work/installed"; do [[ -d $dir ]] && unmount_chroot "$dir"; done
  rm -rf "$work"
}
trap cleanup EXIT

# The orig tarball: what tools/release.sh puts in a release's.
orig=parade_$version.orig.tar.gz
git archive --format=tar --prefix="parade-$version/" HEAD | gzip -9n >"$work/$orig"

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
# README's blocks.
variants=(tests suite)
for variant in "${variants[@]}"; do
  mkdir -p "$work/$variant/parade-$version"
  tar -xzf "$work/$orig" --strip-components=1 -C "$work/$variant/parade-$version"
  cp "$work/$orig" "$work/$variant/"
  python3 - README.md "$work/$variant/parade-$version" "$variant" "$release" "$version" <<'PY'
import os, re, shutil, sys, textwrap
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
Priority: optional
Maintainer: A Maintainer <maintainer@localhost>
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
write("rules", "#!/usr/bin/make -f\n" + blocks["debian/rules" + suffix].strip("\n") + "\n", 0o755)
write("tests/control", blocks["debian/tests/control"])
write("source/format", "3.0 (quilt)\n")
shutil.copy(os.path.join(tree, "docs", "copyright"), os.path.join(debian, "copyright"))
revision, distribution = ("1~bpo12+1", "bookworm-backports") if release == "bookworm" else ("1", "unstable")
write("changelog", f"""parade ({version}-{revision}) {distribution}; urgency=medium

  * Packaged from the release tarball.

 -- A Maintainer <maintainer@localhost>  Sat, 19 Dec 2026 12:00:00 +0000
""")
PY
done

echo "== $release: the build, as a normal user without network" >&2
build=$work/build
new_system "$build"
cp -a "$work/tests" "$work/suite" "$build/home/parade/"
apt_inside "$build" "chown -R parade: /home/parade && apt-get install -y -qq --no-install-recommends build-essential dpkg-dev"
for variant in "${variants[@]}"; do
  src=/home/parade/$variant/parade-$version
  apt_inside "$build" "apt-get build-dep -y -qq --no-install-recommends $src"
  log=$build/home/parade/$variant/build.log
  if ! as_user "$build" "cd $src && dpkg-buildpackage -us -uc -b" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "== $release, $variant: the build failed" >&2
    exit 1
  fi
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" || true)
  if [[ -z $summary || $summary != "100% tests passed"* ]]; then
    tail -n 60 "$log" >&2
    echo "== $release, $variant: the tests did not all run and pass (${summary:-no summary})" >&2
    exit 1
  fi
  echo "== $release, $variant Build-Depends: built; $summary" >&2
done

echo "== $release: the installed-program tests on a clean system, no debug package" >&2
installed=$work/installed
new_system "$installed"
debs=$(cd "$build/home/parade/tests" && ls parade_*.deb)
cp "$build/home/parade/tests/$debs" "$installed/tmp/"
cp -a "$work/tests/parade-$version" "$installed/home/parade/source"
depends=$(sed -n '/^Depends:/,/^[A-Z]/p' "$work/tests/parade-$version/debian/tests/control" |
          sed -e 's/^Depends://' -e '/^[A-Z]/d' | tr ',\n' '  ' | sed 's/\bparade\b//')
apt_inside "$installed" "chown -R parade: /home/parade && apt-get install -y -qq /tmp/$debs $depends"
if dpkg-query --admindir="$installed/var/lib/dpkg" -W parade-dbgsym >/dev/null 2>&1; then
  echo "== the debug package came in: the test would not be of a stripped program" >&2
  exit 1
fi
command=$(sed -n 's/^Test-Command: //p' "$work/tests/parade-$version/debian/tests/control")
as_user "$installed" "cd /home/parade/source && $command"
echo "== $release: the distributor's way passes" >&2

#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The README's section for distributors, followed as written with Debian's
# own tools: a debian/ made of its blocks around the orig tarball the
# release tool makes for this commit (a recorded release's bytes, or else
# a snapshot of the version in the making); sbuild in a clean chroot of
# RELEASE, without network, once with each set of Build-Depends and once
# with the nocheck option and profile, lintian (--pedantic) after the first
# set's build, every tag it gives explained in the README; blhc on that
# build's log; autopkgtest on a clean testbed, without the package's
# Recommends and then with them; piuparts: install and purge, and the
# upgrade from the last release built the same way; reprotest on the
# nocheck build. On bookworm the build is a backport. As root.
#
#   tools/test-distributor.sh RELEASE     (bookworm, trixie, sid)
#
# Exits with 75 when Debian's archive cannot give a chroot or the packages
# in it.
set -euo pipefail
release=${1:?usage: tools/test-distributor.sh RELEASE}
cd "$(dirname "$0")/.."
source tools/debian-chroot.sh
source tools/changelog.sh
need_root "tools/test-distributor.sh"
distribution=unstable
[[ $release == bookworm ]] && distribution=bookworm-backports

# Debian's tools, and subordinate ids for root: sbuild, autopkgtest and
# mmdebstrap make their chroots in a user namespace of their own.
tools=(sbuild mmdebstrap autopkgtest piuparts blhc reprotest uidmap faketime dpkg-dev)
missing=()
for tool in "${tools[@]}"; do
  dpkg-query -W -f '${Status}\n' "$tool" 2>/dev/null | grep -q "install ok installed" || missing+=("$tool")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  logged_apt apt-get "${apt_lock_wait[@]}" update -qq || exit
  DEBIAN_FRONTEND=noninteractive logged_apt apt-get "${apt_lock_wait[@]}" install -y -qq --no-install-recommends \
    "${missing[@]}" || exit
fi
if ! grep -q '^root:' /etc/subuid || ! grep -q '^root:' /etc/subgid; then
  echo "== giving root subordinate ids (100000-165535) for the tools' user namespaces" >&2
  usermod --add-subuids 100000-165535 --add-subgids 100000-165535 root
fi

work=$(mktemp -d -p "$chroots" parade-distributor-XXXXXX)
# reprotest's chroot has mounts of the host's: those go first.
cleanup() {
  if [[ -d $work/reprotest-root ]]; then unmount_chroot "$work/reprotest-root"; fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
mirror=$(debian_mirror)

# A chroot tarball of RELEASE, made once by mmdebstrap and then reused:
# buildd for sbuild and reprotest, minbase for autopkgtest and piuparts.
# Snapshots of unstable can carry an expired Release file; inside only,
# apt may take it (its signature is still checked).
tarball() {
  local variant=$1 path=$chroots/$release-$1.tar.gz
  if [[ ! -f $path ]]; then
    echo "== making a $variant chroot tarball of $release from the mirror in apt's sources" >&2
    mkdir -p "$chroots"
    if ! mmdebstrap --quiet --mode=unshare --variant="$variant" \
      --aptopt='Acquire::Check-Valid-Until "false"' "$release" "$path.new.tar.gz" "$mirror" \
      >"$work/mmdebstrap.log" 2>&1; then
      tail -n 30 "$work/mmdebstrap.log" >&2
      rm -f "$path.new.tar.gz"
      archive_failed_in "$work/mmdebstrap.log" && exit "$ARCHIVE_FAILED"
      exit 1
    fi
    mv "$path.new.tar.gz" "$path"
  fi
  echo "$path"
}
buildd=$(tarball buildd)
minbase=$(tarball minbase)

# The Standards-Version: the newest policy this release's lintian knows
# (its package alone, unpacked).
mmdebstrap --quiet --mode=unshare --variant=extract --include=lintian \
  --aptopt='Acquire::Check-Valid-Until "false"' "$release" "$work/lintian.tar" "$mirror" >"$work/mmdebstrap.log" 2>&1 ||
  { tail -n 30 "$work/mmdebstrap.log" >&2; archive_failed_in "$work/mmdebstrap.log" && exit "$ARCHIVE_FAILED"; exit 1; }
standards=$(tar -xOf "$work/lintian.tar" ./usr/share/lintian/data/debian-policy/releases.json | python3 -c 'import json, sys
newest = max(json.load(sys.stdin)["releases"], key=lambda r: r["epoch"])
print(".".join(newest["version"].split(".")[:3]))')

# sbuild's settings, as a maintainer's ~/.sbuildrc would have them.
cat >"$work/sbuildrc" <<EOF
\$chroot_mode = 'unshare';
\$run_lintian = 0;
\$lintian_opts = ['--pedantic', '--display-experimental', '--no-tag-display-limit'];
\$run_piuparts = 0;
\$run_autopkgtest = 0;
1;
EOF
export SBUILD_CONFIG=$work/sbuildrc

# An orig tarball's tree with a debian/ made of README's blocks, as
# VARIANT (nocheck, tests, suite), in DIR: echoes the tree.
debian_tree() {
  local orig=$1 readme=$2 variant=$3 dir=$4 version
  version=${orig##*/parade_}
  version=${version%.orig.tar.gz}
  mkdir -p "$dir/parade-$version"
  tar -xzf "$orig" --strip-components=1 -C "$dir/parade-$version"
  cp "$orig" "$dir/"
  tools/debian_source.py "$readme" "$dir/parade-$version" "$variant" "$release" "$version" "$standards"
  echo "$dir/parade-$version"
}

# sbuild on a tree in the chroot tarball, its outputs and log beside the
# tree; the rest of the arguments are sbuild's.
sbuild_tree() {
  local tree=$1 name=$2
  shift 2
  if ! (cd "${tree%/*}" && sbuild --chroot="$buildd" --dist="$distribution" --source --no-clean-source \
    --build-dir="${tree%/*}" "$@" "$tree") >"$work/$name.sbuild.log" 2>&1; then
    tail -n 60 "${tree%/*}"/parade_*.build "$work/$name.sbuild.log" >&2 2>/dev/null || true
    echo "== $release, $name: sbuild failed" >&2
    exit 1
  fi
}

# sbuild's log of the build in DIR (its link without the time).
build_log() {
  echo "$1"/parade_*_"$(dpkg --print-architecture)".build
}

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
orig=$work/parade_$upstream.orig.tar.gz
mv "$work/$tarball" "$orig"
rm "$work/$tarball.sha256"

echo "== $release: sbuild, without network (Standards-Version $standards)" >&2
for variant in nocheck tests suite; do
  tree=$(debian_tree "$orig" README.md "$variant" "$work/$variant")
  options=()
  case $variant in
    nocheck) options=(--profiles=nocheck) ;;
    tests) options=(--run-lintian) ;;
  esac
  if [[ $variant == nocheck ]]; then
    DEB_BUILD_OPTIONS=nocheck sbuild_tree "$tree" "$variant" "${options[@]}"
  else
    sbuild_tree "$tree" "$variant" "${options[@]}"
  fi
  log=$(build_log "$work/$variant")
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

# lintian, as sbuild ran it on the source, the changes, the package and
# its debug package: every tag it gives is one the README explains.
log=$(build_log "$work/tests")
for file in parade_"$upstream"-*.dsc parade_"$upstream"-*_*.changes parade_"$upstream"-*_*.deb parade-dbgsym_*.deb; do
  compgen -G "$work/tests/$file" >/dev/null || { echo "== $release: the build made no $file" >&2; exit 1; }
done
grep -q '^I: Lintian run was successful' "$log" || grep -q '^Lintian: ' "$log" ||
  { echo "== $release: sbuild ran no lintian" >&2; exit 1; }
report=$(grep -E '^[EWIPX]: parade(-dbgsym)?( source)?: ' "$log" || true)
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

# blhc: every compiler and linker line of the build shown, with the
# hardening flags (all of them: the project asks for bindnow itself).
for variant in tests suite; do
  log=$(build_log "$work/$variant")
  if ! findings=$(blhc --debian --all --line-numbers "$log") || [[ -n $findings ]]; then
    echo "$findings" >&2
    echo "== $release, $variant: blhc finds the build log wanting" >&2
    exit 1
  fi
done
echo "== $release: blhc --all: no finding in either build log" >&2

# autopkgtest on a clean testbed: as it installs the package and the
# tests' Depends, without Recommends; then with the package installed
# first as apt does by default, with every Recommends (libdecor's brings
# its default plugin). Never with the debug package.
changes=$(ls "$work/tests"/parade_*_*.changes)
for recommends in without with; do
  out=$work/autopkgtest-$recommends
  setup=()
  if [[ $recommends == with ]]; then
    setup=(--setup-commands "apt-get install -y -q --install-recommends /packages/$(basename "$work"/tests/parade_*_*.deb)")
  fi
  echo "== $release: autopkgtest, $recommends the Recommends" >&2
  status=0
  autopkgtest --apt-upgrade --output-dir "$out" "${setup[@]}" "$changes" -- \
    unshare --release "$release" --tarball "$minbase" --bind "$work/tests" /packages >"$out.log" 2>&1 || status=$?
  # What the testbed had, and each test installed (command1-packages, ...).
  plugin=$(cat "$out"/testbed-packages "$out"/command*-packages 2>/dev/null | awk '/^libdecor-0-plugin-1-/ { print $1 }' | sort -u | paste -sd ' ')
  if [[ $status -ne 0 ]]; then
    tail -n 80 "$out.log" >&2
    archive_failed_in "$out.log" && exit "$ARCHIVE_FAILED"
    echo "== $release: autopkgtest failed ($recommends the Recommends; status $status)" >&2
    exit 1
  fi
  if grep -q '^parade-dbgsym\b' "$out"/testbed-packages "$out"/command*-packages; then
    echo "== $release: the debug package came in: the tests would not be of a stripped program" >&2
    exit 1
  fi
  echo "== $release: autopkgtest passes $recommends the Recommends (decoration plugins: ${plugin:-none}): $(awk '{ print $1, $2 }' "$out/summary" | paste -sd ';')" >&2
done

# piuparts: the package installed, removed and purged on a clean system,
# leaving nothing behind; and the last release's package, built the same
# way (kept beside the chroots), upgraded to this one and purged.
last=$(awk '{ print $1 }' RELEASES | grep -vxF "$upstream" | tail -n 1)
old=$chroots/$release-parade-$last
if ! compgen -G "$old/parade_${last}-*.deb" >/dev/null; then
  echo "== $release: building $last, the last release, for the upgrade" >&2
  rm -rf "$old"
  mkdir -p "$work/old"
  tools/release.sh "$last" "$work/old" >/dev/null
  mv "$work/old/parade-$last.tar.gz" "$work/old/parade_$last.orig.tar.gz"
  tar -xzf "$work/old/parade_$last.orig.tar.gz" -C "$work/old" "parade-$last/README.md"
  tree=$(debian_tree "$work/old/parade_$last.orig.tar.gz" "$work/old/parade-$last/README.md" nocheck "$work/old/build")
  DEB_BUILD_OPTIONS=nocheck sbuild_tree "$tree" "$last" --profiles=nocheck
  mkdir -p "$old.new"
  cp "$work/old/build/parade_$last"-*.deb "$old.new/"
  mv "$old.new" "$old"
fi
(cd "$old" && dpkg-scanpackages --multiversion . /dev/null >Packages 2>/dev/null)
new=$(ls "$work/tests"/parade_*_*.deb)
echo "== $release: piuparts, install and purge, and the upgrade from $last" >&2
# (debconf's temporary folder: made by debconf at the first install on a
# system that mmdebstrap, cleaning up, left without it.)
if ! piuparts --basetgz="$minbase" --distribution="$release" --mirror="$mirror main" --bindmount="$old" \
  --extra-repo="deb [trusted=yes] file://$old ./" --tmpdir="$work" --ignore=/var/cache/debconf/tmp.ci/ \
  "$new" >"$work/piuparts.log" 2>&1; then
  tail -n 80 "$work/piuparts.log" >&2
  archive_failed_in "$work/piuparts.log" && exit "$ARCHIVE_FAILED"
  echo "== $release: piuparts failed" >&2
  exit 1
fi
grep -q "PASS: Installation, upgrade and purging tests" "$work/piuparts.log" ||
  { tail -n 40 "$work/piuparts.log" >&2; echo "== $release: piuparts ran no upgrade from $last" >&2; exit 1; }
echo "== $release: piuparts: $(grep -oE 'PASS: .*' "$work/piuparts.log" | paste -sd ' ')" >&2

# reprotest: the nocheck build made twice in a clean chroot of the buildd
# tarball, the second time with the build path, the time, the time zone,
# the locale, the umask, the order of the files in each folder, the
# environment, PATH, HOME, the kernel's name, ASLR, the number of
# processors and the host and domain names varied: the packages must be
# the same bytes. Not the user: as another user than the first build's,
# dpkg-genbuildinfo cannot put its file beside the packages (reprotest's
# folder is root's), so the build fails before anything is compared.
root=$work/reprotest-root
testbed_tools="disorderfs fakeroot faketime locales-all sudo util-linux"
# The host name is varied in a namespace that sudo makes (one of the
# build's own cannot be made in a chroot); Debian 12's sudo lacks the way
# reprotest calls it (-h localhost), so there it stays.
host_names=(--vary=domain_host.use_sudo=1)
[[ $release == bookworm ]] && host_names=(--vary=-domain_host)
mkdir "$root"
tar -xzf "$buildd" -C "$root"
mount_chroot "$root"
echo "== $release: reprotest on the nocheck build" >&2
if ! (cd "$work/nocheck" && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "${ci_mark[@]}" \
  reprotest --verbosity 1 --store-dir "$work/reprotest" --no-diffoscope --vary=+all \
  --vary=-user_group "${host_names[@]}" \
  --testbed-init "apt-get update -q && apt-get install -y -q --no-install-recommends $testbed_tools &&
    ln -sf ../proc/self/mounts /etc/mtab" \
  --testbed-build-pre 'apt-get build-dep -y -q --no-install-recommends -Pnocheck ./' \
  -c 'DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -Pnocheck --no-sign -b' "parade-$upstream" '../*.deb' \
  -- chroot "$root") >"$work/reprotest.log" 2>&1; then
  tail -n 80 "$work/reprotest.log" >&2
  archive_failed_in "$work/reprotest.log" && exit "$ARCHIVE_FAILED"
  echo "== $release: reprotest fails: the build does not reproduce, or could not be varied (see above)" >&2
  exit 1
fi
unmount_chroot "$root"
echo "== $release: reprotest: $(grep -o 'Reproduction successful' "$work/reprotest.log") with $(grep -o 'build "experiment-1": .*' "$work/reprotest.log" | sed 's/build "experiment-1": //')" >&2

echo "== $release: the distributor's way passes" >&2

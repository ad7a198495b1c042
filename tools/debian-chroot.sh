# SPDX-License-Identifier: Zlib
# shellcheck shell=bash
# Minimal Debian chroots for the tests, made by mmdebstrap as the
# distributor's tarballs are; sourced, not run. Needs root.
#
#   debian_mirror                 the Debian mirror apt on this machine uses
#   make_chroot RELEASE DIR       a minbase chroot of RELEASE in DIR, made
#                                 once (a finished one is reused); returns
#                                 ARCHIVE_FAILED when the archive cannot
#                                 give it
#   enter_chroot DIR COMMAND...   runs COMMAND inside, with /proc, /dev and
#                                 a private /tmp mounted for its length
#   mount_chroot DIR [x11]        those mounts (and the host's X sockets),
#   unmount_chroot DIR            and their undoing, for a caller that holds
#                                 DIR.lock itself
#   clone_into_chroot DIR NAME    a clean clone of this checkout's commit at
#                                 /root/NAME inside
#   $chroots                      where the chroots live: PARADE_CHROOTS, by
#                                 default /var/cache/parade/chroots
#   $ci_mark                      CI's mark of its run (PARADE_CI_RUN), as
#                                 env's words, for what runs inside
#   need_root SCRIPT              exits 2, naming SCRIPT, unless root

# ARCHIVE_FAILED, archive_failed_in, apt_lock_wait.
# shellcheck source=tools/archive-status.sh
source "$(dirname "${BASH_SOURCE[0]}")/archive-status.sh"

# shellcheck disable=SC2034  # read by the scripts that source this file
chroots=${PARADE_CHROOTS:-/var/cache/parade/chroots}

need_root() {
  [[ $(id -u) -eq 0 ]] || { echo "$1 needs root (chroot, mount)" >&2; exit 2; }
}

# What runs inside starts from an empty environment but for CI's mark, by
# which CI knows the processes its run started, wherever they run.
ci_mark=()
if [[ -n ${PARADE_CI_RUN:-} ]]; then ci_mark=("PARADE_CI_RUN=$PARADE_CI_RUN"); fi

# The first archive (not security, not updates) named in apt's sources,
# in either format. No host is written into the repository.
debian_mirror() {
  python3 - <<'PY'
import glob, re, sys
def stanzas():
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        for block in re.split(r"\n\s*\n", open(path).read()):
            fields = dict(re.findall(r"^([A-Za-z-]+):\s*(.*)$", block, re.M))
            if "deb" in fields.get("Types", "").split() and fields.get("Enabled", "yes") != "no":
                yield fields.get("URIs", "").split(), fields.get("Suites", "").split()
    for path in ["/etc/apt/sources.list", *sorted(glob.glob("/etc/apt/sources.list.d/*.list"))]:
        try:
            lines = open(path).read().splitlines()
        except OSError:
            continue
        for line in lines:
            words = re.sub(r"\[[^]]*\]", "", line.split("#")[0]).split()
            if len(words) >= 3 and words[0] == "deb":
                yield [words[1]], [words[2]]
for uris, suites in stanzas():
    if any(re.fullmatch(r"[a-z]+", s) for s in suites):
        for uri in uris:
            if "security" not in uri:
                print(uri.rstrip("/"))
                sys.exit(0)
sys.exit("no Debian archive in apt's sources")
PY
}

# Callers write `make_chroot ... || exit`, which turns set -e off inside:
# every step is checked here.
make_chroot() {
  local release=$1 dir=$2
  [[ -f $dir/.parade-ready ]] && return 0
  if ! command -v mmdebstrap >/dev/null; then
    logged_apt apt-get "${apt_lock_wait[@]}" update -qq || return
    DEBIAN_FRONTEND=noninteractive logged_apt apt-get "${apt_lock_wait[@]}" install -y -qq mmdebstrap || return
  fi
  local mirror
  mirror=$(debian_mirror) || return 1
  [[ -n $mirror ]] || return 1
  rm -rf "$dir" || return 1
  mkdir -p "$dir" || return 1
  echo "== making a minimal $release chroot from the mirror in apt's sources" >&2
  # Snapshots of unstable can carry an expired Release file; inside the
  # chroot only, apt may take it (its signature is still checked).
  if ! mmdebstrap --quiet --variant=minbase --aptopt='Acquire::Check-Valid-Until "false"' \
    "$release" "$dir" "$mirror" >"$dir.mmdebstrap.log" 2>&1; then
    tail -n 30 "$dir.mmdebstrap.log" >&2
    archive_failed_in "$dir.mmdebstrap.log" && return "$ARCHIVE_FAILED"
    return 1
  fi
  touch "$dir/.parade-ready"
}

# The mounts a run inside needs: /proc, /dev, a private /tmp and, with
# "x11", the host's X sockets in it. Whatever an interrupted run left
# mounted goes first.
mount_chroot() {
  local dir=$1
  unmount_chroot "$dir"
  mount -t proc proc "$dir/proc"
  mount --rbind /dev "$dir/dev"
  mount --make-rslave "$dir/dev"
  mount -t tmpfs tmpfs "$dir/tmp"
  if [[ ${2:-} == x11 ]]; then
    mkdir -p "$dir/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$dir/tmp/.X11-unix"
  fi
}

unmount_chroot() {
  local dir=$1 m
  for m in tmp dev proc; do
    if mountpoint -q "$dir/$m"; then umount -R "$dir/$m" 2>/dev/null || umount -lR "$dir/$m"; fi
  done
}

enter_chroot() (
  dir=$1
  shift
  # One run at a time in a chroot: a second waits here, so that it cannot
  # take the first one's mounts away. This run's mounts go when it ends,
  # however it ends.
  exec 9>"$dir.lock"
  flock 9
  trap 'unmount_chroot "$dir"' EXIT
  mount_chroot "$dir"
  chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 "${ci_mark[@]}" "$@"
)

clone_into_chroot() {
  rm -rf "$1/root/$2"
  git clone --quiet --no-local "$(pwd)" "$1/root/$2"
}

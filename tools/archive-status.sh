# SPDX-License-Identifier: Zlib
# shellcheck shell=bash
# Sourced, not run: how a failed apt-get or mmdebstrap is told apart.
#
#   ARCHIVE_FAILED                 the status of a step that failed because
#                                  Debian's archive did (a mirror away, a
#                                  release briefly uninstallable); the
#                                  callers say so and go on
#   archive_failed_in LOG          whether LOG shows the archive failing,
#                                  not a wrong package name, a full disk or
#                                  a broken dependency of ours
#   apt_lock_wait                  apt-get's option to wait for a dpkg lock
#                                  that another apt holds, not fail at once
#   logged_apt COMMAND...          COMMAND (apt, mostly), its output shown
#                                  on standard error as it comes and kept
#                                  to judge a failure; returns
#                                  ARCHIVE_FAILED where the archive failed,
#                                  1 for any other failure

# shellcheck disable=SC2034  # read by the scripts that source this file
ARCHIVE_FAILED=75

# shellcheck disable=SC2034  # read by the scripts that source this file
apt_lock_wait=(-o DPkg::Lock::Timeout=600)

archive_failed_in() {
  grep -qE "Failed to fetch|Unable to fetch some archives|Temporary failure resolving|Could not (connect|resolve)|Connection (failed|timed out|refused)|Hash Sum mismatch|Release file .* is not valid yet|Failed getting release file|Couldn't download|Some index files failed to download|Unable to connect" "$1"
}

logged_apt() {
  local log status=0
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" >&2 || status=$?
  if [[ $status -ne 0 ]]; then
    if archive_failed_in "$log"; then status=$ARCHIVE_FAILED; else status=1; fi
  fi
  rm -f "$log"
  return "$status"
}

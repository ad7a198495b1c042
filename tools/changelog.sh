# SPDX-License-Identifier: Zlib
# shellcheck shell=bash
# Sourced, not run: a CHANGELOG's newest entry, read as Debian writes it.
#
#   newest_entry TEXT     from TEXT's first line, "parade (VERSION)
#                         DISTRIBUTION; ...": sets entry_version and
#                         entry_distribution (UNRELEASED: still in the
#                         making), and from its trailer (" -- NAME <MAIL>
#                         DATE") entry_epoch, the date in seconds since
#                         1970; fails, setting nothing, on another form
newest_entry() {
  local first=${1%%$'\n'*} trailer epoch
  [[ $first =~ ^parade\ \(([^\)]*)\)\ ([^\;]*)\; ]] || return 1
  trailer=$(grep -m 1 '^ -- ' <<<"$1") || return 1
  epoch=$(date -u -d "${trailer##*>  }" +%s 2>/dev/null) || return 1
  # shellcheck disable=SC2034  # read by the scripts that source this file
  entry_version=${BASH_REMATCH[1]} entry_distribution=${BASH_REMATCH[2]} entry_epoch=$epoch
}

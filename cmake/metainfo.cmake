# SPDX-License-Identifier: Zlib
# The AppStream metainfo, its releases taken from the changelog's entries
# (one marked UNRELEASED, still in the making, as a development release).
set(PARADE_RELEASES "")
list(LENGTH PARADE_CHANGELOG_VERSIONS entries)
math(EXPR last "${entries} - 1")
foreach(i RANGE ${last})
  list(GET PARADE_CHANGELOG_VERSIONS ${i} release_version)
  list(GET PARADE_CHANGELOG_DISTRIBUTIONS ${i} distribution)
  list(GET PARADE_CHANGELOG_DATES ${i} date)
  set(release_type "")
  if(distribution STREQUAL "UNRELEASED")
    set(release_type " type=\"development\"")
  endif()
  string(APPEND PARADE_RELEASES "    <release version=\"${release_version}\"${release_type} date=\"${date}\"/>\n")
endforeach()
string(STRIP "${PARADE_RELEASES}" PARADE_RELEASES)
string(PREPEND PARADE_RELEASES "    ")
configure_file(${PROJECT_SOURCE_DIR}/docs/${PARADE_ID}.metainfo.xml.in ${PROJECT_BINARY_DIR}/${PARADE_ID}.metainfo.xml @ONLY)

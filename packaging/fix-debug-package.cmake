# SPDX-License-Identifier: Zlib
# Run by cpack after packaging: the debug package made as Debian's own tools
# make one.
# - CPack 3.25 writes the absolute paths of its staging folder into the
#   md5sums, so the list names files that do not exist once installed and
#   differs from one build folder to the next: it is written anew, with the
#   paths as installed.
# - The debug information is compressed (as dh_strip does) and not
#   executable.
# - usr/share/doc/parade-dbgsym is a link to the main package's folder,
#   which holds the copyright file and the changelog.
# Installed-Size follows what the package now holds.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.ddeb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE debug_files "${tree}/usr/lib/debug/*.debug")
  foreach(debug IN LISTS debug_files)
    execute_process(COMMAND objcopy --compress-debug-sections "${debug}" COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD "${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK parade "${tree}/usr/share/doc/parade-dbgsym" SYMBOLIC)

  # The sums of the regular files, and the size as dpkg counts it: a KiB,
  # rounded up, for each file, and one for each folder and link.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
  list(SORT entries)
  set(sums "")
  set(kib 0)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    if(IS_SYMLINK "${tree}/${entry}" OR IS_DIRECTORY "${tree}/${entry}")
      math(EXPR kib "${kib} + 1")
      continue()
    endif()
    file(MD5 "${tree}/${entry}" sum)
    string(APPEND sums "${sum}  ${entry}\n")
    file(SIZE "${tree}/${entry}" size)
    math(EXPR kib "${kib} + (${size} + 1023) / 1024")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")

  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()

# SPDX-License-Identifier: Zlib
# The Debian package, made by CPack: the program stripped, its debug
# information in parade-dbgsym, the same bytes from two builds of one
# commit.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parade)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "row of figures walking across a landscape")
set(CPACK_PACKAGE_DESCRIPTION "Parade opens a small window with a landscape in it and walks a row of
six figures across it from left to right, over and over, until the
window is closed or Escape is pressed. The second figure walks
mirrored; the sixth is a trooper with a flag.")
set(CPACK_PACKAGE_CONTACT "Parade developers <developers@parade.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries the program links, as dpkg-shlibdeps finds them for
# the release it is built on, and what SDL opens by name at run time: the
# GL and EGL libraries of the accelerated renderer under X11 and Wayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
# Window decorations under Wayland: a plugin of libdecor's, whichever. From
# Debian 13 on, SDL's libdecor recommends its own default (the GTK one), and
# this adds nothing to it; on Debian 12 it brings the one there is.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1")
# The program stripped, its debug information in parade-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/fix-debug-package.cmake")
# Reproducible: the dates of the last commit (or the caller's
# SOURCE_DATE_EPOCH, or, outside a git checkout, the changelog's newest
# entry's), the build folder mapped out of the debug information as the
# source folder is. A commit reconfigures the build, so that its date is
# the one taken.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(PARADE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE PARADE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND git rev-parse --absolute-git-dir WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                  OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE no_git)
  if(no_git EQUAL 0 AND EXISTS "${git_dir}/logs/HEAD")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
  endif()
  if(NOT PARADE_SOURCE_DATE_EPOCH)
    list(GET PARADE_CHANGELOG_EPOCHS 0 PARADE_SOURCE_DATE_EPOCH)
  endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack-project.cmake.in ${PROJECT_BINARY_DIR}/cpack-project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/cpack-project.cmake")
include(CPack)


# SPDX-License-Identifier: Zlib
# Installing, in Debian's layout for games: the program in games/, its
# pictures in share/games/parade (where the desktop entry starts it), the
# desktop entry and the AppStream metainfo under the desktop id, icons in
# the hicolor theme, the manual page, the licence and the changelog.
include(GNUInstallDirs)
set(PARADE_ID org.parade_scene.parade)
set(PARADE_INSTALL_BINDIR games CACHE STRING "Where the program is installed (relative to the prefix, or absolute)")
set(PARADE_PICTURES_DIR "${CMAKE_INSTALL_DATADIR}/games/parade" CACHE STRING
    "Where the pictures are installed (relative to the prefix, or absolute)")

include(${PROJECT_SOURCE_DIR}/cmake/metainfo.cmake)
# The manual page's date: the newest CHANGELOG entry's.
list(GET PARADE_CHANGELOG_DATES 0 PARADE_MANUAL_DATE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/install-time.cmake.in ${PROJECT_BINARY_DIR}/install-time.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/install-time.cmake)
install(TARGETS parade RUNTIME DESTINATION ${PARADE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/assets/image.png ${PROJECT_SOURCE_DIR}/assets/image_marines.png ${PROJECT_SOURCE_DIR}/assets/image_bg.png DESTINATION ${PARADE_PICTURES_DIR})
install(FILES ${PROJECT_BINARY_DIR}/${PARADE_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/${PARADE_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/${size}/${PARADE_ID}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/parade.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})


# SPDX-License-Identifier: Zlib
# The shipped pictures are what tools/make_pictures draws, byte for byte:
#   cmake -DMAKE_PICTURES=... -DASSETS=... -DWORK=... [-DEMULATOR=...] -P pictures_made_again.cmake
# (EMULATOR runs a generator built for another architecture.)
file(REMOVE_RECURSE "${WORK}")
file(GLOB sizes RELATIVE "${ASSETS}/icons" "${ASSETS}/icons/*")
foreach(size IN LISTS sizes)
  file(MAKE_DIRECTORY "${WORK}/icons/${size}")
endforeach()
execute_process(COMMAND ${EMULATOR} "${MAKE_PICTURES}" "${WORK}" COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE made RELATIVE "${WORK}" "${WORK}/*.png")
file(GLOB_RECURSE shipped RELATIVE "${ASSETS}" "${ASSETS}/*.png")
if(NOT made STREQUAL shipped)
  message(FATAL_ERROR "made: ${made}\nshipped: ${shipped}")
endif()
foreach(name IN LISTS made)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/${name}" "${ASSETS}/${name}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${name}: not what tools/make_pictures draws (build/make_pictures assets makes it again)")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")

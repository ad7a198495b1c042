# SPDX-License-Identifier: Zlib
# add_fuzzer(NAME SOURCES files... CORPUS folder LIBRARIES targets...)
#
# Every fuzz target gets a replay program, NAME_replay, built with the
# project's compiler and registered as the test fuzz.NAME.corpus (label
# unit): it runs the seed corpus through the target, so the corpus is
# checked everywhere. With PARADE_FUZZ (Clang), NAME itself is built too,
# linked with libFuzzer, for tools/fuzz.sh to run.
function(add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 fuzz "" "CORPUS" "SOURCES;LIBRARIES")
  add_executable(${name}_replay ${fuzz_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${fuzz_LIBRARIES})
  add_test(NAME fuzz.${name}.corpus COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}_replay>
           ${fuzz_CORPUS})
  set_tests_properties(fuzz.${name}.corpus PROPERTIES LABELS unit TIMEOUT 60)
  if(PARADE_FUZZ)
    add_executable(${name} ${fuzz_SOURCES})
    target_link_libraries(${name} PRIVATE ${fuzz_LIBRARIES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

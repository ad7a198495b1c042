# SPDX-License-Identifier: Zlib
# The README's Debian blocks and its table of test labels name the packages
# the tests need as tools/install-deps.sh lists them, its one home: a block
# or row that lacks one, or names one the list does not know, fails. Any of
# libdecor's decoration plugins stands for the one the release installs.
# Run as cmake -DREADME=<README.md> -DINSTALL_DEPS=<the script> -P packages_named.cmake.
cmake_minimum_required(VERSION 3.25)

function(listed group out)
  execute_process(COMMAND bash "${INSTALL_DEPS}" --print ${group}
                  OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${INSTALL_DEPS} --print ${group} failed (status ${status})")
  endif()
  string(REGEX REPLACE "libdecor-0-plugin-1-[a-z0-9]+" "libdecor-0-plugin-1-*" text "${text}")
  string(STRIP "${text}" text)
  string(REPLACE "\n" ";" text "${text}")
  set(${out} ${text} PARENT_SCOPE)
endfunction()
foreach(group IN ITEMS libraries drivers unit_tests window_tests memcheck package_tests)
  listed(${group} ${group})
endforeach()

# The README's blocks, each the indented lines after "<!-- debian/... -->";
# a field is "BLOCK|FIELD", in a block's second stanza "BLOCK 2|FIELD".
file(STRINGS "${README}" lines)
set(block "")
foreach(line IN LISTS lines)
  if(line MATCHES "^<!-- (debian/[^>]*) -->$")
    set(block "${CMAKE_MATCH_1}")
    set(stanza "${block}")
    set(stanzas 1)
    set(name "")
  elseif(block AND line MATCHES "^    ([A-Za-z-]+): (.*)")
    set(name "${stanza}|${CMAKE_MATCH_1}")
    set("${name}" "${CMAKE_MATCH_2}")
  elseif(block AND name AND line MATCHES "^     (.*)")
    string(APPEND "${name}" " ${CMAKE_MATCH_1}")
  elseif(block AND name AND line STREQUAL "")
    math(EXPR stanzas "${stanzas} + 1")
    set(stanza "${block} ${stanzas}")
    set(name "")
  elseif(NOT line STREQUAL "" AND NOT line MATCHES "^    ")
    set(block "")
  endif()
endforeach()

# The names of a relation field: the first word of each comma-separated entry.
function(names_of field out)
  if(NOT DEFINED "${field}")
    message(FATAL_ERROR "${README} has no ${field} (the block's comment or field is gone)")
  endif()
  string(REPLACE "," ";" entries "${${field}}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(STRIP "${entry}" entry)
    string(REGEX MATCH "^[^ ]+" entry "${entry}")
    string(REGEX REPLACE "libdecor-0-plugin-1-[a-z0-9]+" "libdecor-0-plugin-1-*" entry "${entry}")
    list(APPEND names "${entry}")
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(faults "")
# where: what is checked; names: what it names; needed: what it must name;
# further: what else it may name.
function(check where names needed further)
  foreach(package IN LISTS needed)
    if(NOT package IN_LIST names)
      list(APPEND faults "${where} lacks ${package}")
    endif()
  endforeach()
  foreach(package IN LISTS names)
    if(NOT package IN_LIST needed AND NOT package IN_LIST further)
      list(APPEND faults "${where} names ${package}, which tools/install-deps.sh does not list")
    endif()
  endforeach()
  set(faults ${faults} PARENT_SCOPE)
endfunction()

set(debhelper debhelper-compat cmake pkgconf)
names_of("debian/control|Build-Depends" names)
check("debian/control's Build-Depends" "${names}" "${debhelper};${libraries};${unit_tests}" "")
names_of("debian/control, the whole suite|Build-Depends" names)
check("debian/control's Build-Depends for the whole suite" "${names}"
      "${debhelper};${libraries};${unit_tests};${drivers};${window_tests};${memcheck}" "")
# The tests' own helpers are built, by CMake, against the libraries.
names_of("debian/tests/control|Depends" names)
check("debian/tests/control's memcheck runs' Depends" "${names}" "parade;${memcheck}"
      "${window_tests};cmake;make;gcc;libc6-dev;pkgconf;${libraries}")
names_of("debian/tests/control 2|Depends" names)
check("debian/tests/control's window tests' Depends" "${names}" "parade;${window_tests}"
      "cmake;make;gcc;libc6-dev;pkgconf;${libraries}")
# The memcheck runs where valgrind is: the architectures the Build-Depends
# name it for.
set(build_depends "debian/control, the whole suite|Build-Depends")
set(test_architectures "debian/tests/control|Architecture")
string(REGEX MATCH "valgrind \\[([^]]*)\\]" ignored "${${build_depends}}")
if(NOT "${${test_architectures}}" STREQUAL CMAKE_MATCH_1)
  list(APPEND faults "debian/tests/control's memcheck runs are for \"${${test_architectures}}\", \
valgrind is built on \"${CMAKE_MATCH_1}\"")
endif()

# The label table: "| `label` | what | packages |", the packages each in
# backticks; "those of `label`" stands for that row's.
foreach(row IN ITEMS "unit|${unit_tests}" "e2e|${window_tests};${drivers}" "valgrind|${memcheck}"
                     "package|${package_tests}")
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row label)
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\| `${label}` \\|[^|]*\\|(.*)\\|$")
      string(REGEX REPLACE "those of `[a-z0-9]+`" "" packages "${CMAKE_MATCH_1}")
      string(REGEX MATCHALL "`[^`]*`" spans "${packages}")
      foreach(span IN LISTS spans)
        string(REGEX REPLACE "libdecor-0-plugin-1-[a-z0-9]+" "libdecor-0-plugin-1-*" span "${span}")
        string(REGEX REPLACE "[` ]+" ";" span "${span}")
        list(APPEND names ${span})
      endforeach()
    endif()
  endforeach()
  list(REMOVE_ITEM names "")
  check("the README's row for ${label}" "${names}" "${row}" "")
endforeach()

if(faults)
  list(JOIN faults "\n  " faults)
  message(FATAL_ERROR "The README's packages differ from tools/install-deps.sh's:\n  ${faults}")
endif()

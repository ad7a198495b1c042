# SPDX-License-Identifier: Zlib
# parade_options: what every target of the project is compiled and linked
# with, as one interface target that each links (nothing is set for the
# whole directory, nor written into the caller's CMAKE_<LANG>_FLAGS).
#
# - warnings (-Werror with PARADE_WERROR);
# - the sanitizers with PARADE_SANITIZE;
# - Clang before 17: GCC's <expected> made visible;
# - hardening as Debian builds its packages: fortified functions where the
#   optimiser can check them (not with the sanitizers, which check for
#   themselves), a protected stack, stack clash protection, control-flow
#   protection on x86, relocations read-only at start. Each only where the
#   caller's own flags (CFLAGS, CXXFLAGS, as dpkg-buildflags exports them)
#   do not already say the same thing, so the caller's choice stands;
# - failure locations and backtraces naming files relative to the project
#   root, the build folder as "build".
option(PARADE_WERROR "Treat compiler warnings as errors" OFF)
option(PARADE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PARADE_FUZZ "Build the libFuzzer targets too (Clang); all code instrumented for them" OFF)

add_library(parade_options INTERFACE)
target_compile_options(parade_options INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${PARADE_WERROR}>:-Werror>)

if(PARADE_SANITIZE)
  target_compile_options(parade_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  # GCC 12 gives false maybe-uninitialized warnings inside libstdc++ when
  # it instruments, which -Werror would turn into a failed build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(parade_options INTERFACE -Wno-maybe-uninitialized)
  endif()
  target_link_options(parade_options INTERFACE -fsanitize=address,undefined)
endif()

if(PARADE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PARADE_FUZZ needs Clang (libFuzzer); this is ${CMAKE_CXX_COMPILER_ID}")
  endif()
  target_compile_options(parade_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=all)
  target_link_options(parade_options INTERFACE -fsanitize=address,undefined)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
    message(FATAL_ERROR "Clang ${CMAKE_CXX_COMPILER_VERSION} lacks std::source_location's builtin; use Clang 15 or later (clang++-16 on Debian 12)")
  endif()
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
    # GCC's <expected> is hidden from Clang 16 by a feature-test macro.
    target_compile_options(parade_options INTERFACE
      "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/cmake/clang-expected.h>")
  endif()
endif()

# `flag` for both languages, unless the caller's flags match `pattern`.
function(parade_harden pattern flag)
  foreach(language C CXX)
    if(NOT CMAKE_${language}_FLAGS MATCHES "${pattern}")
      target_compile_options(parade_options INTERFACE "$<$<COMPILE_LANGUAGE:${language}>:${flag}>")
    endif()
  endforeach()
endfunction()
if(NOT PARADE_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
  parade_harden("_FORTIFY_SOURCE" -D_FORTIFY_SOURCE=2)
endif()
parade_harden("-f(no-)?stack-protector" -fstack-protector-strong)
parade_harden("-f(no-)?stack-clash-protection" -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  parade_harden("-f(no-)?cf-protection" -fcf-protection)
endif()
# Two options, not one -Wl,-z,relro,-z,now: build-log checkers look for each.
target_link_options(parade_options INTERFACE -Wl,-z,relro -Wl,-z,now)

target_compile_options(parade_options INTERFACE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
                       "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")

# SPDX-License-Identifier: Zlib
# parade::backtrace: GCC's libbacktrace, linked statically (no shared
# library more to load at start-up), found where the compiler in use finds
# it (the cross compilers have their own). Its header sits in GCC's own
# include folder, which Clang searches last, after its own headers.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
                OUTPUT_VARIABLE backtrace_library OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${backtrace_library}" OR NOT EXISTS "${backtrace_library}")
  message(FATAL_ERROR "libbacktrace.a not found by ${CMAKE_CXX_COMPILER} (it comes with GCC: Debian's libgcc-*-dev)")
endif()
get_filename_component(backtrace_folder "${backtrace_library}" DIRECTORY)
get_filename_component(backtrace_folder "${backtrace_folder}" REALPATH)
if(NOT EXISTS "${backtrace_folder}/include/backtrace.h")
  message(FATAL_ERROR "backtrace.h not found beside ${backtrace_library}")
endif()
add_library(parade::backtrace STATIC IMPORTED)
set_target_properties(parade::backtrace PROPERTIES IMPORTED_LOCATION "${backtrace_library}")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set_property(TARGET parade::backtrace PROPERTY INTERFACE_COMPILE_OPTIONS
               "SHELL:-idirafter ${backtrace_folder}/include")
endif()

# SPDX-License-Identifier: Zlib
# Cross-building on Debian for another of its architectures, with Debian's
# cross toolchain and the libraries installed as that architecture's
# (tools/install-deps.sh --cross ARCH):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake -DPARADE_ARCH=arm64
#
# The tests run under qemu-user, which takes the architecture's loader and
# libraries from their multiarch places in this root; those of an
# architecture this machine runs itself (i386 on amd64) run as they are.
set(PARADE_ARCH "" CACHE STRING "The Debian architecture to build for (arm64, armhf, ...)")
if(NOT PARADE_ARCH)
  message(FATAL_ERROR "Say which Debian architecture to build for: -DPARADE_ARCH=arm64 (or armhf, ...)")
endif()
# CMake reads this file again for each compiler check it makes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PARADE_ARCH)

function(parade_arch_value name out)
  execute_process(COMMAND dpkg-architecture -a "${PARADE_ARCH}" -q "${name}"
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
parade_arch_value(DEB_HOST_GNU_TYPE gnu_type)        # aarch64-linux-gnu, arm-linux-gnueabihf
parade_arch_value(DEB_HOST_GNU_CPU gnu_cpu)          # aarch64, arm, s390x, i686
parade_arch_value(DEB_HOST_MULTIARCH multiarch)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${gnu_cpu}")
set(CMAKE_C_COMPILER "${gnu_type}-gcc")
set(CMAKE_CXX_COMPILER "${gnu_type}-g++")
set(CMAKE_LIBRARY_ARCHITECTURE "${multiarch}")
# pkg-config sees only the architecture's own .pc files and the shared ones.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${multiarch}/pkgconfig:/usr/share/pkgconfig")
execute_process(COMMAND dpkg --print-architecture
                OUTPUT_VARIABLE build_arch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT (build_arch STREQUAL "amd64" AND PARADE_ARCH STREQUAL "i386"))
  set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-${gnu_cpu}")
endif()

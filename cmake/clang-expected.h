// SPDX-License-Identifier: Zlib
// Included first by Clang before 17 (the build, and clang-tidy): Clang 16
// implements what GCC's <expected> needs but announces an older concepts
// level, for which that header offers nothing.
#pragma clang system_header
#undef __cpp_concepts
#define __cpp_concepts 202002L

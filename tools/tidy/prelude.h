// Included first when clang-tidy parses the sources: clang 16 implements
// what GCC 12's <expected> needs but announces an older concepts level.
#pragma clang system_header
#undef __cpp_concepts
#define __cpp_concepts 202002L

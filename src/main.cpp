// SPDX-License-Identifier: Zlib
#include "program.hpp"

// Arguments are ignored.
int main() { return parade::run_program(); }

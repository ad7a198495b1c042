/* SPDX-License-Identifier: Zlib */
/* A library that answers to SDL 3's name (its soname is libSDL3.so.0), for
 * the test that the program finds SDL 3 loaded the way it asks. */
int sdl3_stand_in(void) { return 3; }

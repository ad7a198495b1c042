// SPDX-License-Identifier: Zlib
/* Preloaded in the sanitizer runs only: keeps every shared library loaded
 * until the process ends, so that a leak report can still name the
 * library a leaked block came from (the GL driver is unloaded at
 * tear-down, and its frames would show as an unknown module). */
int dlclose(void *handle) {
    (void)handle;
    return 0;
}

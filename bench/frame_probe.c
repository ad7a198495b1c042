// SPDX-License-Identifier: Zlib
/* Preloaded into the program under measurement: notes the wall-clock time
 * of the first SDL_RenderPresent, and the work of each frame (from its
 * first SDL_PollEvent to the return of its SDL_RenderPresent), and writes
 * them to $PARADE_PROBE_OUT at exit: "first_present_ns N" then one
 * "frame_ns DURATION END" line per frame (END on the monotonic clock).
 * With PARADE_PROBE_FIXED_TICKS set, SDL_GetTicks returns 100 ms per frame
 * presented, so that two programs walk through the same scene states
 * whatever their speed (for instruction counts). */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long now(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static long long first_present = -1;
static long long frame_start = -1;
static long long frames[100000][2];
static int frame_count = 0;

static void report(void) {
    const char *path = getenv("PARADE_PROBE_OUT");
    if (path == NULL) return;
    FILE *f = fopen(path, "w");
    if (f == NULL) return;
    fprintf(f, "first_present_ns %lld\n", first_present);
    for (int i = 0; i < frame_count; ++i) fprintf(f, "frame_ns %lld %lld\n", frames[i][0], frames[i][1]);
    fclose(f);
}

static int presents = 0;

Uint32 SDL_GetTicks(void) {
    static Uint32 (*real)(void) = NULL;
    static int fixed = -1;
    if (fixed < 0) fixed = getenv("PARADE_PROBE_FIXED_TICKS") != NULL;
    if (fixed) return (Uint32)presents * 100u;
    if (real == NULL) real = (Uint32 (*)(void))dlsym(RTLD_NEXT, "SDL_GetTicks");
    return real();
}

int SDL_PollEvent(SDL_Event *event) {
    static int (*real)(SDL_Event *) = NULL;
    if (real == NULL) real = (int (*)(SDL_Event *))dlsym(RTLD_NEXT, "SDL_PollEvent");
    if (frame_start < 0) frame_start = now(CLOCK_MONOTONIC);
    return real(event);
}

void SDL_RenderPresent(SDL_Renderer *renderer) {
    static void (*real)(SDL_Renderer *) = NULL;
    if (real == NULL) {
        real = (void (*)(SDL_Renderer *))dlsym(RTLD_NEXT, "SDL_RenderPresent");
        atexit(report);
    }
    real(renderer);
    ++presents;
    if (first_present < 0) first_present = now(CLOCK_REALTIME);
    if (frame_start >= 0 && frame_count < 100000) {
        const long long end = now(CLOCK_MONOTONIC);
        frames[frame_count][0] = end - frame_start;
        frames[frame_count][1] = end;
        ++frame_count;
    }
    frame_start = -1;
}

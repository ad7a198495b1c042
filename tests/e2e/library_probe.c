// SPDX-License-Identifier: Zlib
/* Asks the libraries themselves what error text loading each named file
 * gives, through the same calls the program makes: an accelerated
 * renderer of a window, JPEG and PNG support, IMG_LoadTexture. Prints one
 * text per file, each ended by a NUL byte (empty when the file loads), so
 * that the tests check the program's framing of the text and not the
 * wording of one release of the libraries. With --video alone, prints
 * what starting the video subsystem says instead (empty when it starts);
 * with --renderer alone, what making an accelerated renderer says; with
 * --version alone, the version of the SDL that runs. With
 * --pause alone, prints the address and the bytes of a 100 ms request and
 * then sleeps it, as the program's frame pause does, over and over: the
 * tests learn from it how that pause looks from outside on this machine. */
#include <SDL.h>
#include <SDL_image.h>
#include <dlfcn.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* While the renderer is made, the program leaves the display's refusals
 * to SDL; so does this helper, through the X library SDL has loaded. */
static int ignore_x_error(void *display, void *event) {
    (void)display;
    (void)event;
    return 0;
}

static void leave_x_errors_to_sdl(void) {
    void *x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == NULL) return;
    void *symbol = dlsym(x11, "XSetErrorHandler");
    void *(*set_handler)(int (*)(void *, void *)) = NULL;
    memcpy(&set_handler, &symbol, sizeof symbol); /* POSIX's way from data to function pointer */
    if (set_handler != NULL) set_handler(ignore_x_error);
    dlclose(x11);
}

static void print_bytes(const void *object, size_t size) {
    const unsigned char *bytes = object;
    putchar(' ');
    for (size_t i = 0; i < size; ++i) printf("%02x", bytes[i]);
}

/* The line says where the request is, its bytes, and which of its bytes
 * count (a 32-bit system's padding does not). */
_Noreturn static void pause_for_ever(void) {
    struct timespec request, mask, remaining;
    memset(&request, 0, sizeof request);
    memset(&mask, 0, sizeof mask);
    request.tv_nsec = 100000000;
    mask.tv_sec = -1;
    mask.tv_nsec = -1;
    printf("%" PRIxPTR, (uintptr_t)&request);
    print_bytes(&request, sizeof request);
    print_bytes(&mask, sizeof mask);
    putchar('\n');
    fflush(stdout);
    for (;;) nanosleep(&request, &remaining);
}

int main(int argc, char **argv) {
    if (argc == 2 && SDL_strcmp(argv[1], "--pause") == 0) pause_for_ever();
    if (argc == 2 && SDL_strcmp(argv[1], "--version") == 0) {
        SDL_version running;
        SDL_GetVersion(&running);
        printf("%d.%d.%d", running.major, running.minor, running.patch);
        fputc('\0', stdout);
        return 0;
    }
    if (argc == 2 && SDL_strcmp(argv[1], "--video") == 0) {
        if (SDL_Init(0) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) fputs(SDL_GetError(), stdout);
        fputc('\0', stdout);
        SDL_Quit();
        return 0;
    }
    if (argc == 2 && SDL_strcmp(argv[1], "--renderer") == 0) {
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            leave_x_errors_to_sdl();
            SDL_Window *w = SDL_CreateWindow("library_probe", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
            if (w == NULL || SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED) == NULL) fputs(SDL_GetError(), stdout);
        } else {
            fputs(SDL_GetError(), stdout);
        }
        fputc('\0', stdout);
        SDL_Quit();
        return 0;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "library_probe: %s\n", SDL_GetError());
        return 2;
    }
    SDL_Window *window = SDL_CreateWindow("library_probe", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : NULL;
    if (renderer == NULL) {
        fprintf(stderr, "library_probe: %s\n", SDL_GetError());
        return 2;
    }
    IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG);
    for (int i = 1; i < argc; ++i) {
        SDL_ClearError();
        SDL_Texture *texture = IMG_LoadTexture(renderer, argv[i]);
        if (texture != NULL) {
            SDL_DestroyTexture(texture);
        } else {
            fputs(SDL_GetError(), stdout);
        }
        fputc('\0', stdout);
    }
    IMG_Quit();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

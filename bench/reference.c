// SPDX-License-Identifier: Zlib
/* The floor: the same SDL2 and SDL2_image calls as parade, in the same
 * order, with no abstraction and no diagnostics. Exits 1 on any failure. */
#include <SDL.h>
#include <SDL_image.h>
#include <errno.h>
#include <time.h>

/* The loop is a function of its own only so that an instruction count can
 * be taken over it (bench/run.py --callgrind). */
__attribute__((noinline)) static int frame_loop(SDL_Renderer *renderer, SDL_Texture *image, SDL_Texture *marines,
                                                SDL_Texture *bg) {
    // Serves as both source and destination, so the background is not scaled; the window is 480
    // high, which leaves the lowest 160 rows outside it.
    SDL_Rect bg_rect = {0, 0, 640, 640};
    SDL_Rect source = {0, 0, 92, 92};
    SDL_Rect dest[6];
    for (int i = 0; i < 6; ++i) dest[i] = (SDL_Rect){-110, 174, 92, 92};
    int running = 1;
    while (running) {
        SDL_Event event;
        // The queue is emptied before anything is drawn. A quit only clears `running`, which is
        // tested at the top of the outer loop, so the frame in hand is still drawn and presented.
        while (SDL_PollEvent(&event) == 1) {
            if (event.type == SDL_QUIT) running = 0;
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) running = 0;
            // SDL hands the dropped file's name over to the receiver, so it leaks unless freed
            // here.
            if (event.type == SDL_DROPFILE) SDL_free(event.drop.file);
        }
        // One pixel every 14 ms, wrapping after 767. At 1400 ms r is 100, which puts the first
        // sprite at x = 0 and the sixth at -500.
        int r = (int)((SDL_GetTicks() / 14u) % 768u);
        for (int i = 0; i < 6; ++i) dest[i].x = r - 100 * (i + 1);
        if (SDL_RenderClear(renderer) != 0) return 1;
        if (SDL_RenderCopyEx(renderer, bg, &bg_rect, &bg_rect, 0.0, NULL, SDL_FLIP_NONE) != 0) return 1;
        for (int i = 0; i < 6; ++i) {
            if (SDL_RenderCopyEx(renderer, i == 5 ? marines : image, &source, &dest[i], 0.0, NULL,
                                 i == 1 ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE) != 0)
                return 1;
        }
        SDL_RenderPresent(renderer);
        // A signal can cut the sleep short; the loop then sleeps only for what remained, so a
        // frame's pause stays at 100 ms or more.
        struct timespec request = {0, 100000000}, remaining;
        while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
    }
    return 0;
}

int main(void) {
    // Starts no subsystem: each is started by its own call below and matched by its own
    // SDL_QuitSubSystem at the end.
    if (SDL_Init(0) != 0) return 1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window *window = SDL_CreateWindow("SDL2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
    if (window == NULL) return 1;
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (renderer == NULL) return 1;
    SDL_GetWindowPixelFormat(window);
    SDL_GetWindowPixelFormat(window);
    if (SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) != 0) return 1;
    if (SDL_InitSubSystem(SDL_INIT_TIMER) != 0) return 1;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return 1;
    if ((IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG) & 3) == 0) return 1;
    SDL_Texture *image = IMG_LoadTexture(renderer, "image.png");
    if (image == NULL) return 1;
    SDL_Texture *marines = IMG_LoadTexture(renderer, "image_marines.png");
    if (marines == NULL) return 1;
    SDL_Texture *bg = IMG_LoadTexture(renderer, "image_bg.png");
    if (bg == NULL) return 1;

    if (frame_loop(renderer, image, marines, bg) != 0) return 1;
    // Textures go before their renderer, since SDL_DestroyRenderer frees those still attached and
    // their pointers would then dangle.
    SDL_DestroyTexture(bg);
    SDL_DestroyTexture(marines);
    SDL_DestroyTexture(image);
    IMG_Quit();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return 0;
}

// SDL2 and libchafa, loaded when a display first needs them rather than at
// program start. Debian's SDL2 brings some fifty libraries with it (X11,
// Wayland, the whole sound stack); loading them costs a program several
// milliseconds at every start, which a headless run or a usage message would
// pay for nothing. Internal to the video stand-in.
#pragma once

#include <SDL.h>
#include <chafa.h>

namespace video {

#define KALO_SDL_FUNCTIONS(X)     \
    X(SDL_SetHint)                \
    X(SDL_InitSubSystem)          \
    X(SDL_QuitSubSystem)          \
    X(SDL_GetCurrentVideoDriver)  \
    X(SDL_CreateWindow)           \
    X(SDL_DestroyWindow)          \
    X(SDL_GetWindowDisplayIndex)  \
    X(SDL_GetDisplayUsableBounds) \
    X(SDL_GetWindowBordersSize)   \
    X(SDL_GetWindowSize)          \
    X(SDL_SetWindowSize)          \
    X(SDL_SetWindowPosition)      \
    X(SDL_CreateRenderer)         \
    X(SDL_DestroyRenderer)        \
    X(SDL_GetRendererInfo)        \
    X(SDL_GetRendererOutputSize)  \
    X(SDL_RenderSetLogicalSize)   \
    X(SDL_CreateTexture)          \
    X(SDL_DestroyTexture)         \
    X(SDL_UpdateTexture)          \
    X(SDL_SetRenderDrawColor)     \
    X(SDL_RenderClear)            \
    X(SDL_RenderCopy)             \
    X(SDL_RenderPresent)          \
    X(SDL_StartTextInput)         \
    X(SDL_PollEvent)              \
    X(SDL_WaitEventTimeout)

#define KALO_CHAFA_FUNCTIONS(X)              \
    X(chafa_canvas_config_new)               \
    X(chafa_canvas_config_unref)             \
    X(chafa_canvas_config_set_geometry)      \
    X(chafa_canvas_config_set_cell_geometry) \
    X(chafa_canvas_config_set_pixel_mode)    \
    X(chafa_canvas_config_set_canvas_mode)   \
    X(chafa_canvas_config_set_symbol_map)    \
    X(chafa_symbol_map_new)                  \
    X(chafa_symbol_map_unref)                \
    X(chafa_symbol_map_add_by_tags)          \
    X(chafa_canvas_new)                      \
    X(chafa_canvas_unref)                    \
    X(chafa_canvas_draw_all_pixels)          \
    X(chafa_canvas_print)

#define KALO_DECLARE_POINTER(f) decltype(&::f) f = nullptr;

struct SdlApi {
    KALO_SDL_FUNCTIONS(KALO_DECLARE_POINTER)
};

struct ChafaApi {
    KALO_CHAFA_FUNCTIONS(KALO_DECLARE_POINTER)
    // glib's, through libchafa's own dependency on it.
    gchar* (*string_free)(GString* string, gboolean free_segment) = nullptr;
};

#undef KALO_DECLARE_POINTER

// Each loads its library once; nullptr when it or a function is missing.
const SdlApi* sdl_api();
const ChafaApi* chafa_api();

// Once SDL's X11 driver runs: a lost X connection calls on_connection_lost
// (which must leave the program), an error about a window that is gone calls
// on_window_error, and neither prints anything. False without libX11.
bool watch_x11(void (*on_connection_lost)(), void (*on_window_error)());

} // namespace video

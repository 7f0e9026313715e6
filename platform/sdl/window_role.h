// What a window is to the window manager: a normal window, or a modal dialog above its owner.
#pragma once

#include <SDL.h>

namespace platform::sdl {

// Before the hidden window `w` is shown: a window without decorations; with `modal`, a dialog (X11: _NET_WM_WINDOW_TYPE_DIALOG
// and _NET_WM_STATE_MODAL) transient for `owner` when there is one (WM_TRANSIENT_FOR, and no
// entry of its own in a task bar), so that a window manager keeps it above that window and
// sends that window's focus to it; without, a normal window again.
void SetWindowRole(SDL_Window* w, SDL_Window* owner, bool modal);

// Once `w` is shown: where the video driver is not X11, SDL's own way to keep it above `owner`.
void KeepAboveOwner(SDL_Window* w, SDL_Window* owner);

}  // namespace platform::sdl

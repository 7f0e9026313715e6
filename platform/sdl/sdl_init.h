// One way into SDL for the whole layer: the game, the control and any host share one SDL.
#pragma once

#include <SDL.h>

namespace platform::sdl {

// Starts SDL's subsystems `flags` (SDL_INIT_*), once each; false when they cannot start. The
// first call also settles what SDL would otherwise do to the whole process: it leaves the
// host's signal handlers alone, and it never starts a session bus of its own.
bool InitSubSystem(Uint32 flags);

}  // namespace platform::sdl

namespace platform::sdl {

// On X11: SDL wakes a waiting event loop by sending an event to one of the process's windows
// over a second connection, which the X server need not order with the first; a wake-up that
// arrives after that window was destroyed draws a BadWindow error, which Xlib's default
// handler answers by ending the process. Such errors are dropped; any other goes on as before.
void TolerateStaleWakeUps();

}  // namespace platform::sdl

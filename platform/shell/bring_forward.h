// Bringing another program's windows forward on the X display.
#pragma once

#include <sys/types.h>

namespace platform::shell {

// Raises the shown windows of the programs in session `session` (a program started in a
// session of its own, and whatever it started) above the others and gives the first of them the
// keyboard: through the window manager (_NET_ACTIVE_WINDOW) when one runs, else directly. A
// window belongs to a program by its _NET_WM_PID. True when a window was brought forward;
// false without a display or without such a window (one not mapped yet, say).
bool BringForwardWindowsOf(pid_t session);

}  // namespace platform::shell

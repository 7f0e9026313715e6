#include "platform/sdl/sdl_init.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace platform::sdl {
namespace {

// SDL connects to the session bus when a subsystem starts. Where no bus runs, the bus library
// "autolaunches" one: it forks from whichever thread starts SDL (a fork from a threaded process,
// which can deadlock in the child) and may leave a bus daemon behind, bound to the X display.
// Without a bus there is nothing to connect to: say so, so that the connection fails at once.
void NoAutolaunchedBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st{};
    if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

XErrorHandler g_previous_x_handler = nullptr;

int OnXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return g_previous_x_handler ? g_previous_x_handler(display, error) : 0;
}

}  // namespace

bool InitSubSystem(Uint32 flags) {
  static std::mutex lock;
  std::lock_guard guard(lock);
  static bool first = true;
  if (first) {
    first = false;
    // A library does not take over its host's SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    NoAutolaunchedBus();
  }
  if (SDL_WasInit(flags) == flags) return true;
  return SDL_InitSubSystem(flags) == 0;
}

void TolerateStaleWakeUps() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous_x_handler = XSetErrorHandler(OnXError); });
}

}  // namespace platform::sdl

#include "platform/sdl/window_role.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace platform::sdl {
namespace {

bool X11Window(SDL_Window* w, Display*& display, Window& window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  window = info.info.x11.window;
  return display && window;
}

Atom Intern(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Replaces, in the window's _NET_WM_STATE, the states of `ours` that are set by `wanted`;
// the states SDL set stay.
void SetStates(Display* d, Window w, const std::vector<Atom>& ours, const std::vector<Atom>& wanted) {
  const Atom property = Intern(d, "_NET_WM_STATE");
  std::vector<Atom> states;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success && data) {
    // Xlib hands format-32 items as longs.
    if (type == XA_ATOM && format == 32) {
      const auto* items = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        auto a = Atom(items[i]);
        if (std::find(ours.begin(), ours.end(), a) == ours.end()) states.push_back(a);
      }
    }
    XFree(data);
  }
  states.insert(states.end(), wanted.begin(), wanted.end());
  if (states.empty()) {
    XDeleteProperty(d, w, property);
    return;
  }
  std::vector<long> items(states.begin(), states.end());
  XChangeProperty(d, w, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), int(items.size()));
}

}  // namespace

void SetWindowRole(SDL_Window* w, SDL_Window* owner, bool modal) {
  Display* d = nullptr;
  Window x = 0, ownerX = 0;
  if (!X11Window(w, d, x)) return;
  Display* ownerDisplay = nullptr;
  if (!modal || !X11Window(owner, ownerDisplay, ownerX) || ownerDisplay != d) ownerX = 0;

  // Without decorations, also where the window manager started after the window was made
  // (SDL names no decorations only on a server where a window manager named them first).
  const long noDecorations[5] = {1L << 1, 0, 0, 0, 0};  // flags: decorations; decorations: none
  const Atom motif = Intern(d, "_MOTIF_WM_HINTS");
  XChangeProperty(d, x, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(noDecorations), 5);

  if (ownerX)
    XSetTransientForHint(d, x, ownerX);
  else
    XDeleteProperty(d, x, XA_WM_TRANSIENT_FOR);

  long type = long(Intern(d, modal ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL"));
  XChangeProperty(d, x, Intern(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);

  const Atom modalState = Intern(d, "_NET_WM_STATE_MODAL");
  const Atom skipTaskbar = Intern(d, "_NET_WM_STATE_SKIP_TASKBAR");
  std::vector<Atom> wanted;
  if (modal) wanted.push_back(modalState);
  if (ownerX) wanted.push_back(skipTaskbar);
  SetStates(d, x, {modalState, skipTaskbar}, wanted);
}

void KeepAboveOwner(SDL_Window* w, SDL_Window* owner) {
  if (!w || !owner) return;
  Display* d = nullptr;
  Window x = 0;
  if (X11Window(w, d, x)) return;  // done before the window was shown
  SDL_SetWindowModalFor(w, owner);
}

}  // namespace platform::sdl

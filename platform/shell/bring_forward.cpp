// Another program's windows brought forward, found by the process ids they carry.
#include "platform/shell/bring_forward.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace platform::shell {
namespace {

// Errors of our own connection (a window gone while we look at it) are ignored; others go to
// the handler that was there before.
Display* g_display = nullptr;
XErrorHandler g_previous = nullptr;
int IgnoreOurErrors(Display* d, XErrorEvent* e) {
  if (d == g_display) return 0;
  return g_previous ? g_previous(d, e) : 0;
}

// A property of format 32 as its items (Xlib hands them as longs); empty when missing.
std::vector<unsigned long> Items(Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, type, &actual,
                         &format, &count, &after, &data) == Success && data) {
    if (actual == type && format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

bool Exists(Display* d, Window w) {
  XWindowAttributes a;
  return w != None && XGetWindowAttributes(d, w, &a) != 0;
}

// A window manager that activates windows on request: one that names its check window on the
// root, that window still there, and lists _NET_ACTIVE_WINDOW among what it supports.
bool ManagerActivates(Display* d, Window root) {
  std::vector<unsigned long> check = Items(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.empty() || !Exists(d, Window(check[0]))) return false;
  std::vector<unsigned long> supported = Items(d, root, "_NET_SUPPORTED", XA_ATOM);
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  return std::find(supported.begin(), supported.end(), active) != supported.end();
}

bool OfSession(Display* d, Window w, pid_t session) {
  std::vector<unsigned long> pid = Items(d, w, "_NET_WM_PID", XA_CARDINAL);
  if (pid.empty() || pid[0] == 0) return false;
  const auto p = pid_t(pid[0]);
  return p == session || ::getsid(p) == session;
}

// The session's windows, lowest first: the managed windows when a window manager runs (also
// minimised ones, which it shows again), else the top-level windows shown.
std::vector<Window> WindowsOf(Display* d, Window root, pid_t session, bool managed) {
  std::vector<Window> all;
  if (managed) {
    std::vector<unsigned long> list = Items(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    if (list.empty()) list = Items(d, root, "_NET_CLIENT_LIST", XA_WINDOW);
    all.assign(list.begin(), list.end());
  } else {
    Window rootOut = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, root, &rootOut, &parent, &children, &count) && children) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            !a.override_redirect)
          all.push_back(children[i]);
      }
      XFree(children);
    }
  }
  std::vector<Window> ours;
  for (Window w : all)
    if (OfSession(d, w, session)) ours.push_back(w);
  return ours;
}

}  // namespace

bool BringForwardWindowsOf(pid_t session) {
  if (session <= 0) return false;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  g_display = d;
  g_previous = XSetErrorHandler(IgnoreOurErrors);
  const Window root = DefaultRootWindow(d);
  const bool managed = ManagerActivates(d, root);
  const std::vector<Window> windows = WindowsOf(d, root, session, managed);
  // In their order, so that the program's dialogs stay above its main window; the last one
  // raised gets the keyboard.
  for (Window w : windows) {
    if (managed) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;  // asked for by the user, through a pager: never refused
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      XRaiseWindow(d, w);
    }
  }
  if (!managed && !windows.empty())
    XSetInputFocus(d, windows.back(), RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  XSetErrorHandler(g_previous);
  g_display = nullptr;
  XCloseDisplay(d);
  return !windows.empty();
}

}  // namespace platform::shell

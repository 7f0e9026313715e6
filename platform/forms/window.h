// Window handles and window procedures for the windows of components (controls) placed on
// forms, with Windows-shaped messages.
//
// A window lives on the user-interface thread: it is created, sized, sent messages and
// destroyed there. PostMessage may be called from any thread; it only queues, and the
// user-interface thread delivers queued messages in posting order in its loop, in modal
// loops and in Application::DoEvents(). A handle is a number, never a pointer: a handle of a
// destroyed window stays invalid for the rest of the run (IsWindow false, messages to it
// dropped) and is never reused.
//
// A form gets a handle only to own such windows (FormWindow); its own input routing does not
// go through window procedures. When a form goes away, the windows it owns are destroyed.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/com/wintypes.h"

namespace platform::forms {

class Form;

using win::HWND;
using win::UINT;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;   // sent by CreateWindow; -1 from the procedure fails it
inline constexpr UINT WM_DESTROY = 0x0002;  // sent by DestroyWindow, before the handle dies
inline constexpr UINT WM_SIZE = 0x0005;     // wParam SIZE_RESTORED, lParam MakeSizeParam(w, h)
inline constexpr UINT WM_SHOWWINDOW = 0x0018;  // wParam 1 shown, 0 hidden
inline constexpr UINT WM_USER = 0x0400;
inline constexpr WPARAM SIZE_RESTORED = 0;

// lParam of WM_SIZE: width in the low 16 bits, height in the high 16 bits.
constexpr LPARAM MakeSizeParam(int w, int h) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(w) & 0xFFFFu) |
                             ((static_cast<std::uint32_t>(h) & 0xFFFFu) << 16));
}
constexpr int LoWord(LPARAM v) { return static_cast<int>(static_cast<std::uint32_t>(v) & 0xFFFFu); }
constexpr int HiWord(LPARAM v) { return static_cast<int>((static_cast<std::uint32_t>(v) >> 16) & 0xFFFFu); }

// The window procedure: every message of the window. What DefWindowProc would answer is 0.
using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

struct WindowCreate {
  HWND owner = nullptr;  // a form's handle (FormWindow) or another window; may be null
  int x = 0, y = 0, width = 0, height = 0;  // pixels in the owner's client area
  bool visible = false;
  void* createParams = nullptr;  // reaches WM_CREATE as lParam
};

// Creates a window and sends it WM_CREATE (lParam: createParams). When the procedure answers
// -1 the window gets WM_DESTROY and the result is null. User-interface thread only.
HWND CreateWindow(const WindowCreate& create, WindowProc proc);
// Sends WM_DESTROY, then destroys the windows it owns, then the handle dies.
// False for a handle that is not alive. Calling it from inside the window's own WM_DESTROY
// does nothing more.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);  // any thread; true until the handle dies, WM_DESTROY included

// Calls the window procedure at once and returns its answer; 0 for a dead handle.
// User-interface thread only.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the user-interface thread. Any thread. False when the handle is not
// alive or is being destroyed; a message whose window is destroyed before delivery is dropped.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Moves and sizes the window; WM_SIZE is sent only when the size changes.
bool SetWindowPos(HWND window, int x, int y, int width, int height);
// Shows or hides the window; WM_SHOWWINDOW is sent only on a change.
bool ShowWindow(HWND window, bool visible);
bool IsWindowVisible(HWND window);

struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
};
bool GetWindowRect(HWND window, WindowRect* rect);  // in the owner's client area
HWND GetOwner(HWND window);                         // null for none or a dead handle

// The handle of a form, made at first need, as owner of component windows. It has no
// procedure of its own and dies with the form.
HWND FormWindow(Form& form);
// The form behind a handle made by FormWindow, or the form that owns the window (directly or
// through other windows); null for none.
Form* WindowForm(HWND window);

// Windows alive now (for tests: leaks show here).
int LiveWindowCount();

// For the forms runtime: the form is going away.
void FormWindowGone(Form& form);

}  // namespace platform::forms

// The SDL2 back end of the forms runtime: one borderless window per shown form.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/forms/runtime.h"
#include "platform/sdl/sdl_init.h"
#include "platform/sdl/window_role.h"

namespace platform::forms {

using Impl = Application::Impl;

Form::Native::~Native() {
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
}

namespace sdl {
namespace {

bool g_ready = false;
Uint32 g_wakeEvent = 0;
std::map<const Control*, SDL_Cursor*> g_custom;
std::map<PointerKind, SDL_Cursor*> g_system;
SDL_Cursor* g_current = nullptr;
// The pointer's screen place at the last press or move handed to the form holding the mouse.
int g_heldX = 0, g_heldY = 0;
bool g_globalPointer = false;  // the video driver tells the pointer's screen place

Form* FormOf(Uint32 windowId) {
  for (Form* f : Impl::S().forms)
    if (f->native() && f->native()->id == windowId) return f;
  return nullptr;
}

int ShiftOf(Uint16 mod) {
  return ((mod & KMOD_SHIFT) ? kShiftMask : 0) | ((mod & KMOD_CTRL) ? kCtrlMask : 0) |
         ((mod & KMOD_ALT) ? kAltMask : 0);
}

int ButtonOf(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return kLeftButton;
    case SDL_BUTTON_RIGHT: return kRightButton;
    case SDL_BUTTON_MIDDLE: return kMiddleButton;
    default: return 0;
  }
}

int ButtonsOf(Uint32 state) {
  return ((state & SDL_BUTTON_LMASK) ? kLeftButton : 0) |
         ((state & SDL_BUTTON_RMASK) ? kRightButton : 0) |
         ((state & SDL_BUTTON_MMASK) ? kMiddleButton : 0);
}

// Windows virtual-key code of an SDL key; 0 for keys without one.
int VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + int(k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + int(k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return 112 + int(k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 97 + int(k - SDLK_KP_1);
  switch (k) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL: case SDLK_RCTRL: return kKeyControl;
    case SDLK_LALT: case SDLK_RALT: return 18;
    case SDLK_PAUSE: return 19;
    case SDLK_CAPSLOCK: return 20;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_KP_0: return 96;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    default: return 0;
  }
}

SDL_Surface* SurfaceOf(const Image& image) {
  if (image.empty()) return nullptr;
  return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<Pixel*>(image.data()), image.width(),
                                            image.height(), 32, image.width() * 4,
                                            SDL_PIXELFORMAT_ARGB8888);
}

SDL_Cursor* CustomCursor(const Control& c) {
  if (auto it = g_custom.find(&c); it != g_custom.end()) return it->second;
  Image img = c.customPointer();
  SDL_Cursor* cursor = nullptr;
  if (!img.empty()) {
    // Pure magenta is transparent.
    Pixel* p = img.data();
    for (std::size_t i = 0, n = std::size_t(img.width()) * std::size_t(img.height()); i < n; ++i)
      p[i] = (p[i] & 0xFFFFFFu) == 0xFF00FFu ? 0u : (p[i] | 0xFF000000u);
    if (SDL_Surface* s = SurfaceOf(img)) {
      cursor = SDL_CreateColorCursor(s, std::clamp(c.pointerHotX(), 0, img.width() - 1),
                                     std::clamp(c.pointerHotY(), 0, img.height() - 1));
      SDL_FreeSurface(s);
    }
  }
  g_custom[&c] = cursor;
  return cursor;
}

SDL_Cursor* SystemCursor(PointerKind kind) {
  if (auto it = g_system.find(kind); it != g_system.end()) return it->second;
  SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
  switch (kind) {
    case PointerKind::SizeAll: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case PointerKind::Hand: id = SDL_SYSTEM_CURSOR_HAND; break;
    case PointerKind::IBeam: id = SDL_SYSTEM_CURSOR_IBEAM; break;
    default: break;
  }
  SDL_Cursor* cursor = SDL_CreateSystemCursor(id);
  g_system[kind] = cursor;
  return cursor;
}

// The pointer of the control that has the mouse (captured, else under the pointer).
void UpdatePointer() {
  const Impl::State& s = Impl::S();
  const Control* c = s.capture ? s.capture : s.hover;
  PointerKind kind = c ? c->pointerKind() : PointerKind::Default;
  SDL_Cursor* cursor = nullptr;
  if (kind == PointerKind::Custom) cursor = CustomCursor(*c);
  if (!cursor) cursor = SystemCursor(kind == PointerKind::Custom ? PointerKind::Default : kind);
  if (cursor && cursor != g_current) {
    SDL_SetCursor(cursor);
    g_current = cursor;
  }
}

// Raises a window and gives it the keyboard (without a window manager nothing else would).
void Activate(SDL_Window* w) {
  SDL_RaiseWindow(w);
  SDL_SetWindowInputFocus(w);
}

// A window that a modal form disables was pressed or got the focus: where a window manager
// let it come above that form, the form goes back above it and takes the keyboard.
void KeepModalAbove(const Form* f) {
  const auto& modal = Impl::S().modal;
  if (!f || modal.empty() || modal.back() == f) return;
  const Form* top = modal.back();
  if (top->visible() && top->native()) Activate(top->native()->window);
}

// SDL reports no move to the pointer's last place within a window, yet a window that follows
// the pointer brings that place back at each equal step. While a button is held on a window, its
// moves are taken from the pointer's screen place and the window's place as last set instead.
// False when no button of the pointer is held on a window.
bool FollowHeldPointer() {
  const Impl::State& s = Impl::S();
  Form* f = s.captureForm;
  if (!g_globalPointer || !s.buttons || !f || !f->native()) return false;
  // A button the pointer pressed on a window of ours, not an event put in the queue.
  if (!(ButtonsOf(SDL_GetMouseState(nullptr, nullptr)) & s.buttons)) return false;
  int gx = 0, gy = 0;
  if (!(ButtonsOf(SDL_GetGlobalMouseState(&gx, &gy)) & s.buttons)) return false;
  if (gx == g_heldX && gy == g_heldY) return true;
  g_heldX = gx;
  g_heldY = gy;
  const Form::Native& n = *f->native();
  Impl::MouseMove(*f, float(gx - n.placedX), float(gy - n.placedY), s.buttons,
                  ShiftOf(Uint16(SDL_GetModState())));
  return true;
}

void Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      Form* f = FormOf(e.button.windowID);
      int b = ButtonOf(e.button.button);
      if (e.type == SDL_MOUSEBUTTONDOWN) KeepModalAbove(f);
      if (!f || !b) return;
      auto x = float(e.button.x), y = float(e.button.y);
      int shift = ShiftOf(Uint16(SDL_GetModState()));
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        Impl::MouseDown(*f, x, y, b, shift);
        if (f->native()) {
          g_heldX = f->native()->placedX + e.button.x;
          g_heldY = f->native()->placedY + e.button.y;
        }
      } else {
        FollowHeldPointer();
        Impl::MouseUp(*f, x, y, b, shift);
      }
      return;
    }
    case SDL_MOUSEMOTION: {
      if (FollowHeldPointer()) return;
      Form* f = FormOf(e.motion.windowID);
      if (!f) return;
      auto x = float(e.motion.x), y = float(e.motion.y);
      Impl::MouseMove(*f, x, y, ButtonsOf(e.motion.state), ShiftOf(Uint16(SDL_GetModState())));
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      Impl::S().heldModifiers = ShiftOf(e.key.keysym.mod);  // also of a window gone since
      Form* f = Impl::KeyboardTarget(FormOf(e.key.windowID));
      int vk = VirtualKey(e.key.keysym.sym);
      if (!f || !vk) return;
      if (e.type == SDL_KEYDOWN)
        Impl::KeyDown(*f, vk, ShiftOf(e.key.keysym.mod));
      else
        Impl::KeyUp(*f, vk, ShiftOf(e.key.keysym.mod));
      return;
    }
    case SDL_MOUSEWHEEL: {
      Form* f = FormOf(e.wheel.windowID);
      int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      if (!f || notches == 0) return;
#if SDL_VERSION_ATLEAST(2, 26, 0)
      int x = e.wheel.mouseX, y = e.wheel.mouseY;
#else
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
#endif
      Impl::Wheel(*f, float(x), float(y), notches, ShiftOf(Uint16(SDL_GetModState())));
      return;
    }
    case SDL_TEXTINPUT: {
      if (Form* f = Impl::KeyboardTarget(FormOf(e.text.windowID))) Impl::Text(*f, e.text.text);
      return;
    }
    case SDL_WINDOWEVENT: {
      Form* f = FormOf(e.window.windowID);
      if (!f) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: Impl::CloseRequest(*f); break;
        case SDL_WINDOWEVENT_EXPOSED: f->changed(); break;
        case SDL_WINDOWEVENT_MOVED:
          // While a button is held the report may be of a place the window has left since.
          if (!Impl::S().buttons && f->native()) {
            f->native()->placedX = e.window.data1;
            f->native()->placedY = e.window.data2;
          }
          Impl::Moved(*f, e.window.data1, e.window.data2);
          break;
        case SDL_WINDOWEVENT_LEAVE: Impl::MouseLeave(*f); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: KeepModalAbove(f); break;
        default: break;
      }
      return;
    }
    default:
      return;
  }
}

// A form other than `f` whose window is shown.
bool ShownBeside(const Form& f, const Form* g) { return g && g != &f && g->visible() && g->native(); }

// The innermost modal form shown beside `f`, if any.
Form* InnermostModal(const Form& f) {
  const auto& modal = Impl::S().modal;
  for (auto it = modal.rbegin(); it != modal.rend(); ++it)
    if (ShownBeside(f, *it)) return *it;
  return nullptr;
}

// The form shown last beside `f`, if any.
Form* ShownLast(const Form& f) {
  Form* last = nullptr;
  for (Form* g : Impl::S().forms)
    if (ShownBeside(f, g) && (!last || g->native()->shownAt > last->native()->shownAt)) last = g;
  return last;
}

// The form that is active as `f` opens: the innermost modal form, else the form with the
// keyboard, else the form shown last.
Form* ActiveBefore(const Form& f) {
  if (Form* g = InnermostModal(f)) return g;
  if (Form* g = KeyboardFocus(); ShownBeside(f, g)) return g;
  return ShownLast(f);
}

void DrawToolTip(const Form& f, Image& img) {
  const Impl::State& s = Impl::S();
  if (!s.tipShown || s.hoverForm != &f || !s.hover) return;
  gdi::FontSpec font;
  font.pixelSize = 12;
  const std::string& text = s.hover->toolTip();
  int w = gdi::TextWidth(text, font) + 8, h = gdi::LineHeight(font) + 4;
  int x = std::min(s.hoverX, img.width() - w), y = s.hoverY + 20;
  if (y + h > img.height()) y = s.hoverY - h - 4;
  x = std::max(0, x);
  y = std::max(0, y);
  img.fill(Rect{x, y, w, h}, gdi::Rgb(0, 0, 0));
  img.fill(Rect{x + 1, y + 1, w - 2, h - 2}, gdi::Rgb(255, 255, 225));
  gdi::DrawTextLine(img, x + 4, y + 2, text, font, gdi::Rgb(0, 0, 0), Rect{x, y, w, h});
}

}  // namespace

bool Init() {
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Every form is drawn into an image of our own: a window's surface shows it through the
  // display server (shared memory on X11) without loading a GL driver to emulate that surface.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (!platform::sdl::InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) return false;
  // Without a display SDL settles for a driver that shows nothing; unless asked for, that is
  // no display at all.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && *asked)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    SDL_SetError("only the %s video driver is available", driver);
    return false;
  }
  g_globalPointer = driver && std::strcmp(driver, "x11") == 0;
  if (g_globalPointer) platform::sdl::TolerateStaleWakeUps();
  if (g_wakeEvent == 0) g_wakeEvent = SDL_RegisterEvents(1);
  SDL_StopTextInput();
  g_ready = true;
  return true;
}

void Shutdown() {
  for (auto& [c, cursor] : g_custom)
    if (cursor) SDL_FreeCursor(cursor);
  for (auto& [k, cursor] : g_system)
    if (cursor) SDL_FreeCursor(cursor);
  g_custom.clear();
  g_system.clear();
  g_current = nullptr;
  g_ready = false;
  // SDL's video subsystem stays up until the process ends: quitting it unloads the X
  // libraries with allocations of their own still alive, which leak checkers cannot name.
  SDL_StopTextInput();
}

void Pump() {
  // Of consecutive pointer moves only the last counts: a drag that moves the window then
  // reacts once per batch, not to moves measured before the window was moved.
  std::vector<SDL_Event> batch;
  SDL_Event e;
  while (batch.size() < 4096 && SDL_PollEvent(&e)) batch.push_back(e);
  std::vector<bool> superseded(batch.size(), false);
  bool laterMove = false;
  for (std::size_t i = batch.size(); i-- > 0;) {
    Uint32 t = batch[i].type;
    if (t == SDL_MOUSEMOTION) {
      superseded[i] = laterMove;
      laterMove = true;
    } else if (t != SDL_WINDOWEVENT && t != g_wakeEvent) {
      laterMove = false;
    }
  }
  for (std::size_t i = 0; i < batch.size(); ++i)
    if (!superseded[i]) Handle(batch[i]);
  FollowHeldPointer();  // also the moves SDL dropped
  UpdatePointer();
}

void Wait(double seconds) {
  int ms = int(seconds * 1000.0 + 0.999);
  // A move SDL drops ends no wait: while a button is held the pointer is looked at often.
  const Impl::State& s = Impl::S();
  if (g_globalPointer && s.buttons && s.captureForm) ms = std::min(ms, 10);
  SDL_WaitEventTimeout(nullptr, std::max(1, ms));
}

void Wake() {
  if (!g_ready || g_wakeEvent == 0 || g_wakeEvent == Uint32(-1)) return;
  SDL_Event e{};
  e.type = g_wakeEvent;
  SDL_PushEvent(&e);
}

std::unique_ptr<Form::Native> Create(const Form& f) {
  auto n = std::make_unique<Form::Native>();
  int w = std::max(1, f.clientWidth()), h = std::max(1, f.clientHeight());
  n->window = SDL_CreateWindow(f.caption().c_str(), f.screenX(), f.screenY(), w, h,
                               SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
  if (!n->window) return nullptr;
  n->id = SDL_GetWindowID(n->window);
  // The composed image goes straight into the window's surface: one copy per repaint, no GPU.
  // A renderer serves when a render driver is asked for by name, or when the video driver
  // offers no window surface of its own.
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if ((asked && *asked) || !SDL_GetWindowSurface(n->window)) {
    n->renderer = SDL_CreateRenderer(n->window, -1, 0);
    if (n->renderer)
      n->texture = SDL_CreateTexture(n->renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, w, h);
  }
  if (SDL_Surface* s = SurfaceOf(f.icon())) {
    SDL_SetWindowIcon(n->window, s);
    SDL_FreeSurface(s);
  }
  return n;
}

void Show(Form& f) {
  Form::Native* n = f.native();
  if (!n) return;
  static unsigned long long shows = 0;
  // A modal form is a dialog above the window that was active: a window manager then keeps
  // it there, also when that window is clicked.
  Form* owner = f.isModal() ? ActiveBefore(f) : nullptr;
  SDL_Window* ownerWindow = owner ? owner->native()->window : nullptr;
  platform::sdl::SetWindowRole(n->window, ownerWindow, f.isModal());
  n->shownAt = ++shows;
  n->placedX = f.screenX();
  n->placedY = f.screenY();
  SDL_SetWindowPosition(n->window, f.screenX(), f.screenY());
  SDL_ShowWindow(n->window);
  platform::sdl::KeepAboveOwner(n->window, ownerWindow);
  Activate(n->window);
  Present(f);
}

void Hide(Form& f) {
  Form::Native* n = f.native();
  if (!n) return;
  SDL_HideWindow(n->window);
  // The focus goes back to the innermost modal form, else to the form shown last.
  Form* next = InnermostModal(f);
  if (!next) next = ShownLast(f);
  if (next) Activate(next->native()->window);
}

void Present(Form& f) {
  Form::Native* n = f.native();
  if (!n) return;
  Image img = f.composed();
  DrawToolTip(f, img);
  if (img.empty()) return;
  if (n->texture) {
    SDL_UpdateTexture(n->texture, nullptr, img.data(), img.width() * 4);
    SDL_RenderClear(n->renderer);
    SDL_RenderCopy(n->renderer, n->texture, nullptr, nullptr);
    SDL_RenderPresent(n->renderer);
    return;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(n->window);
  if (!surface) return;
  const int w = std::min(img.width(), surface->w), h = std::min(img.height(), surface->h);
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, img.data(), img.width() * 4,
                    surface->format->format, surface->pixels, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(n->window);
}

void SetCaption(Form& f) {
  if (Form::Native* n = f.native()) SDL_SetWindowTitle(n->window, f.caption().c_str());
}

void SetIcon(Form& f) {
  Form::Native* n = f.native();
  if (!n) return;
  if (SDL_Surface* s = SurfaceOf(f.icon())) {
    SDL_SetWindowIcon(n->window, s);
    SDL_FreeSurface(s);
  }
}

void Move(Form& f) {
  Form::Native* n = f.native();
  if (!n) return;
  n->placedX = f.screenX();
  n->placedY = f.screenY();
  SDL_SetWindowPosition(n->window, f.screenX(), f.screenY());
}

void ScreenSize(int& w, int& h) {
  SDL_Rect r;
  if (g_ready && SDL_GetDisplayBounds(0, &r) == 0 && r.w > 0 && r.h > 0) {
    w = r.w;
    h = r.h;
  }
}

void SetTextInput(bool on) {
  if (bool(SDL_IsTextInputActive()) == on) return;
  if (on)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

void ForgetPointer(const Control* c) {
  auto it = g_custom.find(c);
  if (it == g_custom.end()) return;
  if (it->second) {
    if (g_current == it->second) {
      SDL_SetCursor(SystemCursor(PointerKind::Default));
      g_current = nullptr;
    }
    SDL_FreeCursor(it->second);
  }
  g_custom.erase(it);
}

std::string ClipboardText() {
  std::string out;
  if (char* t = SDL_GetClipboardText()) {
    out = t;
    SDL_free(t);
  }
  return out;
}

void SetClipboardText(const std::string& utf8) { SDL_SetClipboardText(utf8.c_str()); }

Form* KeyboardFocus() {
  SDL_Window* w = SDL_GetKeyboardFocus();
  return w ? FormOf(SDL_GetWindowID(w)) : nullptr;
}

}  // namespace sdl
}  // namespace platform::forms

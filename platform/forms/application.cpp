// The forms runtime: input routing, timers, posted work, event loops (both back ends).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/forms/runtime.h"
#include "platform/forms/window.h"

namespace platform::forms {

using Impl = Application::Impl;

namespace {

bool Contains(const std::vector<Form*>& v, const Form* f) {
  return std::find(v.begin(), v.end(), f) != v.end();
}

// The control an event is being delivered to; cleared when that control goes away, so that
// no later handler of the same event runs on a destroyed control.
const Control* g_delivering = nullptr;

// True only when DISPLAY and WAYLAND_DISPLAY are both unset or empty; Init in Auto mode then runs
// headless without trying SDL.
bool NoDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return !(x && *x) && !(w && *w);
}

}  // namespace

// ---- State ----

Impl::State& Impl::S() {
  // One State for the whole process, built on first use; every routing, timer and loop function
  // reads and writes this same object.
  static State state;
  return state;
}

double Impl::Now() {
  // A clock installed by SetClock replaces the steady clock, so timers, double-click timing and
  // the tooltip delay all follow the injected time.
  if (const auto& clock = S().clock) return clock();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Impl::EnsureInit() {
  if (!S().initialized) Application::Init(Application::Mode::Auto);
}

// A form counts as alive while it is in the forms list; FormGone removes it. Callers check this
// after running handlers that may destroy the form.
bool Impl::Alive(const Form* f) { return Contains(S().forms, f); }

// ---- Routing ----

bool Impl::AcceptsInput(const Form& f) {
  const State& s = S();
  // While modal loops are nested, only the innermost modal form (the last pushed) takes input;
  // every other form, even if visible and enabled, is blocked.
  return f.visible() && f.enabled() && (s.modal.empty() || s.modal.back() == &f);
}

Control* Impl::ControlAt(const Form& f, float x, float y) {
  // Subtracting 1 before truncating moves negative coordinates away from zero, e.g. x = -0.5 gives
  // px = -1 rather than 0, so a point left of the form misses column 0.
  int px = int(x < 0 ? x - 1 : x), py = int(y < 0 ? y - 1 : y);  // floor
  const auto& cs = f.controls();
  // Controls later in the list lie on top, so the search runs backwards. Disabled controls are
  // skipped, letting an enabled control beneath receive the point.
  for (auto it = cs.rbegin(); it != cs.rend(); ++it) {
    Control* c = it->get();
    if (c->enabled() && c->hitTest(px, py)) return c;
  }
  return nullptr;
}

namespace {

void HideToolTip(Impl::State& s) {
  if (s.tipShown && s.hoverForm) s.hoverForm->changed();
  s.tipShown = false;
}

// Turns form-client coordinates into control-local ones; clicks keeps its default, and only
// MouseDown sets it.
MouseEvent EventFor(const Control& c, int button, int shift, float x, float y) {
  MouseEvent e;
  e.button = button;
  e.shift = shift;
  e.x = x - float(c.left());
  e.y = y - float(c.top());
  return e;
}

// Coordinates of a point of form `from` in the client area of form `to`.
void Translate(const Form& from, const Form& to, float& x, float& y) {
  // Example: from at screen (100,50) and to at (80,40) turn the point (10,10) into (30,20).
  if (&from == &to) return;
  x += float(from.screenX() - to.screenX());
  y += float(from.screenY() - to.screenY());
}

// Hands a press or move to the control that has the mouse; false when none has it.
bool ToCapture(Form& f, float x, float y, int button, int shift,
               std::function<void(const MouseEvent&)> Control::*handler) {
  const Impl::State& s = Impl::S();
  if (!s.capture) return false;
  Control* c = s.capture;
  Form& cf = *s.captureForm;
  // The press or move is consumed but not delivered while the capturing form is blocked, e.g. by a
  // modal dialog opened meanwhile.
  if (!Impl::AcceptsInput(cf)) return true;
  Translate(f, cf, x, y);
  MouseEvent e = EventFor(*c, button, shift, x, y);
  if (handler == &Control::onMouseMove) {
    const Control* target = c;
    // mouseDrag may destroy the control; ControlGone then clears capture, and the pointer
    // comparison below stops onMouseMove from running on it.
    c->mouseDrag(e);
    if (s.capture != target) return true;  // the control went away
  }
  if (auto fn = c->*handler) fn(e);
  return true;
}

// Counts a press as the next click of a double-click or as a new first click. The second press
// of a double-click begun on a form that has closed since is dropped (false) when it lands on
// a form that was already there: it belongs to the closed window, not to the one beneath.
bool CountClicks(Form& f, float x, float y, int button, int& clicks) {
  Impl::State& s = Impl::S();
  Impl::State::Press& last = s.lastPress;
  // Screen coordinates let the distance test compare presses on different forms.
  float sx = x + float(f.screenX()), sy = y + float(f.screenY());
  double now = Impl::Now();
  bool again = last.button == button && last.clicks == 1 &&
               now - last.at <= Application::kDoubleClickSeconds &&
               std::abs(sx - last.sx) <= float(Application::kDoubleClickPixels) &&
               std::abs(sy - last.sy) <= float(Application::kDoubleClickPixels);
  auto shown = s.shownAt.find(&f);
  // beneath: this form was shown at or before the previous press (its show counter is not newer),
  // so it was already present under the closed form.
  bool beneath = shown != s.shownAt.end() && shown->second <= last.shows;
  bool drop = again && last.formClosed && beneath;
  // A double-click needs both presses on the same form. A dropped press is recorded with clicks 2,
  // so the next press starts a new first click rather than completing a pair.
  clicks = again && !drop && last.form == &f ? 2 : 1;
  last = Impl::State::Press{&f, false, button, drop ? 2 : clicks, sx, sy, now, s.shows};
  return !drop;
}

}  // namespace

void Impl::MouseDown(Form& f, float x, float y, int button, int shift) {
  State& s = S();
  HideToolTip(s);
  // Pressing hides the tooltip and keeps it hidden until the pointer reaches another control,
  // where MouseMove clears the suppression.
  s.tipSuppressed = true;
  // The extra button joins the held set and reaches the captured control's onMouseDown only;
  // mousePress, focus and click counting are skipped.
  if (s.capture) {  // another button while the first is held: same control
    s.buttons |= button;
    ToCapture(f, x, y, button, shift, &Control::onMouseDown);
    return;
  }
  // swallowed holds the buttons of a dropped press; pressing one of them again means its release
  // was missed, so the state starts over.
  if (s.swallowed & button) s.swallowed = 0;  // its release was lost: a new press
  if (s.swallowed) {
    s.swallowed |= button;
    return;
  }
  int clicks = 1;
  // A dropped press swallows its button, so the matching moves and release are ignored too.
  if (!CountClicks(f, x, y, button, clicks)) {
    s.swallowed = button;
    return;
  }
  // Counting happens before this check, so a press on a blocked form still updates lastPress.
  if (!AcceptsInput(f)) return;
  Control* c = ControlAt(f, x, y);
  if (!c) return;
  s.capture = c;
  s.captureForm = &f;
  s.buttons = button;
  // Only a capture that began with the left button can end in onClick.
  s.leftOnCapture = button == kLeftButton;
  if (c->takesFocus()) f.setFocus(c);
  MouseEvent e = EventFor(*c, button, shift, x, y);
  e.clicks = clicks;
  const Control* target = c;
  // mousePress may destroy the control; ControlGone clears capture, which the comparison below
  // detects before onMouseDown runs.
  c->mousePress(e);
  if (s.capture != target) return;  // the control went away
  if (auto fn = c->onMouseDown) fn(e);
}

void Impl::MouseMove(Form& f, float x, float y, int buttons, int shift) {
  State& s = S();
  if (s.swallowed) {
    // buttons is the mask of buttons still held; clearing the others recovers from releases that
    // never arrived.
    s.swallowed &= buttons;  // a release we did not see
    if (s.swallowed) return;
  }
  if (ToCapture(f, x, y, buttons, shift, &Control::onMouseMove)) return;
  Control* c = AcceptsInput(f) ? ControlAt(f, x, y) : nullptr;
  // Entering a different control or form restarts the tooltip delay and lifts the suppression set
  // by a press.
  if (c != s.hover || &f != s.hoverForm) {
    HideToolTip(s);
    s.hover = c;
    s.hoverForm = c ? &f : nullptr;
    s.hoverSince = Now();
    s.tipSuppressed = false;
  }
  s.hoverX = int(x);
  s.hoverY = int(y);
  if (!c) return;
  MouseEvent e = EventFor(*c, buttons, shift, x, y);
  // Without capture a move reaches only onMouseMove; mouseDrag runs only for a captured control.
  if (auto fn = c->onMouseMove) fn(e);
}

void Impl::MouseUp(Form& f, float x, float y, int button, int shift) {
  State& s = S();
  if (s.swallowed & button) {
    s.swallowed &= ~button;
    return;
  }
  if (s.capture) {
    Control* c = s.capture;
    Form& cf = *s.captureForm;
    bool click = button == kLeftButton && s.leftOnCapture;
    if (button == kLeftButton) s.leftOnCapture = false;
    s.buttons &= ~button;
    // Capture ends only when every held button is up: left down, right down, left up leaves the
    // control captured with right.
    if (s.buttons == 0) {
      s.capture = nullptr;
      s.captureForm = nullptr;
    }
    // Capture is already released above, so a blocked form cannot keep it; the event itself is
    // dropped.
    if (!AcceptsInput(cf)) return;
    Translate(f, cf, x, y);
    // A click also needs the release to land on the captured control itself.
    click = click && ControlAt(cf, x, y) == c;
    MouseEvent e = EventFor(*c, button, shift, x, y);
    // onClick is copied before onMouseUp runs; if onMouseUp destroys the control, ControlGone
    // clears g_delivering and the click is skipped.
    auto onClick = click ? c->onClick : nullptr;
    g_delivering = c;
    if (auto fn = c->onMouseUp) fn(e);
    if (onClick && g_delivering == c) onClick();
    g_delivering = nullptr;
    return;
  }
  // A release with no capture reaches the control under the pointer without any click.
  if (!AcceptsInput(f)) return;
  if (Control* c = ControlAt(f, x, y)) {
    MouseEvent e = EventFor(*c, button, shift, x, y);
    if (auto fn = c->onMouseUp) fn(e);
  }
}

void Impl::MouseLeave(Form& f) {
  State& s = S();
  // A leave from a form that is not the hover form is ignored, e.g. one arriving after the pointer
  // already entered another form.
  if (s.hoverForm != &f) return;
  HideToolTip(s);
  s.hover = nullptr;
  s.hoverForm = nullptr;
}

void Impl::KeyDown(Form& f, int key, int shift) {
  if (!AcceptsInput(f)) return;
  HideToolTip(S());
  if (f.keyPreview) {
    if (auto fn = f.onKeyDown) fn(key, shift);
    // The preview handler may close or destroy the form or open a modal dialog, so both are
    // checked again before routing the key further.
    if (!Alive(&f) || !AcceptsInput(f)) return;
  }
  // Alt+F4 is the system's close of the window, also where no window manager takes it.
  if (key == kKeyF4 && (shift & kAltMask) && !(shift & kCtrlMask)) {
    CloseRequest(f);
    return;
  }
  Control* c = f.focus();
  if (c && c->visible() && c->enabled()) {
    c->keyDown(key, shift);
  } else if (!f.keyPreview) {
    if (auto fn = f.onKeyDown) fn(key, shift);
  }
}

void Impl::KeyUp(Form& f, int key, int shift) {
  if (!AcceptsInput(f)) return;
  Control* c = f.focus();
  bool controlHasFocus = c && c->visible() && c->enabled();
  // Controls get no key-up; the form's handler runs when it previews keys or no usable control has
  // focus.
  if (f.keyPreview || !controlHasFocus) {
    if (auto fn = f.onKeyUp) fn(key, shift);
  }
}

void Impl::Text(Form& f, const std::string& utf8) {
  if (!AcceptsInput(f)) return;
  Control* c = f.focus();
  // Text with no usable focused control is dropped.
  if (c && c->visible() && c->enabled()) c->textInput(utf8);
}

void Impl::Wheel(Form& f, float x, float y, int notches, int shift) {
  const State& s = S();
  if (notches == 0) return;
  // A wheel turn during capture goes to the captured control wherever the pointer is.
  if (s.capture) {
    if (AcceptsInput(*s.captureForm)) s.capture->mouseWheel(notches, shift);
    return;
  }
  if (!AcceptsInput(f)) return;
  if (Control* c = ControlAt(f, x, y)) c->mouseWheel(notches, shift);
}

void Impl::CloseRequest(Form& f) {
  if (!AcceptsInput(f)) return;
  // A handler set in onCloseRequest replaces the default hide; the form then stays shown unless
  // the handler hides it.
  if (auto fn = f.onCloseRequest)
    fn();
  else
    f.hide();
}

Form* Impl::KeyboardTarget(Form* windowForm) {
  const State& s = S();
  // Keyboard input goes to the innermost modal form whichever window the system says has focus.
  return s.modal.empty() ? windowForm : s.modal.back();
}

void Impl::UpdateKeyboardFocus() {
  State& s = S();
  // Headless, every form that accepts input counts as keyboard-focused.
  Form* focused = s.headless ? nullptr : sdl::KeyboardFocus();
  std::vector<Form*> changed;
  for (Form* f : s.forms) {
    bool has = AcceptsInput(*f) && (s.headless || (focused && KeyboardTarget(focused) == f));
    if (has == f->keyboard_) continue;
    f->keyboard_ = has;
    changed.push_back(f);
  }
  // Handlers run only after the loop, so one that adds or removes forms cannot disturb the
  // iteration; forms destroyed meanwhile are skipped.
  for (Form* f : changed)
    if (Alive(f) && f->onKeyboardFocus) f->onKeyboardFocus(f->keyboard_);
}

// ---- Loop pieces ----

void Impl::RunPosted() {
  State& s = S();
  std::deque<std::function<void()>> work;
  {
    std::lock_guard guard(s.postLock);
    // Swapping under the lock lets the work run unlocked; anything posted while it runs waits for
    // the next pass.
    work.swap(s.posted);
  }
  for (auto& fn : work)
    if (fn) fn();
}

void Impl::FireTimers() {
  State& s = S();
  double now = Now();
  // onTimer may add or remove timers, so a copy is walked and timers no longer registered are
  // skipped.
  std::vector<Timer*> snapshot = s.timers;
  for (Timer* t : snapshot) {
    if (std::find(s.timers.begin(), s.timers.end(), t) == s.timers.end()) continue;
    if (!t->enabled_ || t->interval_ <= 0 || t->due_ > now) continue;
    double step = t->interval_ / 1000.0;
    // The next due time keeps the cadence (due + step) unless that is already past: interval 100
    // ms, due 1.0: now 1.05 gives 1.1; now 1.35 gives 1.45, so no burst of catch-up calls.
    t->due_ = t->due_ + step > now ? t->due_ + step : now + step;
    if (auto fn = t->onTimer) fn();
  }
}

void Impl::UpdateToolTip() {
  State& s = S();
  if (!s.hover || s.tipShown || s.tipSuppressed || s.hover->toolTip().empty()) return;
  // The tip appears once the pointer has rested kToolTipDelay seconds on a control of a form that
  // takes input.
  if (!AcceptsInput(*s.hoverForm) || Now() - s.hoverSince < kToolTipDelay) return;
  s.tipShown = true;
  s.hoverForm->changed();
}

void Impl::Repaint() {
  State& s = S();
  bool wantText = false;
  for (Form* f : s.forms) {
    if (!f->visible()) continue;
    // Only dirty visible forms are presented; headless, the dirty flag is cleared without drawing.
    if (f->dirty()) {
      if (!s.headless && f->native_) sdl::Present(*f);
      f->clearDirty();
    }
    Control* c = f->focus();
    // Text input is turned on when any visible form that takes input has a visible focused
    // control.
    if (c && c->visible() && AcceptsInput(*f)) wantText = true;
  }
  if (!s.headless) sdl::SetTextInput(wantText);
}

double Impl::SecondsToNextDeadline(double cap) {
  State& s = S();
  double now = Now(), wait = cap;
  // The wait is the earliest of cap, the next enabled timer and the tooltip moment, floored at 0
  // when one is overdue; e.g. cap 0.25 and a timer due in 0.1 give 0.1.
  for (Timer* t : s.timers)
    if (t->enabled_ && t->interval_ > 0) wait = std::min(wait, t->due_ - now);
  if (s.hover && !s.tipShown && !s.tipSuppressed && !s.hover->toolTip().empty())
    wait = std::min(wait, s.hoverSince + kToolTipDelay - now);
  return std::max(0.0, wait);
}

void Impl::Wait(double seconds) {
  State& s = S();
  if (seconds <= 0) return;
  if (!s.headless) {
    sdl::Wait(seconds);
    return;
  }
  std::unique_lock lock(s.postLock);
  // Headless, the wait ends early when Post adds work and notifies the condition variable.
  s.postCv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !s.posted.empty(); });
}

void Impl::ModalLoop(Form& f) {
  State& s = S();
  f.modal_ = true;  // before the show: the window opens as a dialog
  f.show();
  // From here AcceptsInput blocks every other form.
  s.modal.push_back(&f);
  UpdateKeyboardFocus();
  // A press in progress belongs to a form that takes no input from now on.
  s.capture = nullptr;
  s.captureForm = nullptr;
  s.buttons = 0;
  s.leftOnCapture = false;
  HideToolTip(s);
  s.hover = nullptr;
  s.hoverForm = nullptr;

  bool hooked = false;
  // The loop ends when the form is destroyed or hidden or Quit is called; the hook runs once,
  // after the first DoEvents, and the continue skips the wait so its effects are processed at
  // once.
  while (Alive(&f) && f.visible_ && !s.quit) {
    Application::DoEvents();
    if (!hooked) {
      hooked = true;
      if (auto hook = s.modalHook) hook(f);
      continue;
    }
    if (!Alive(&f) || !f.visible_ || s.quit) break;
    Wait(SecondsToNextDeadline(0.25));
  }
  // modal_ is reset only if the form still exists; removal by value below also copes with nested
  // dialogs closing out of order.
  if (Alive(&f)) f.modal_ = false;
  s.modal.erase(std::remove(s.modal.begin(), s.modal.end(), &f), s.modal.end());
  UpdateKeyboardFocus();
}

// ---- Form life ----

void Impl::AutoFocus(Form& f) {
  // An existing visible focus is kept.
  if (f.focus_ && f.focus_->visible()) return;
  Control* only = nullptr;
  int count = 0;
  for (const auto& c : f.controls_)
    if (c->takesFocus()) {
      ++count;
      only = c.get();
    }
  // Focus is given automatically only when exactly one control takes focus; invisible ones count
  // too, and then none is focused.
  if (count == 1 && only->visible()) f.setFocus(only);
}

void Impl::FormShown(Form& f) {
  // Each show takes a new counter value, which CountClicks compares against the last press.
  S().shownAt[&f] = ++S().shows;
  if (!S().headless) {
    // The native window is made on the first show and kept across hides.
    if (!f.native_) f.native_ = sdl::Create(f);
    sdl::Show(f);
  }
  AutoFocus(f);
}

void Impl::FormHidden(Form& f) {
  State& s = S();
  // Tells CountClicks that the form of the last press has closed.
  if (s.lastPress.form == &f) s.lastPress.formClosed = true;
  s.shownAt.erase(&f);
  if (!s.headless && f.native_) sdl::Hide(f);
  if (s.captureForm == &f) {
    s.capture = nullptr;
    s.captureForm = nullptr;
    s.buttons = 0;
    s.leftOnCapture = false;
  }
  if (s.hoverForm == &f) {
    s.tipShown = false;
    s.hover = nullptr;
    s.hoverForm = nullptr;
  }
}

void Impl::FormGone(Form& f) {
  FormWindowGone(f);  // the windows it owns go first
  State& s = S();
  FormHidden(f);
  s.forms.erase(std::remove(s.forms.begin(), s.forms.end(), &f), s.forms.end());
  s.modal.erase(std::remove(s.modal.begin(), s.modal.end(), &f), s.modal.end());
}

void Impl::ControlGone(const Control* c) {
  State& s = S();
  if (s.capture == c) {
    s.capture = nullptr;
    s.captureForm = nullptr;
    s.buttons = 0;
    s.leftOnCapture = false;
  }
  if (s.hover == c) {
    s.hover = nullptr;
    s.hoverForm = nullptr;
    s.tipShown = false;
  }
  if (g_delivering == c) g_delivering = nullptr;
  sdl::ForgetPointer(c);
}

void Impl::Moved(Form& f, int x, int y) {
  // Cached screen position read by Translate and CountClicks.
  f.sx_ = x;
  f.sy_ = y;
}

// ---- Application ----

bool Application::Init(Mode mode) {
  Impl::State& s = Impl::S();
  if (s.initialized) return true;
  bool headless = mode == Mode::Headless;
  if (mode == Mode::Auto) {
    const char* h = std::getenv("QUILLO_HEADLESS");
    // Auto mode runs headless when QUILLO_HEADLESS is exactly "1" or no display variable is set.
    headless = (h && std::strcmp(h, "1") == 0) || NoDisplay();
  }
  // If SDL fails, Sdl mode reports failure, while Auto falls back to headless; Headless mode never
  // calls sdl::Init.
  if (!headless && !sdl::Init()) {
    if (mode == Mode::Sdl) {
      std::fprintf(stderr, "forms: no display could be opened (%s)\n", SDL_GetError());
      return false;
    }
    std::fprintf(stderr, "forms: no display could be opened (%s); running headless\n",
                 SDL_GetError());
    headless = true;
  }
  s.headless = headless;
  s.initialized = true;
  return true;
}

bool Application::Headless() {
  Impl::EnsureInit();
  return Impl::S().headless;
}

void Application::Shutdown() {
  Impl::State& s = Impl::S();
  if (!s.initialized) return;
  // Forms stay registered; their input state is dropped and their native windows released.
  for (Form* f : s.forms) {
    Impl::FormHidden(*f);
    f->native_.reset();
  }
  if (!s.headless) sdl::Shutdown();
  // With initialized cleared, the next EnsureInit runs Init again.
  s.initialized = false;
  s.headless = true;
}

void Application::DoEvents() {
  Impl::EnsureInit();
  // Pumping first delivers input, then focus, posted work, timers and tooltip follow, and Repaint
  // comes last so all their changes are presented in the same pass.
  if (!Impl::S().headless) sdl::Pump();
  Impl::UpdateKeyboardFocus();
  Impl::RunPosted();
  Impl::FireTimers();
  Impl::UpdateToolTip();
  Impl::Repaint();
}

void Application::Run() {
  Impl::State& s = Impl::S();
  Impl::EnsureInit();
  while (!s.quit) {
    DoEvents();
    if (s.quit) break;
    // Run also returns once no form is visible.
    if (std::none_of(s.forms.begin(), s.forms.end(), [](Form* f) { return f->visible(); })) break;
    Impl::Wait(Impl::SecondsToNextDeadline(0.25));
  }
  // quit is reset so a later Run can loop again.
  s.quit = false;
}

void Application::Quit() {
  Impl::S().quit = true;
  Post(nullptr);  // wakes a waiting loop
}

void Application::Post(std::function<void()> fn) {
  Impl::State& s = Impl::S();
  {
    std::lock_guard guard(s.postLock);
    s.posted.push_back(std::move(fn));
  }
  s.postCv.notify_all();
  // Posting wakes both waits: the headless condition variable and the SDL loop.
  sdl::Wake();
}

const std::vector<Form*>& Application::Forms() { return Impl::S().forms; }

int Application::ScreenWidth() {
  // Headless, the screen reports 1024 by 768.
  int w = 1024, h = 768;
  if (!Headless()) sdl::ScreenSize(w, h);
  return w;
}

int Application::ScreenHeight() {
  int w = 1024, h = 768;
  if (!Headless()) sdl::ScreenSize(w, h);
  return h;
}

void Application::InjectMouseDown(Form& f, int x, int y, int button, int shift) {
  Impl::MouseDown(f, float(x), float(y), button, shift);
}
void Application::InjectMouseUp(Form& f, int x, int y, int button, int shift) {
  Impl::MouseUp(f, float(x), float(y), button, shift);
}
void Application::InjectMouseMove(Form& f, int x, int y, int buttons) {
  Impl::MouseMove(f, float(x), float(y), buttons, 0);
}
void Application::InjectClick(Form& f, int x, int y, int button) {
  Impl::MouseDown(f, float(x), float(y), button, 0);
  // The press handlers may destroy the form, so the release is sent only if it still exists.
  if (Impl::Alive(&f)) Impl::MouseUp(f, float(x), float(y), button, 0);
}
namespace {
// The shift state bit of a modifier key's code (either side's code too), else 0.
int ModifierOf(int keyCode) {
  switch (keyCode) {
    case 16: case 160: case 161: return kShiftMask;
    case kKeyControl: case 162: case 163: return kCtrlMask;
    case 18: case 164: case 165: return kAltMask;
    default: return 0;
  }
}
}  // namespace

void Application::InjectKeyDown(Form& f, int keyCode, int shift) {
  // Only injected keys update heldModifiers, which KeyModifiers reports; the shift argument is
  // passed on unchanged, not derived from it.
  Impl::S().heldModifiers |= ModifierOf(keyCode);
  Impl::KeyDown(f, keyCode, shift);
}
void Application::InjectKeyUp(Form& f, int keyCode, int shift) {
  Impl::S().heldModifiers &= ~ModifierOf(keyCode);
  Impl::KeyUp(f, keyCode, shift);
}
int Application::KeyModifiers() { return Impl::S().heldModifiers; }
void Application::InjectText(Form& f, const std::string& utf8) { Impl::Text(f, utf8); }
void Application::InjectCloseRequest(Form& f) { Impl::CloseRequest(f); }
void Application::InjectWheel(Form& f, int x, int y, int notches, int shift) {
  Impl::Wheel(f, float(x), float(y), notches, shift);
}

std::string Application::ClipboardText() {
  // Headless, the clipboard is a string kept inside this process.
  return Headless() ? Impl::S().clipboard : sdl::ClipboardText();
}

void Application::SetClipboardText(const std::string& utf8) {
  if (Headless())
    Impl::S().clipboard = utf8;
  else
    sdl::SetClipboardText(utf8);
}

void Application::SetClock(std::function<double()> now) { Impl::S().clock = std::move(now); }

// The hook runs once per modal loop, after that loop's first DoEvents.
void Application::SetModalHook(std::function<void(Form&)> hook) {
  Impl::S().modalHook = std::move(hook);
}

}  // namespace platform::forms

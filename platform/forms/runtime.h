// Internals of the forms runtime shared by its sources: the event routing and loops
// (Application::Impl) and the SDL back end.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/forms/forms.h"

namespace platform::forms {

struct Form::Native {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Uint32 id = 0;
  unsigned long long shownAt = 0;  // order of the last show, for handing the focus back
  int placedX = 0, placedY = 0;     // screen place as last set, or reported while no button is held
  ~Native();
};

struct Application::Impl {
  struct State {
    bool initialized = false;
    bool headless = true;
    std::atomic<bool> quit{false};
    std::vector<Form*> forms;
    std::vector<Timer*> timers;
    std::vector<Form*> modal;  // forms in their modal loops, innermost last
    std::function<void(Form&)> modalHook;

    std::mutex postLock;
    std::condition_variable postCv;
    std::deque<std::function<void()>> posted;

    // The control that took the mouse at a press keeps it until every button is up.
    Form* captureForm = nullptr;
    Control* capture = nullptr;
    int buttons = 0;
    bool leftOnCapture = false;  // the left button went down on the captured control

    // The last press, for double-clicks: where (screen pixels), when, which button, on which
    // form, whether that form has closed since, and the show count then.
    struct Press {
      Form* form = nullptr;
      bool formClosed = false;
      int button = 0, clicks = 0;
      float sx = 0, sy = 0;
      double at = -1e9;
      unsigned long long shows = 0;
    } lastPress;
    // Forms shown so far, and the count at each visible form's last show.
    unsigned long long shows = 0;
    std::map<const Form*, unsigned long long> shownAt;
    // Buttons whose press was dropped: their moves and release are dropped too.
    int swallowed = 0;
    // The modifier keys held as the key events handled so far tell (shift state bits).
    int heldModifiers = 0;

    std::function<double()> clock;  // tests
    std::string clipboard;          // headless

    // Hover and tooltip.
    Form* hoverForm = nullptr;
    Control* hover = nullptr;
    double hoverSince = 0;
    int hoverX = 0, hoverY = 0;  // client pixels of hoverForm
    bool tipShown = false;
    bool tipSuppressed = false;  // after a press, until the pointer leaves the control
  };

  static constexpr double kToolTipDelay = 0.5;

  static State& S();
  static double Now();  // monotonic seconds
  static void EnsureInit();

  static bool AcceptsInput(const Form& f);
  static Control* ControlAt(const Form& f, float x, float y);
  static void MouseDown(Form& f, float x, float y, int button, int shift);
  static void MouseMove(Form& f, float x, float y, int buttons, int shift);
  static void MouseUp(Form& f, float x, float y, int button, int shift);
  static void MouseLeave(Form& f);
  static void KeyDown(Form& f, int key, int shift);
  static void KeyUp(Form& f, int key, int shift);
  static void Text(Form& f, const std::string& utf8);
  static void Wheel(Form& f, float x, float y, int notches, int shift);
  static void CloseRequest(Form& f);
  // The form that takes keyboard input for a window: the innermost modal form, if any.
  static Form* KeyboardTarget(Form* windowForm);
  // Tells each form whose keyboard has changed since the last call (onKeyboardFocus).
  static void UpdateKeyboardFocus();

  static void RunPosted();
  static void FireTimers();
  static void UpdateToolTip();
  static void Repaint();
  static double SecondsToNextDeadline(double cap);
  static void Wait(double seconds);
  static void ModalLoop(Form& f);

  static void FormShown(Form& f);
  static void FormHidden(Form& f);
  static void FormGone(Form& f);
  static void ControlGone(const Control* c);
  static void Moved(Form& f, int x, int y);  // the window was moved by the system
  static void AutoFocus(Form& f);
  static bool Alive(const Form* f);
};

// The SDL back end; used only when the runtime is not headless.
namespace sdl {
bool Init();
void Shutdown();
void Pump();                 // handles every queued event once
void Wait(double seconds);   // until an event arrives or the time is up
void Wake();                 // from any thread
std::unique_ptr<Form::Native> Create(const Form& f);  // a hidden window; null on failure
void Show(Form& f);
void Hide(Form& f);
void Present(Form& f);
void SetCaption(Form& f);
void SetIcon(Form& f);
void Move(Form& f);
void ScreenSize(int& w, int& h);
void SetTextInput(bool on);
void ForgetPointer(const Control* c);
std::string ClipboardText();
void SetClipboardText(const std::string& utf8);
Form* KeyboardFocus();  // the form whose window has the keyboard, if any
}  // namespace sdl

}  // namespace platform::forms

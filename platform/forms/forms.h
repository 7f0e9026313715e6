// The forms runtime: top-level forms with picture boxes, labels, image hot spots, a text box,
// timers and file lists; modal show; "let pending events run once".
//
// Two back ends run the same forms: SDL2 (a real window per shown form) and headless (no
// display; input is injected by tests). Every form keeps a persistent image of its client area
// (its picture plus whatever was drawn on it); what a window shows is that image with the visible
// controls composed over it, in creation order (later controls on top).
// Changes: added Control::mousePress, TextBox's scroll state, Form::added, Application::Impl;
// MouseEvent::clicks, Control::mouseDrag, TextBox selection, the clipboard, the test clock;
// Form::remove and Form::raise; Control::mouseWheel.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/image.h"
#include "platform/gdi/text.h"

namespace platform::forms {

using gdi::Image;
using gdi::Pixel;
using gdi::Rect;

// Mouse buttons as the forms runtime numbers them.
enum MouseButton : int { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };
// Shift state bits.
enum ShiftState : int { kShiftMask = 1, kCtrlMask = 2, kAltMask = 4 };
// Key codes are Windows virtual-key codes: 8 back, 9 tab, 13 return, 16 shift, 17 control,
// 18 alt, 27 escape, 32 space, 33-40 page/end/home/arrows, 46 delete, '0'-'9', 'A'-'Z',
// 112-123 F1-F12.
constexpr int kKeyControl = 17;
constexpr int kKeyF4 = 115;

enum class PointerKind { Default, Arrow, SizeAll, Hand, IBeam, Custom };

struct MouseEvent {
  int button = kLeftButton;  // the button pressed or released; for moves, the buttons held
  int shift = 0;
  float x = 0, y = 0;        // pixels from the control's top-left corner
  int clicks = 1;            // on a press: 2 for the second press of a double-click
};

class Form;

class Control {
 public:
  Control(Form& owner, std::string name);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& name() const { return name_; }
  Form& form() const { return owner_; }

  Rect bounds() const { return bounds_; }
  int left() const { return bounds_.x; }
  int top() const { return bounds_.y; }
  int width() const { return bounds_.w; }
  int height() const { return bounds_.h; }
  virtual void setBounds(int x, int y, int w, int h);
  void move(int x, int y) { setBounds(x, y, bounds_.w, bounds_.h); }

  bool visible() const { return visible_; }
  void setVisible(bool v);
  void show() { setVisible(true); }
  void hide() { setVisible(false); }
  bool enabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }

  // Tooltip shown after a short hover; empty for none.
  void setToolTip(std::string text) { toolTip_ = std::move(text); }
  const std::string& toolTip() const { return toolTip_; }
  // Mouse pointer over the control; a Custom pointer takes a 32 × 32 image whose pure
  // magenta (255, 0, 255) pixels are transparent, and its hot spot.
  void setPointer(PointerKind kind) { pointerKind_ = kind; }
  void setCustomPointer(const Image& image, int hotX, int hotY);
  PointerKind pointerKind() const { return pointerKind_; }
  const Image& customPointer() const { return pointer_; }
  int pointerHotX() const { return hotX_; }
  int pointerHotY() const { return hotY_; }

  // Events. A click is a press and release of the left button on the control.
  std::function<void()> onClick;
  std::function<void(const MouseEvent&)> onMouseDown, onMouseMove, onMouseUp;

  // Draws the control at its bounds into the form's composed image.
  virtual void paint(Image& target) const = 0;
  // Whether a point of the form (client pixels) hits the control; visible controls only.
  virtual bool hitTest(int x, int y) const { return visible_ && bounds_.contains(x, y); }
  virtual bool takesFocus() const { return false; }
  // Keyboard and text input reach the focused control first (text box).
  virtual bool keyDown(int /*keyCode*/, int /*shift*/) { return false; }
  virtual void textInput(const std::string& /*utf8*/) {}
  // A button went down on the control (before onMouseDown); the text box places its caret.
  virtual void mousePress(const MouseEvent& /*e*/) {}
  // The pointer moved while the control holds the mouse (before onMouseMove).
  virtual void mouseDrag(const MouseEvent& /*e*/) {}
  // The wheel turned over the control (or while it holds the mouse): notches, away from the
  // user positive.
  virtual void mouseWheel(int /*notches*/, int /*shift*/) {}

 protected:
  void changed();  // asks the form to show the control anew

 private:
  Form& owner_;
  std::string name_;
  Rect bounds_;
  bool visible_ = true;
  bool enabled_ = true;
  std::string toolTip_;
  PointerKind pointerKind_ = PointerKind::Default;
  Image pointer_;
  int hotX_ = 0, hotY_ = 0;
};

// A picture box: a persistent image of its size (kept, top-left, across a resize).
class PictureBox : public Control {
 public:
  PictureBox(Form& owner, std::string name) : Control(owner, std::move(name)) {}
  void setBounds(int x, int y, int w, int h) override;
  Image& image() { return image_; }
  const Image& image() const { return image_; }
  void setPicture(const Image& picture);  // replaces the image and takes its size
  void refresh() { changed(); }           // shows what was drawn into image()
  void paint(Image& target) const override;

 private:
  Image image_;
};

// An image control: a transparent hot spot over the form, optionally showing a picture.
class ImageBox : public Control {
 public:
  ImageBox(Form& owner, std::string name) : Control(owner, std::move(name)) {}
  void setPicture(const Image& picture);  // empty = transparent
  const Image& picture() const { return picture_; }
  void paint(Image& target) const override;

 private:
  Image picture_;
};

class Label : public Control {
 public:
  Label(Form& owner, std::string name) : Control(owner, std::move(name)) {}
  const std::string& caption() const { return caption_; }
  void setCaption(std::string text);
  void setFont(const gdi::FontSpec& f);
  const gdi::FontSpec& font() const { return font_; }
  void setForeColor(Pixel c);
  Pixel foreColor() const { return fore_; }
  // Transparent: only the text is drawn. Opaque: the back colour fills the label first.
  void setTransparent(bool t);
  bool transparent() const { return transparent_; }
  void setBackColor(Pixel c);
  Pixel backColor() const { return back_; }
  void setAlignment(gdi::TextAlign a);
  void paint(Image& target) const override;

 private:
  std::string caption_;
  gdi::FontSpec font_;
  Pixel fore_ = gdi::Rgb(0, 0, 0);
  Pixel back_ = gdi::Rgb(255, 255, 255);
  bool transparent_ = true;
  gdi::TextAlign align_ = gdi::TextAlign::Left;
};

// A single-line text box: typing, accents included, with the usual editing keys, a selection
// (Shift with the moving keys, mouse drag, double-click on a word, Ctrl+A) and the clipboard
// (Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Insert, Shift+Delete, Shift+Insert). Typing or pasting
// replaces the selection.
class TextBox : public Control {
 public:
  TextBox(Form& owner, std::string name);
  const std::string& text() const { return text_; }  // UTF-8
  void setText(std::string utf8);  // the caret goes to the end, nothing selected
  void setFont(const gdi::FontSpec& f);
  void setColors(Pixel fore, Pixel back, Pixel border);
  std::size_t caret() const { return caret_; }  // byte offset into text()
  // The selection runs from the anchor to the caret (byte offsets; empty when they meet).
  std::size_t selStart() const { return std::min(anchor_, caret_); }
  std::size_t selLength() const { return anchor_ > caret_ ? anchor_ - caret_ : caret_ - anchor_; }
  std::string selText() const { return text_.substr(selStart(), selLength()); }
  // Selects from anchor to caret (clamped, moved back to whole characters).
  void select(std::size_t anchor, std::size_t caret);
  void selectAll() { select(0, text_.size()); }
  // Scrolling sideways to keep the caret in view (on by default); off, the text always shows
  // from its start and what does not fit is cut.
  void setAutoScroll(bool on);
  void paint(Image& target) const override;
  bool takesFocus() const override { return true; }
  bool keyDown(int keyCode, int shift) override;
  void textInput(const std::string& utf8) override;
  void mousePress(const MouseEvent& e) override;
  void mouseDrag(const MouseEvent& e) override;

 private:
  int textLeft() const;  // x of the text's start inside the box, scrolling included
  std::size_t offsetAt(float x) const;  // the character boundary nearest to x (control pixels)
  void moveCaret(std::size_t to, bool extend);
  void replaceSelection(const std::string& utf8);
  std::string text_;
  std::size_t caret_ = 0, anchor_ = 0;
  std::size_t dragWordStart_ = 0, dragWordEnd_ = 0;  // the word a double-click selected
  bool dragByWord_ = false;
  mutable int scroll_ = 0;  // pixels of text scrolled out at the left
  bool autoScroll_ = true;
  gdi::FontSpec font_;
  Pixel fore_, back_, border_;
};

// A timer; ticks run in the event loop of the user-interface thread.
class Timer {
 public:
  explicit Timer(int intervalMs = 1000);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  void setInterval(int ms);
  int interval() const { return interval_; }
  void setEnabled(bool on);  // switching on restarts the interval
  bool enabled() const { return enabled_; }
  std::function<void()> onTimer;

 private:
  friend class Application;
  int interval_;
  bool enabled_ = false;
  double due_ = 0;  // monotonic seconds
};

// The files of a folder that match a pattern ("*.swn"), sorted by name; not drawn.
// Patterns: '*' and '?' (case-sensitive), several joined by ';', "*.*" for all. Names are
// sorted letter case aside; hidden files (".name") are not listed.
class FileList {
 public:
  void setPath(std::string path);  // Windows-style or native; "" = the current folder
  void setPattern(std::string pattern);
  void refresh();
  int listCount() const { return int(items_.size()); }
  const std::string& item(int i) const;  // file name with extension; "" out of range

 private:
  std::string path_, pattern_ = "*.*";
  std::vector<std::string> items_;
};

class Form {
 public:
  Form(std::string caption, int clientWidth, int clientHeight);
  virtual ~Form();  // unloads: closes its window
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& caption() const { return caption_; }  // the X window title
  void setCaption(std::string c);
  int clientWidth() const { return w_; }
  int clientHeight() const { return h_; }
  void setIcon(const Image& icon);
  const Image& icon() const { return icon_; }

  // The persistent image of the client area; setPicture copies a picture into it.
  Image& image() { return image_; }
  const Image& image() const { return image_; }
  void setPicture(const Image& picture);
  void refresh();  // shows what was drawn into image() and the controls' changes

  // Controls are owned by the form and composed in creation order.
  template <class T, class... Args>
  T& add(Args&&... args) {
    auto c = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T& ref = *c;
    controls_.push_back(std::move(c));
    added(ref);
    return ref;
  }
  Control* find(const std::string& name) const;
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
  // Takes a control off the form and destroys it; never from inside the control's own events.
  void remove(Control& c);
  // Puts a control over all the others.
  void raise(Control& c);

  // Showing. The first show centres the window on the screen; borderless always.
  void show();
  // Shows the form and runs its own event loop until it is hidden or closed; meanwhile the
  // other forms take no input. Timers and posted work keep running.
  void showModal();
  void hide();
  bool visible() const { return visible_; }
  bool isModal() const { return modal_; }

  // A disabled form takes no mouse or keyboard input.
  void setEnabled(bool e);
  bool enabled() const { return enabled_; }

  // Screen position of the client area's top-left corner.
  int screenX() const { return sx_; }
  int screenY() const { return sy_; }
  void moveTo(int screenX, int screenY);

  // With key preview the form sees key events before its focused control.
  bool keyPreview = false;
  std::function<void(int keyCode, int shift)> onKeyDown, onKeyUp;
  // The system asked the window to close (window manager, Alt+F4 with or without one).
  // Default: hide.
  std::function<void()> onCloseRequest;
  // The form starts (true) or stops (false) taking the keyboard: its window gains or loses the
  // system's keyboard focus, a modal form opens over it or goes, it is shown, hidden, enabled
  // or disabled. Told when the event loop sees the change.
  std::function<void(bool)> onKeyboardFocus;

  Control* focus() const { return focus_; }
  void setFocus(Control* c);

  // What the window shows now: the persistent image with the visible controls over it.
  Image composed() const;

  // Back-end state (used by the runtime only).
  struct Native;
  Native* native() const { return native_.get(); }
  void changed() { dirty_ = true; }
  bool dirty() const { return dirty_; }
  void clearDirty() { dirty_ = false; }

 private:
  friend class Application;
  void added(Control& c);  // a new control: repaint, and focus rules
  std::string caption_;
  int w_, h_;
  Image image_;
  Image icon_;
  std::vector<std::unique_ptr<Control>> controls_;
  bool visible_ = false, modal_ = false, enabled_ = true, placed_ = false, dirty_ = true;
  int sx_ = 0, sy_ = 0;
  Control* focus_ = nullptr;
  bool keyboard_ = false;  // as last told by onKeyboardFocus
  std::unique_ptr<Native> native_;
};

class Application {
 public:
  enum class Mode { Auto, Headless, Sdl };
  // Auto picks headless when QUILLO_HEADLESS=1 or no display is set, SDL otherwise, and falls
  // back to headless when the display cannot be opened. Sdl insists on a display: false (and
  // nothing initialised) when none can be opened.
  static bool Init(Mode mode = Mode::Auto);
  static bool Headless();
  static void Shutdown();

  // Lets pending events run once: input, window events, due timers, posted work, repaints.
  static void DoEvents();
  // The main loop: runs until Quit(), or until no form is visible.
  static void Run();
  static void Quit();
  // Runs fn later in the event loop of the user-interface thread (thread-safe).
  static void Post(std::function<void()> fn);

  // Forms alive now, in creation order.
  static const std::vector<Form*>& Forms();
  // Screen size (headless: 1024 × 768).
  static int ScreenWidth();
  static int ScreenHeight();

  // Input as the user would give it, routed exactly like real input (both back ends):
  // coordinates are client pixels of the form. Click = down then up at the same place.
  static void InjectMouseDown(Form&, int x, int y, int button = kLeftButton, int shift = 0);
  static void InjectMouseUp(Form&, int x, int y, int button = kLeftButton, int shift = 0);
  static void InjectMouseMove(Form&, int x, int y, int buttons = 0);
  static void InjectClick(Form&, int x, int y, int button = kLeftButton);
  static void InjectKeyDown(Form&, int keyCode, int shift = 0);
  static void InjectKeyUp(Form&, int keyCode, int shift = 0);
  static void InjectText(Form&, const std::string& utf8);
  static void InjectWheel(Form&, int x, int y, int notches, int shift = 0);
  static void InjectCloseRequest(Form&);
  // The modifier keys held (kShiftMask, kCtrlMask, kAltMask) as the key events handled so far
  // tell, whichever window they reached (as Windows' GetKeyState): none while no window of the
  // program has the keyboard. Injected presses and releases of Shift, Ctrl and Alt count too.
  static int KeyModifiers();

  // The clipboard's text (SDL's; headless, one kept by the process).
  static std::string ClipboardText();
  static void SetClipboardText(const std::string& utf8);

  // Presses closer than this in time and distance make a double-click.
  static constexpr double kDoubleClickSeconds = 0.5;
  static constexpr int kDoubleClickPixels = 4;
  // Tests: the monotonic clock in seconds of timers, tooltips and double-clicks; null for
  // the system's.
  static void SetClock(std::function<double()> now);

  // Tests: called each time a form starts its modal loop, inside that loop.
  static void SetModalHook(std::function<void(Form&)> hook);

  struct Impl;  // the runtime's internals (forms/runtime.h)
};

}  // namespace platform::forms

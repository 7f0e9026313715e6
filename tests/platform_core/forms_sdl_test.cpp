// The SDL back end under a real X server (skipped without a display): windows, and SDL's
// events mapped onto the forms' input.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/forms/forms.h"
#include "platform/forms/runtime.h"

using namespace platform::forms;
using platform::gdi::Rgb;

namespace {

class SdlForms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* d = std::getenv("DISPLAY");
    if (d && *d) Application::Init(Application::Mode::Sdl);
  }
  void SetUp() override {
    const char* d = std::getenv("DISPLAY");
    if (!(d && *d) || Application::Headless()) GTEST_SKIP() << "no X display";
  }
  void TearDown() override { Application::SetModalHook(nullptr); }

  static SDL_Window* WindowOf(const Form& f) {
    return f.native() ? SDL_GetWindowFromID(f.native()->id) : nullptr;
  }
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static void Button(const Form& f, Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = f.native()->id;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    Push(e);
  }
  static void Key(const Form& f, Uint32 type, SDL_Keycode sym, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = f.native()->id;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    Push(e);
  }
};

TEST_F(SdlForms, ShownFormIsABorderlessCentredWindowShowingItsImage) {
  Form f("Quillomorph", 200, 150);
  f.setPicture(Image(200, 150, Rgb(10, 20, 30)));
  auto& box = f.add<PictureBox>("pct");
  box.setPicture(Image(50, 50, Rgb(200, 100, 0)));
  box.move(100, 50);
  f.show();
  Application::DoEvents();
  SDL_Window* w = WindowOf(f);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(w), "Quillomorph");
  EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_BORDERLESS);
  EXPECT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN);
  int x = 0, y = 0;
  SDL_GetWindowPosition(w, &x, &y);
  EXPECT_EQ(x, (Application::ScreenWidth() - 200) / 2);
  EXPECT_EQ(y, (Application::ScreenHeight() - 150) / 2);

  // What the window's surface shows is the composed image.
  SDL_Surface* shown = SDL_GetWindowSurface(w);
  ASSERT_NE(shown, nullptr) << SDL_GetError();
  ASSERT_EQ(f.native()->renderer, nullptr);  // no renderer (nor GL driver) behind it
  ASSERT_EQ(shown->format->BytesPerPixel, 4);
  const auto pixel = [shown](int px, int py) {
    Uint32 v;
    std::memcpy(&v, static_cast<const Uint8*>(shown->pixels) + py * shown->pitch + px * 4, 4);
    Uint8 r, g, b;
    SDL_GetRGB(v, shown->format, &r, &g, &b);
    return Rgb(r, g, b);
  };
  EXPECT_EQ(pixel(5, 5), Rgb(10, 20, 30));
  EXPECT_EQ(pixel(120, 60), Rgb(200, 100, 0));

  f.setCaption("Scores");
  EXPECT_STREQ(SDL_GetWindowTitle(w), "Scores");
  f.moveTo(30, 40);
  SDL_GetWindowPosition(w, &x, &y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  f.hide();
  EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN);
}

// SDL's wakeup of a waiting main thread is an X event sent to its newest window from another
// thread; a window destroyed meanwhile makes the server answer BadWindow, which must not end
// the program.
TEST_F(SdlForms, AnEventSentToAGoneWindowDoesNotEndTheProgram) {
  SDL_Window* w = SDL_CreateWindow("gone", 0, 0, 10, 10, SDL_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(w, &info)) << SDL_GetError();
  if (info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not an X11 display";
  Display* display = info.info.x11.display;
  const Window gone = info.info.x11.window;
  SDL_DestroyWindow(w);
  using SendFn = Status (*)(Display*, Window, Bool, long, XEvent*);
  using SyncFn = int (*)(Display*, Bool);
  auto send = reinterpret_cast<SendFn>(dlsym(RTLD_DEFAULT, "XSendEvent"));
  auto sync = reinterpret_cast<SyncFn>(dlsym(RTLD_DEFAULT, "XSync"));
  ASSERT_TRUE(send && sync);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = gone;
  e.xclient.format = 32;
  send(display, gone, False, NoEventMask, &e);
  sync(display, False);  // the error comes back here; Xlib's own handler would exit
  Application::DoEvents();
  SUCCEED();
}

// A window dragged by a handle, through the X server's own pointer (XTest): SDL reports no move
// to the pointer's last place within a window, and after each step the window has followed, the
// pointer is back at the pressed place. Equal steps must still each move the window.
TEST_F(SdlForms, AWindowDraggedByEqualStepsFollowsEachStep) {
  // Stays loaded: XTest keeps its data of the display there.
  static void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!xtst) GTEST_SKIP() << "no XTest library";
  // Away from the middle of the screen, where the windows of other tests open.
  Form f("Drag", 200, 100);
  f.show();
  f.moveTo(std::max(0, Application::ScreenWidth() - 260),
           std::max(0, Application::ScreenHeight() - 160));
  Application::DoEvents();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(WindowOf(f), &info) || info.subsystem != SDL_SYSWM_X11)
    GTEST_SKIP() << "not an X11 display";
  Display* display = info.info.x11.display;
  auto button = reinterpret_cast<int (*)(Display*, unsigned, Bool, unsigned long)>(
      dlsym(xtst, "XTestFakeButtonEvent"));
  auto motion = reinterpret_cast<int (*)(Display*, int, int, int, unsigned long)>(
      dlsym(xtst, "XTestFakeMotionEvent"));
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(RTLD_DEFAULT, "XSync"));
  ASSERT_TRUE(button && motion && sync);

  auto& handle = f.add<ImageBox>("handle");
  handle.setBounds(0, 0, 200, 20);
  bool dragging = false;
  int pressX = 0, pressY = 0, placeX = 0, placeY = 0;
  handle.onMouseDown = [&](const MouseEvent& e) {
    dragging = true;
    pressX = int(e.x);
    pressY = int(e.y);
    placeX = f.screenX();
    placeY = f.screenY();
  };
  handle.onMouseMove = [&](const MouseEvent& e) {
    if (!dragging) return;
    placeX += int(e.x) - pressX;
    placeY += int(e.y) - pressY;
    f.moveTo(placeX, placeY);
  };
  handle.onMouseUp = [&](const MouseEvent&) { dragging = false; };
  auto until = [&](auto done) {
    for (Uint32 end = SDL_GetTicks() + 10000; !done() && SDL_GetTicks() < end; SDL_Delay(2))
      Application::DoEvents();
    return done();
  };
  const int x0 = f.screenX(), y0 = f.screenY();
  motion(display, -1, x0 + 100, y0 + 10, 0);
  button(display, 1, True, 0);
  sync(display, False);
  EXPECT_TRUE(until([&] { return dragging; }));
  for (int i = 1; i <= 4 && dragging; ++i) {
    motion(display, -1, x0 + 100 + 10 * i, y0 + 10 + 6 * i, 0);
    sync(display, False);
    EXPECT_TRUE(until([&] { return placeX == x0 + 10 * i && placeY == y0 + 6 * i; }))
        << "step " << i << ": window at " << placeX - x0 << "," << placeY - y0;
  }
  button(display, 1, False, 0);
  sync(display, False);
  EXPECT_TRUE(until([&] { return !dragging; }));
  // Also the window system's last report of the window's place.
  EXPECT_TRUE(until([&] { return f.screenX() == x0 + 40 && f.screenY() == y0 + 24; }))
      << "window at " << f.screenX() - x0 << "," << f.screenY() - y0;
}

TEST_F(SdlForms, EventsBecomeFormInput) {
  Form f("Input", 200, 150);
  auto& hot = f.add<ImageBox>("hot");
  hot.setBounds(20, 20, 50, 50);
  hot.setCustomPointer(Image(32, 32, Rgb(255, 0, 255)), 3, 3);
  std::vector<std::string> log;
  hot.onMouseDown = [&](const MouseEvent& e) {
    log.push_back("down " + std::to_string(int(e.x)) + "," + std::to_string(int(e.y)) + " b" +
                  std::to_string(e.button));
  };
  hot.onClick = [&] { log.push_back("click"); };
  auto& box = f.add<TextBox>("txt");
  box.setBounds(20, 100, 150, 25);
  f.keyPreview = true;
  f.onKeyDown = [&](int k, int s) { log.push_back("key " + std::to_string(k) + " s" + std::to_string(s)); };
  f.onKeyUp = [&](int k, int) { log.push_back("up " + std::to_string(k)); };
  f.show();
  Application::DoEvents();

  Button(f, SDL_MOUSEBUTTONDOWN, 25, 30);
  Button(f, SDL_MOUSEBUTTONUP, 25, 30);
  Button(f, SDL_MOUSEBUTTONDOWN, 25, 30, SDL_BUTTON_RIGHT);
  Button(f, SDL_MOUSEBUTTONUP, 25, 30, SDL_BUTTON_RIGHT);
  Key(f, SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
  Key(f, SDL_KEYDOWN, SDLK_a, KMOD_LCTRL);
  Key(f, SDL_KEYUP, SDLK_a);
  Key(f, SDL_KEYDOWN, SDLK_F1);
  Key(f, SDL_KEYDOWN, SDLK_RETURN);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  t.text.windowID = f.native()->id;
  std::strcpy(t.text.text, "é");
  Push(t);
  Application::DoEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"down 5,10 b1", "click", "down 5,10 b2", "key 17 s2",
                                           "key 65 s2", "up 65", "key 112 s0", "key 13 s0"}));
  EXPECT_EQ(box.text(), "é");
  EXPECT_TRUE(SDL_IsTextInputActive());  // a text box has the focus

  // The text box's clipboard keys use the X clipboard.
  box.setText("Zoé Marie");
  Key(f, SDL_KEYDOWN, SDLK_a, KMOD_LCTRL);
  Key(f, SDL_KEYDOWN, SDLK_x, KMOD_LCTRL);
  Application::DoEvents();
  EXPECT_EQ(box.text(), "");
  char* clip = SDL_GetClipboardText();
  EXPECT_STREQ(clip, "Zoé Marie");
  SDL_free(clip);
  SDL_SetClipboardText("Léa");
  Key(f, SDL_KEYDOWN, SDLK_v, KMOD_LCTRL);
  Application::DoEvents();
  EXPECT_EQ(box.text(), "Léa");

  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = f.native()->id;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  Push(close);
  Application::DoEvents();
  EXPECT_FALSE(f.visible());
}

TEST_F(SdlForms, ModalLoopAndPostedWork) {
  Form main("Main", 100, 100), dialog("Message", 100, 100);
  auto& ok = dialog.add<Label>("ok");
  ok.setBounds(0, 0, 100, 100);
  ok.onClick = [&] { dialog.hide(); };
  main.show();
  bool posted = false;
  Application::SetModalHook([&](Form& f) {
    Application::Post([&] { posted = true; });
    Button(f, SDL_MOUSEBUTTONDOWN, 10, 10);  // real events, handled by the modal loop
    Button(f, SDL_MOUSEBUTTONUP, 10, 10);
  });
  dialog.showModal();
  EXPECT_FALSE(dialog.visible());
  EXPECT_TRUE(posted);
}

// What a window manager reads of a form's window: the window it is transient for, its types
// and its states (atom names).
struct WmView {
  Window window = 0, owner = 0;
  std::vector<std::string> types, states;
};

WmView ViewOf(const Form& f) {
  WmView v;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_Window* w = f.native() ? SDL_GetWindowFromID(f.native()->id) : nullptr;
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return v;
  Display* d = info.info.x11.display;
  v.window = info.info.x11.window;
  auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(RTLD_DEFAULT, "XInternAtom"));
  auto get = reinterpret_cast<int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                                      unsigned long*, unsigned long*, unsigned char**)>(
      dlsym(RTLD_DEFAULT, "XGetWindowProperty"));
  auto name = reinterpret_cast<char* (*)(Display*, Atom)>(dlsym(RTLD_DEFAULT, "XGetAtomName"));
  auto release = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "XFree"));
  if (!intern || !get || !name || !release) return v;
  const auto items = [&](const char* property, auto&& each) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (get(d, v.window, intern(d, property, False), 0, 64, False, AnyPropertyType, &type, &format,
            &count, &after, &data) != Success || !data)
      return;
    if (format == 32)
      for (unsigned long i = 0; i < count; ++i) each(reinterpret_cast<const long*>(data)[i]);
    release(data);
  };
  const auto atomName = [&](long a) {
    char* n = name(d, Atom(a));
    std::string out = n ? n : "";
    if (n) release(n);
    return out;
  };
  items("WM_TRANSIENT_FOR", [&](long x) { v.owner = Window(x); });
  items("_NET_WM_WINDOW_TYPE", [&](long a) { v.types.push_back(atomName(a)); });
  items("_NET_WM_STATE", [&](long a) { v.states.push_back(atomName(a)); });
  return v;
}

// A modal form opens as a modal dialog of the window active then, and with no entry of its own
// in a task bar; one opened over it is its dialog in turn; shown without a modal loop, a form
// is a normal window again.
TEST_F(SdlForms, AModalFormIsADialogOfTheWindowActiveAsItOpens) {
  Form main("Main", 100, 100), dialog("Dialog", 80, 80), box("Box", 60, 60);
  main.show();
  Application::DoEvents();
  const WmView mainView = ViewOf(main);
  if (!mainView.window) GTEST_SKIP() << "not an X11 display";
  const std::vector<std::string> normal{"_NET_WM_WINDOW_TYPE_NORMAL"};
  const std::vector<std::string> dialogType{"_NET_WM_WINDOW_TYPE_DIALOG"};
  const std::vector<std::string> owned{"_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR"};
  EXPECT_EQ(mainView.owner, 0u);
  EXPECT_EQ(mainView.types, normal);
  EXPECT_TRUE(mainView.states.empty());

  WmView dialogView, boxView;
  Application::SetModalHook([&](Form& f) {
    if (&f == &dialog) {
      dialogView = ViewOf(dialog);
      box.showModal();
    } else {
      boxView = ViewOf(box);
    }
    f.hide();
  });
  dialog.showModal();
  EXPECT_EQ(dialogView.owner, mainView.window);
  EXPECT_EQ(dialogView.types, dialogType);
  EXPECT_EQ(dialogView.states, owned);
  EXPECT_EQ(boxView.owner, dialogView.window);
  EXPECT_EQ(boxView.types, dialogType);
  EXPECT_EQ(boxView.states, owned);

  dialog.show();
  Application::DoEvents();
  const WmView again = ViewOf(dialog);
  EXPECT_EQ(again.window, dialogView.window);
  EXPECT_EQ(again.owner, 0u);
  EXPECT_EQ(again.types, normal);
  EXPECT_TRUE(again.states.empty());
}

}  // namespace

// The message box as the forms draw it (headless): its frame, icon, text and OK button, and the
// ways it closes.
#include <gtest/gtest.h>

#include "platform/forms/dialog.h"
#include "platform/forms/message_box.h"

using namespace platform::forms;

namespace {

// Initialises the headless back end once per suite; the destructor clears the modal hook so that a
// hook set by one test cannot fire when a later test opens a box.
class MessageBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application::Init(Application::Mode::Headless); }
  ~MessageBoxTest() override { Application::SetModalHook(nullptr); }
};

// Pixels of one colour inside r.
int Count(const Image& img, const Rect& r, Pixel color) {
  // Counts only exact colour matches over rows r.y to r.y+r.h-1, so anti-aliased pixels at an
  // icon's edge do not count toward its fill.
  int n = 0;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) n += img.pixel(x, y) == color;
  return n;
}

// Pixels of ink (anti-aliased text and edges included) inside r.
int Dark(const Image& img, const Rect& r) {
  // A pixel counts as ink when its three channels sum to under 300 out of 765, so pure red (255)
  // counts but yellow (510) and white do not.
  int n = 0;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) {
      Pixel p = img.pixel(x, y);
      n += platform::gdi::RedOf(p) + platform::gdi::GreenOf(p) + platform::gdi::BlueOf(p) < 300;
    }
  return n;
}

// Keeps only the form's controls that are push buttons, in the form's control order.
std::vector<PushButton*> Buttons(const Form& f) {
  std::vector<PushButton*> out;
  for (const auto& c : f.controls())
    if (auto* b = dynamic_cast<PushButton*>(c.get())) out.push_back(b);
  return out;
}

}  // namespace

TEST_F(MessageBoxTest, ShowsTheIconOfItsStyleBesideTheTextAndOneOkButton) {
  const Pixel yellow = platform::gdi::Rgb(255, 255, 0), red = platform::gdi::Rgb(255, 0, 0), white = look::kWindow;
  // Each style pairs with the colour its icon should fill; style 0x00 expects no icon, so its
  // yellow is only what must stay absent.
  const struct {
    unsigned style;
    Pixel fill;       // the icon's own colour
    bool icon;
  } cases[] = {{0x30, yellow, true}, {0x10, red, true}, {0x40, white, true}, {0x20, white, true},
               {0x00, yellow, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    bool shown = false;
    Application::SetModalHook([&](Form& f) {
      shown = true;
      EXPECT_EQ(f.caption(), "Quillomorph");
      EXPECT_NE(f.find("close"), nullptr) << "a close box";
      std::vector<PushButton*> buttons = Buttons(f);
      ASSERT_EQ(buttons.size(), 1u) << "OK alone: no other box or button";
      EXPECT_EQ(buttons[0]->windowText(), "OK");
      EXPECT_EQ(f.focus(), buttons[0]);
      Rect client = static_cast<FramedForm&>(f).clientRect();
      Image img = f.composed();
      // The icon fills the top-left corner of the client area; the text lies right of it.
      Rect icon{client.x + 12, client.y + 12, 32, 32};
      // The square holds 1024 pixels, so more than 150 in the fill colour means an icon is drawn
      // there; with no icon the text starts at x 12 and must not reach that count.
      EXPECT_EQ(Count(img, icon, c.fill) > 150, c.icon);
      if (c.icon) {
        EXPECT_GT(Dark(img, icon), 20) << "its edge and sign";
      }
      // With an icon the text starts 56 pixels in, that is, a 12-pixel margin, the 32-pixel icon
      // and another 12-pixel gap.
      Rect text{client.x + (c.icon ? 56 : 12), client.y + 8, 120, 40};
      EXPECT_GT(Dark(img, text), 20) << "the text";
      EXPECT_LT(buttons[0]->top(), f.clientHeight());
      EXPECT_GT(buttons[0]->top(), client.y + 12 + 32) << "the button under the icon";
      // Clicking inside the hook ends the modal run, so the form is hidden before ShowMessageBox
      // returns.
      buttons[0]->click();
      EXPECT_FALSE(f.visible());
    });
    ShowMessageBox("Impossible d'ouvrir :\r\n/home/moi/Mes Jeux/aidequillomorph/aide.htm",
                   "Quillomorph", c.style);
    // Fails if the box never reached its modal loop, since only the hook sets this.
    EXPECT_TRUE(shown);
  }
}

TEST_F(MessageBoxTest, EveryWayOfClosingEndsIt) {
  const struct {
    const char* what;
    std::function<void(Form&)> act;
  } cases[] = {
      {"Enter", [](Form& f) { Application::InjectKeyDown(f, 13); }},
      {"Space", [](Form& f) { Application::InjectKeyDown(f, 32); }},
      {"Escape", [](Form& f) { Application::InjectKeyDown(f, 27); }},
      {"Alt+F4", [](Form& f) { Application::InjectKeyDown(f, 115, kAltMask); }},
      {"close box",
       [](Form& f) {
         Control* box = f.find("close");
         Application::InjectClick(f, box->left() + 8, box->top() + 7);
       }},
  };
  for (const auto& c : cases) {
    bool open = true;
    Application::SetModalHook([&](Form& f) {
      c.act(f);
      // Visibility is read right after the action, before the fallback hide below can change it.
      open = f.visible();
      if (open) f.hide();  // a failed case must not hang
    });
    ShowMessageBox("Texte", "Titre", 0x30);
    EXPECT_FALSE(open) << c.what;
  }
}

TEST_F(MessageBoxTest, ALongTextWrapsInsideABoxNarrowerThanTheScreen) {
  // A single 300-character word with no spaces, so the path must break mid-word to fit the width
  // limit.
  const std::string path = "/" + std::string(300, 'x') + "/aide.htm";
  Application::SetModalHook([&](Form& f) {
    EXPECT_LE(f.clientWidth(), Application::ScreenWidth() * 5 / 8 + 2 * FramedForm::kBorder);
    Rect client = static_cast<FramedForm&>(f).clientRect();
    Image img = f.composed();
    // Several lines of x: ink below the first two lines' height.
    Rect lower{client.x + 56, client.y + 12 + 3 * 13, client.w - 60, 13};
    EXPECT_GT(Dark(img, lower), 20);
    f.hide();
  });
  ShowMessageBox("Impossible d'ouvrir :\r\n" + path, "Quillomorph", 0x30);
}

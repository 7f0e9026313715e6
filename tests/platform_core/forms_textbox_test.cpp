// The text box's selection and clipboard, and double-clicks (headless, injected input and clock).
#include <gtest/gtest.h>

#include "platform/forms/forms.h"

using namespace platform::forms;
using platform::gdi::Rgb;

namespace {

constexpr int kLeft = 37, kRight = 39, kHome = 36, kEnd = 35, kBack = 8, kDelete = 46,
              kInsert = 45;

class TextBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application::Init(Application::Mode::Headless); }
  TextBoxTest() : form("F", 300, 100) {
    box = &form.add<TextBox>("txtReponse");
    box->setBounds(10, 10, 280, 29);
    form.show();
    Application::SetClock([this] { return now; });
    Application::SetClipboardText("");
  }
  ~TextBoxTest() override { Application::SetClock(nullptr); }
  void key(int k, int shift = 0) { Application::InjectKeyDown(form, k, shift); }
  // Client x of the boundary before byte offset i of the text.
  int xOf(std::size_t i) {
    return 10 + 3 + platform::gdi::TextWidth(box->text().substr(0, i), platform::gdi::FontSpec{"Liberation Sans", 16});
  }
  void press(int x, int shift = 0) {
    Application::InjectMouseDown(form, x, 24, kLeftButton, shift);
    Application::InjectMouseUp(form, x, 24, kLeftButton, shift);
    now += 0.1;
  }
  double now = 1000;
  Form form;
  TextBox* box;
};

TEST_F(TextBoxTest, KeyboardSelectsAndTypingReplacesTheSelection) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> keys;  // key, shift
    const char* selected;
    const char* afterTyping;  // after typing "X"
  };
  const Case cases[] = {
      {"Ctrl+A", {{'A', kCtrlMask}}, "Zoé Marie", "X"},
      {"Shift+Home", {{kHome, kShiftMask}}, "Zoé Marie", "X"},
      {"Shift+Left twice", {{kLeft, kShiftMask}, {kLeft, kShiftMask}}, "ie", "Zoé MarX"},
      {"Home, Shift+Right over é", {{kHome, 0}, {kRight, kShiftMask}, {kRight, kShiftMask},
                                    {kRight, kShiftMask}}, "Zoé", "X Marie"},
      {"Ctrl+Shift+Left: a word", {{kLeft, kShiftMask | kCtrlMask}}, "Marie", "Zoé X"},
      {"Home, Ctrl+Shift+Right: word and blank", {{kHome, 0}, {kRight, kShiftMask | kCtrlMask}},
       "Zoé ", "XMarie"},
      {"Shift+Home then Shift+End: nothing", {{kHome, kShiftMask}, {kEnd, kShiftMask}}, "",
       "Zoé MarieX"},
      {"Left collapses to the start", {{'A', kCtrlMask}, {kLeft, 0}}, "", "XZoé Marie"},
      {"Right collapses to the end", {{kHome, 0}, {kRight, kShiftMask}, {kRight, 0}}, "",
       "ZXoé Marie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box->setText("Zoé Marie");
    for (auto [k, s] : c.keys) key(k, s);
    EXPECT_EQ(box->selText(), c.selected);
    Application::InjectText(form, "X");
    EXPECT_EQ(box->text(), c.afterTyping);
    EXPECT_EQ(box->selLength(), 0u);
  }
}

TEST_F(TextBoxTest, DeletingKeysTakeTheSelectionOrOneCharacter) {
  box->setText("Zoé Marie");
  key(kLeft, kShiftMask);
  key(kLeft, kShiftMask);
  key(kBack);
  EXPECT_EQ(box->text(), "Zoé Mar");
  key(kHome);
  key(kRight, kShiftMask | kCtrlMask);
  key(kDelete);
  EXPECT_EQ(box->text(), "Mar");
  key(kDelete);  // no selection: one character
  EXPECT_EQ(box->text(), "ar");
  key(kEnd);
  key(kBack, kCtrlMask);  // Ctrl+Backspace: the word before
  EXPECT_EQ(box->text(), "");
}

TEST_F(TextBoxTest, ClipboardCopyCutAndPaste) {
  box->setText("Zoé Marie");
  key('C', kCtrlMask);  // nothing selected: the clipboard keeps its text
  EXPECT_EQ(Application::ClipboardText(), "");
  key(kLeft, kShiftMask | kCtrlMask);
  key('C', kCtrlMask);
  EXPECT_EQ(Application::ClipboardText(), "Marie");
  EXPECT_EQ(box->text(), "Zoé Marie");
  key(kHome);
  key(kRight, kShiftMask);
  key(kRight, kShiftMask);
  key(kRight, kShiftMask);
  key('X', kCtrlMask);
  EXPECT_EQ(Application::ClipboardText(), "Zoé");
  EXPECT_EQ(box->text(), " Marie");
  key(kEnd);
  key('V', kCtrlMask);
  EXPECT_EQ(box->text(), " MarieZoé");
  key('A', kCtrlMask);
  key(kInsert, kCtrlMask);  // Ctrl+Insert copies
  EXPECT_EQ(Application::ClipboardText(), " MarieZoé");
  key(kEnd);
  key(kLeft, kShiftMask | kCtrlMask);
  key(kDelete, kShiftMask);  // Shift+Delete cuts
  EXPECT_EQ(Application::ClipboardText(), "MarieZoé");
  EXPECT_EQ(box->text(), " ");
  Application::SetClipboardText("Léa\r\nsecond line");
  key('A', kCtrlMask);
  key(kInsert, kShiftMask);  // Shift+Insert pastes the first line over the selection
  EXPECT_EQ(box->text(), "Léa");
  Application::SetClipboardText(std::string(40000, 'a'));
  key('V', kCtrlMask);  // the text box keeps its limit
  EXPECT_EQ(box->text().size(), 32767u);
}

TEST_F(TextBoxTest, MouseDragDoubleClickAndShiftClickSelect) {
  box->setText("Zoé Marie Curie");
  // A double-click selects the word under it.
  int inMarie = (xOf(6) + xOf(8)) / 2;
  press(inMarie);
  press(inMarie);
  EXPECT_EQ(box->selText(), "Marie");
  Application::InjectText(form, "Léa");
  EXPECT_EQ(box->text(), "Zoé Léa Curie");

  // Too slow for a double-click: the second press only places the caret.
  now += 1;
  press(xOf(1));
  now += Application::kDoubleClickSeconds + 0.1;
  press(xOf(1));
  EXPECT_EQ(box->selLength(), 0u);
  EXPECT_EQ(box->caret(), 1u);

  // Drag: from the press to the pointer, either way.
  now += 1;
  Application::InjectMouseDown(form, xOf(5), 24);
  Application::InjectMouseMove(form, xOf(9), 24, kLeftButton);
  EXPECT_EQ(box->selText(), "Léa");
  Application::InjectMouseMove(form, xOf(0) - 20, 24, kLeftButton);  // beyond the start
  Application::InjectMouseUp(form, xOf(0) - 20, 24);
  EXPECT_EQ(box->selText(), "Zoé ");
  Application::InjectMouseMove(form, xOf(9), 24);  // no button: no change
  EXPECT_EQ(box->selText(), "Zoé ");

  // Shift+click extends from the anchor.
  now += 1;
  press(xOf(0));
  press(xOf(9), kShiftMask);
  EXPECT_EQ(box->selText(), "Zoé Léa");

  // A double-click then a drag grows by whole words.
  now += 1;
  int inLea = (xOf(5) + xOf(6)) / 2;
  press(inLea);
  Application::InjectMouseDown(form, inLea, 24);
  Application::InjectMouseMove(form, xOf(12), 24, kLeftButton);
  Application::InjectMouseUp(form, xOf(12), 24);
  EXPECT_EQ(box->selText(), "Léa Curie");
}

TEST_F(TextBoxTest, SelectionIsDrawnHighlightedWhileFocused) {
  const auto highlighted = [&] {
    Image img = form.composed();
    int n = 0;
    for (int y = 10; y < 39; ++y)
      for (int x = 10; x < 290; ++x) n += img.pixel(x, y) == Rgb(0, 120, 215);
    return n;
  };
  box->setText("Zoé Marie");
  EXPECT_EQ(highlighted(), 0);
  key('A', kCtrlMask);
  int all = highlighted();
  EXPECT_GT(all, 500);  // the whole text's width over a line's height
  key(kRight);
  key(kLeft, kShiftMask);
  EXPECT_GT(highlighted(), 0);
  EXPECT_LT(highlighted(), all / 4);
  form.setFocus(nullptr);  // a box without the focus hides its selection
  EXPECT_EQ(highlighted(), 0);
}

// A double-click whose first click closed a window must not press on the window beneath.
TEST_F(TextBoxTest, SecondClickOfADoubleClickOnAClosedFormIsDropped) {
  Form board("Board", 300, 300), dialog("Message", 100, 50);
  board.moveTo(100, 100);
  dialog.moveTo(150, 150);
  auto& tiles = board.add<PictureBox>("tiles");
  tiles.setBounds(0, 0, 300, 300);
  auto& answer = dialog.add<Label>("answer");
  answer.setBounds(0, 0, 100, 50);
  std::vector<std::string> log;
  tiles.onMouseDown = [&](const MouseEvent& e) { log.push_back("down " + std::to_string(e.clicks)); };
  tiles.onMouseUp = [&](const MouseEvent&) { log.push_back("up"); };
  answer.onClick = [&] { dialog.hide(); };
  board.show();

  for (double gap : {0.08, 0.25}) {
    SCOPED_TRACE(gap);
    dialog.show();
    Application::InjectClick(dialog, 20, 20);  // screen (170, 170)
    ASSERT_FALSE(dialog.visible());
    now += gap;
    Application::InjectMouseMove(board, 70, 70, kLeftButton);
    Application::InjectClick(board, 70, 70);
    EXPECT_EQ(log, std::vector<std::string>{});
    now += 1;
  }
  // A dropped press whose release never came does not take the next press with it.
  dialog.show();
  Application::InjectClick(dialog, 20, 20);
  now += 0.1;
  Application::InjectMouseDown(board, 70, 70);
  now += 1;
  Application::InjectClick(board, 70, 70);
  EXPECT_EQ(log, (std::vector<std::string>{"down 1", "up"}));
  log.clear();
  now += 1;
  // Later, elsewhere, or a double-click begun on the board itself: delivered.
  dialog.show();
  Application::InjectClick(dialog, 20, 20);
  now += Application::kDoubleClickSeconds + 0.05;
  Application::InjectClick(board, 70, 70);
  now += 0.1;
  Application::InjectClick(board, 70, 70);
  EXPECT_EQ(log, (std::vector<std::string>{"down 1", "up", "down 2", "up"}));
  log.clear();
  now += 1;
  dialog.show();
  Application::InjectClick(dialog, 20, 20);
  now += 0.1;
  Application::InjectClick(board, 90, 70);
  EXPECT_EQ(log, (std::vector<std::string>{"down 1", "up"}));
  // A window that opens after the first click is not beneath it: the next question takes it.
  now += 1;
  dialog.show();
  Application::InjectClick(dialog, 20, 20);
  Form next("Message", 100, 50);
  next.moveTo(150, 150);
  auto& nextAnswer = next.add<Label>("answer");
  nextAnswer.setBounds(0, 0, 100, 50);
  int answered = 0;
  nextAnswer.onClick = [&] { ++answered; };
  next.show();
  now += 0.1;
  Application::InjectClick(next, 20, 20);
  EXPECT_EQ(answered, 1);
}

}  // namespace

// Input routing of the forms runtime (headless): mouse, capture, clicks, keys, text box.
#include <gtest/gtest.h>

#include "platform/forms/forms.h"

using namespace platform::forms;
using platform::gdi::Rgb;

namespace {

struct Seen {
  std::vector<std::string> log;
  void watch(Control& c) {
    const std::string n = c.name();
    auto fmt = [this, n](const char* what, const MouseEvent& e) {
      log.push_back(n + " " + what + " " + std::to_string(int(e.x)) + "," + std::to_string(int(e.y)) +
                    " b" + std::to_string(e.button));
    };
    c.onMouseDown = [fmt](const MouseEvent& e) { fmt("down", e); };
    c.onMouseMove = [fmt](const MouseEvent& e) { fmt("move", e); };
    c.onMouseUp = [fmt](const MouseEvent& e) { fmt("up", e); };
    c.onClick = [this, n] { log.push_back(n + " click"); };
  }
  std::vector<std::string> take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

class InputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application::Init(Application::Mode::Headless); }
  InputTest() : form("F", 300, 200) {
    back = &form.add<ImageBox>("back");
    back->setBounds(10, 10, 100, 100);
    front = &form.add<Label>("front");
    front->setBounds(50, 50, 100, 100);
    pict = &form.add<PictureBox>("pict");
    pict->setBounds(200, 0, 50, 50);
    for (Control* c : {static_cast<Control*>(back), static_cast<Control*>(front),
                       static_cast<Control*>(pict)})
      seen.watch(*c);
    form.show();
  }
  Form form;
  ImageBox* back;
  Label* front;
  PictureBox* pict;
  Seen seen;
};

TEST_F(InputTest, MouseGoesToTopmostEnabledVisibleControlWithRelativeCoordinates) {
  Application::InjectClick(form, 60, 70);  // both overlap here: the later one is on top
  EXPECT_EQ(seen.take(), (Log{"front down 10,20 b1", "front up 10,20 b1", "front click"}));
  Application::InjectClick(form, 20, 30);
  EXPECT_EQ(seen.take(), (Log{"back down 10,20 b1", "back up 10,20 b1", "back click"}));
  Application::InjectClick(form, 210, 5);  // picture boxes get clicks too
  EXPECT_EQ(seen.take(), (Log{"pict down 10,5 b1", "pict up 10,5 b1", "pict click"}));

  front->hide();
  Application::InjectClick(form, 60, 70);
  EXPECT_EQ(seen.take(), (Log{"back down 50,60 b1", "back up 50,60 b1", "back click"}));
  front->show();
  front->setEnabled(false);
  Application::InjectMouseMove(form, 60, 70);
  EXPECT_EQ(seen.take(), (Log{"back move 50,60 b0"}));
  Application::InjectClick(form, 160, 160);  // a disabled control takes nothing
  Application::InjectClick(form, 290, 190);  // nothing there
  EXPECT_EQ(seen.take(), Log{});
}

TEST_F(InputTest, PressCapturesMovesAndReleaseOutsideTheControl) {
  Application::InjectMouseDown(form, 20, 20);
  Application::InjectMouseMove(form, 60, 70, kLeftButton);    // over front: still back's
  Application::InjectMouseMove(form, -40, 250, kLeftButton);  // outside the form
  Application::InjectMouseUp(form, 290, 190);
  EXPECT_EQ(seen.take(), (Log{"back down 10,10 b1", "back move 50,60 b1", "back move -50,240 b1",
                              "back up 280,180 b1"}));
  Application::InjectMouseMove(form, 60, 70);  // capture is over
  EXPECT_EQ(seen.take(), (Log{"front move 10,20 b0"}));
}

TEST_F(InputTest, DragStripMovesTheFormUnderThePointer) {
  // The drag strip idiom: moves measured from the pressed point move the form.
  int startX = 0, startY = 0;
  back->onMouseDown = [&](const MouseEvent& e) { startX = int(e.x), startY = int(e.y); };
  back->onMouseMove = [&](const MouseEvent& e) {
    if (e.button & kLeftButton)
      form.moveTo(form.screenX() + int(e.x) - startX, form.screenY() + int(e.y) - startY);
  };
  form.moveTo(100, 100);
  Application::InjectMouseDown(form, 15, 15);
  Application::InjectMouseMove(form, 45, 5, kLeftButton);
  EXPECT_EQ(form.screenX(), 130);
  EXPECT_EQ(form.screenY(), 90);
  Application::InjectMouseUp(form, 15, 15);
}

TEST_F(InputTest, ClickNeedsLeftPressAndReleaseOnTheSameControl) {
  Application::InjectMouseDown(form, 20, 20);
  Application::InjectMouseUp(form, 210, 5);
  EXPECT_EQ(seen.take(), (Log{"back down 10,10 b1", "back up 200,-5 b1"}));
  Application::InjectClick(form, 20, 20, kRightButton);
  EXPECT_EQ(seen.take(), (Log{"back down 10,10 b2", "back up 10,10 b2"}));
  // Left held, right pressed and released, left released: one click, events to one control.
  Application::InjectMouseDown(form, 20, 20, kLeftButton);
  Application::InjectMouseDown(form, 70, 70, kRightButton);
  Application::InjectMouseUp(form, 70, 70, kRightButton);
  Application::InjectMouseUp(form, 21, 20, kLeftButton);
  EXPECT_EQ(seen.take(), (Log{"back down 10,10 b1", "back down 60,60 b2", "back up 60,60 b2",
                              "back up 11,10 b1", "back click"}));
}

TEST_F(InputTest, DisabledOrHiddenFormTakesNoInput) {
  TextBox& box = form.add<TextBox>("box");
  box.setBounds(0, 150, 100, 25);
  ASSERT_EQ(form.focus(), &box);  // the only control taking focus
  int keys = 0;
  form.keyPreview = true;
  form.onKeyDown = [&](int, int) { ++keys; };
  form.setEnabled(false);
  Application::InjectClick(form, 20, 20);
  Application::InjectMouseMove(form, 60, 60);
  Application::InjectKeyDown(form, 17);
  Application::InjectText(form, "x");
  EXPECT_EQ(seen.take(), Log{});
  EXPECT_EQ(keys, 0);
  EXPECT_EQ(box.text(), "");
  form.setEnabled(true);
  form.hide();
  Application::InjectClick(form, 20, 20);
  Application::InjectText(form, "x");
  EXPECT_EQ(seen.take(), Log{});
  EXPECT_EQ(box.text(), "");
  // A form disabled during a press loses the release, and the capture ends with it.
  form.show();
  Application::InjectMouseDown(form, 20, 20);
  form.setEnabled(false);
  Application::InjectMouseUp(form, 20, 20);
  form.setEnabled(true);
  Application::InjectMouseMove(form, 60, 70);
  EXPECT_EQ(seen.take(), (Log{"back down 10,10 b1", "front move 10,20 b0"}));
}

TEST_F(InputTest, KeyPreviewSeesKeysBeforeTheFocusedControl) {
  TextBox& box = form.add<TextBox>("box");
  box.setBounds(0, 150, 100, 25);
  box.setText("ab");
  Log keys;
  form.onKeyDown = [&](int k, int s) {
    keys.push_back("down " + std::to_string(k) + " s" + std::to_string(s) + " caret " +
                   std::to_string(box.caret()));
  };
  form.onKeyUp = [&](int k, int) { keys.push_back("up " + std::to_string(k)); };

  form.keyPreview = true;
  Application::InjectKeyDown(form, kKeyControl, kCtrlMask);
  Application::InjectKeyDown(form, 37);  // left: the form first, then the box moves its caret
  Application::InjectKeyUp(form, 37);
  EXPECT_EQ(keys, (Log{"down 17 s2 caret 2", "down 37 s0 caret 2", "up 37"}));
  EXPECT_EQ(box.caret(), 1u);

  keys.clear();
  form.keyPreview = false;  // the focused box takes the keys alone
  Application::InjectKeyDown(form, 37);
  Application::InjectKeyUp(form, 37);
  EXPECT_EQ(keys, Log{});
  EXPECT_EQ(box.caret(), 0u);
  box.hide();  // no focused control: the form gets them
  Application::InjectKeyDown(form, 65);
  Application::InjectKeyUp(form, 65);
  EXPECT_EQ(keys, (Log{"down 65 s0 caret 0", "up 65"}));
}

TEST_F(InputTest, TextBoxEditsWholeUtf8Characters) {
  TextBox& box = form.add<TextBox>("txtReponse");
  box.setBounds(24, 133, 251, 29);
  box.setText("Zoé");
  EXPECT_EQ(box.caret(), box.text().size());
  Application::InjectText(form, "l ça");
  EXPECT_EQ(box.text(), "Zoél ça");
  auto key = [&](int k) { Application::InjectKeyDown(form, k); };
  key(8);  // backspace: the whole "a"
  key(8);  // the whole "ç"
  EXPECT_EQ(box.text(), "Zoél ");
  key(36);  // home
  key(39);  // right
  key(39);
  EXPECT_EQ(box.caret(), 2u);
  key(39);  // over "é", two bytes
  EXPECT_EQ(box.caret(), 4u);
  key(37);
  EXPECT_EQ(box.caret(), 2u);
  key(46);  // delete: the whole "é"
  EXPECT_EQ(box.text(), "Zol ");
  key(35);  // end
  Application::InjectText(form, "\xC3\x28\x07\r\n!");  // invalid bytes and controls dropped
  EXPECT_EQ(box.text(), "Zol (!");
  EXPECT_EQ(box.caret(), box.text().size());
  key(36);
  key(8);  // at the start: nothing
  key(37);
  EXPECT_EQ(box.text(), "Zol (!");
  EXPECT_EQ(box.caret(), 0u);
  EXPECT_FALSE(box.keyDown(13, 0));  // not an editing key
}

TEST_F(InputTest, TextBoxFocusRules) {
  TextBox& box = form.add<TextBox>("box");
  box.setBounds(0, 150, 100, 25);
  box.hide();
  EXPECT_EQ(form.focus(), nullptr);
  box.show();  // the only one taking focus: focused at once
  EXPECT_EQ(form.focus(), &box);
  Application::InjectText(form, "abc");
  EXPECT_EQ(box.text(), "abc");

  TextBox& second = form.add<TextBox>("second");
  second.setBounds(150, 150, 100, 25);
  second.hide();
  second.show();  // two boxes: no automatic move
  EXPECT_EQ(form.focus(), &box);
  Application::InjectClick(form, 160, 160);  // a click focuses
  EXPECT_EQ(form.focus(), &second);
  Application::InjectText(form, "x");
  EXPECT_EQ(second.text(), "x");
  EXPECT_EQ(box.text(), "abc");
}

TEST_F(InputTest, TextBoxDrawsInsideItsBoxAndScrolls) {
  form.setPicture(Image(300, 200, Rgb(0, 0, 200)));
  TextBox& box = form.add<TextBox>("box");
  box.setBounds(20, 150, 60, 25);
  box.setText("abcdefghijklmnopqrstuvwxyz0123456789");
  Image atEnd = form.composed();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      if (box.bounds().contains(x, y) || back->bounds().contains(x, y) ||
          front->bounds().contains(x, y) || pict->bounds().contains(x, y))
        continue;
      ASSERT_EQ(atEnd.pixel(x, y), Rgb(0, 0, 200)) << x << "," << y;
    }
  }
  Application::InjectKeyDown(form, 36);
  Image atHome = form.composed();
  EXPECT_NE(atEnd.crop(box.bounds()), atHome.crop(box.bounds()));  // scrolled to the caret
  // A click in the box places the caret near the point.
  Application::InjectClick(form, 21, 160);
  EXPECT_EQ(box.caret(), 0u);
}

}  // namespace

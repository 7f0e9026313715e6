// Dialogs from templates in the headless back end: data both ways, commands, keyboard
// navigation, modal runs, pages inside another window.
#include <gtest/gtest.h>

#include <cstdio>

#include "../platform_core/test_prefix.h"
#include "platform/forms/dialog.h"
#include "platform/kernel/resources.h"
#include "templates.h"

using namespace platform::forms;

namespace {

using Commands = std::vector<std::pair<int, int>>;

class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application::Init(Application::Mode::Headless); }
  ~DialogTest() override { Application::SetModalHook(nullptr); }
  void record(Dialog& d) {
    d.onCommand = [this](int id, int code) {
      seen.emplace_back(id, code);
      return false;
    };
  }
  // Runs the dialog modally; `during` acts inside its loop.
  int run(Dialog& d, std::function<void(Form&)> during) {
    Application::SetModalHook([&d, during](Form& f) {
      during(f);
      if (!d.ended()) d.endDialog(-99);  // a failed case must not hang
    });
    return d.doModal();
  }
  TempPrefix prefix;
  Commands seen;
};

Rect Centre(const Control& c) { return Rect{c.left() + c.width() / 2, c.top() + c.height() / 2, 0, 0}; }

}  // namespace

TEST_F(DialogTest, PageValuesGoInAndUserChangesComeOutWithTheirNotifications) {
  Form host("frame", 400, 260);
  Dialog page(fixtures::Page1());
  page.onInitDialog = [&] {
    for (const char* s : fixtures::kActionNames) page.comboBox(207)->addString(s);
    return false;
  };
  ASSERT_TRUE(page.create(host, 0, 0));
  record(page);
  host.show();

  // Program to controls.
  EXPECT_TRUE(page.setItemText(201, "sons\\clic.wav"));
  EXPECT_EQ(page.edit(201)->text(), "sons\\clic.wav");
  EXPECT_EQ(seen, (Commands{{201, EN_CHANGE}}));
  EXPECT_FALSE(page.setItemText(999, "x"));
  ComboBox* action = page.comboBox(207);
  EXPECT_EQ(action->setCurSel(6), 6);
  EXPECT_EQ(page.itemText(207), " 6= Jouer WAVE");
  seen.clear();

  // User to controls: typing, keys, the list.
  EditBox* midi = page.edit(202);
  Application::InjectClick(host, Centre(*midi).x, Centre(*midi).y);
  EXPECT_EQ(host.focus(), midi);
  Application::InjectText(host, "musique.mid");
  Application::InjectKeyDown(host, 8);  // backspace
  EXPECT_EQ(page.itemText(202), "musique.mi");
  EXPECT_EQ(seen, (Commands{{202, EN_CHANGE}, {202, EN_CHANGE}}));
  seen.clear();
  Application::InjectKeyDown(host, 37);  // a caret move changes nothing
  EXPECT_TRUE(seen.empty());

  page.gotoItem(207);
  Application::InjectKeyDown(host, 40);  // down: the next entry
  EXPECT_EQ(action->curSel(), 7);
  EXPECT_EQ(page.itemText(207), " 7= Stop WAVE");
  EXPECT_EQ(action->edit()->selText(), " 7= Stop WAVE");  // typing replaces it
  EXPECT_EQ(seen, (Commands{{207, CBN_SELCHANGE}}));
  seen.clear();
  Application::InjectText(host, "x");  // typed text: no entry selected
  EXPECT_EQ(action->curSel(), -1);
  EXPECT_EQ(page.itemText(207), "x");
  EXPECT_EQ(seen, (Commands{{207, CBN_EDITCHANGE}}));
  seen.clear();

  Application::InjectKeyDown(host, 40, kAltMask);  // Alt+Down drops the list
  ASSERT_TRUE(action->droppedDown());
  Application::InjectKeyDown(host, 40);
  Application::InjectKeyDown(host, 13);  // Enter takes it and only closes the list
  EXPECT_FALSE(action->droppedDown());
  EXPECT_EQ(action->curSel(), 0);
  EXPECT_EQ(seen, (Commands{{207, CBN_DROPDOWN}, {207, CBN_SELCHANGE}, {207, CBN_CLOSEUP}}));
}

TEST_F(DialogTest, TabVisitsTabStopsInTemplateOrderAndSkipsLabels) {
  Form host("frame", 400, 260);
  Dialog page(fixtures::Page2());
  ASSERT_TRUE(page.create(host, 0, 0));
  host.show();
  std::vector<Control*> order;
  for (int id : {201, 202, 203, 204, 208, 205, 209}) order.push_back(page.edit(id));
  order.push_back(page.comboBox(207)->edit());
  page.gotoFirstTabStop();
  for (std::size_t i = 0; i < order.size() * 2; ++i) {
    EXPECT_EQ(host.focus(), order[i % order.size()]) << i;
    Application::InjectKeyDown(host, 9);
  }
  EXPECT_EQ(host.focus(), order[0]);
  Application::InjectKeyDown(host, 9, kShiftMask);  // back round to the combo box
  EXPECT_EQ(host.focus(), order.back());
  page.setItemText(201, "abc");
  Application::InjectKeyDown(host, 9);
  EXPECT_EQ(page.edit(201)->selText(), "abc");  // Tab into an edit box selects its text
  page.edit(203)->hide();  // disabled and hidden controls are skipped
  page.enableItem(201, false);  // and the focus moves on from a control disabled
  EXPECT_EQ(host.focus(), order[1]);
  Application::InjectKeyDown(host, 9);
  EXPECT_EQ(host.focus(), order[3]);
  Application::InjectKeyDown(host, 9, kShiftMask);
  Application::InjectKeyDown(host, 9, kShiftMask);
  EXPECT_EQ(host.focus(), order.back());
}

TEST_F(DialogTest, AboutBoxEndsWithEnterEscapeOrCloseAndItsSiteButtonKeepsItOpen) {
  struct Case {
    const char* what;
    std::function<void(Dialog&, Form&)> act;
    int code;
  };
  std::vector<Case> cases = {
      {"Enter", [](Dialog&, Form& f) { Application::InjectKeyDown(f, 13); }, IDOK},
      {"Escape", [](Dialog&, Form& f) { Application::InjectKeyDown(f, 27); }, IDCANCEL},
      {"Alt+F4", [](Dialog&, Form& f) { Application::InjectKeyDown(f, 115, kAltMask); }, IDCANCEL},
      {"system close", [](Dialog&, Form& f) { Application::InjectCloseRequest(f); }, IDCANCEL},
      {"close box",
       [](Dialog&, Form& f) {
         Control* box = f.find("close");
         Application::InjectClick(f, box->left() + 8, box->top() + 7);
       },
       IDCANCEL},
      {"OK clicked",
       [](Dialog& d, Form& f) {
         Application::InjectClick(f, Centre(*d.button(IDOK)).x, Centre(*d.button(IDOK)).y);
       },
       IDOK},
      {"Enter on the site button",
       [](Dialog& d, Form& f) {
         d.gotoItem(208);
         Application::InjectKeyDown(f, 13);  // clicks 208, which does not end it
         EXPECT_TRUE(f.visible());
         Application::InjectKeyDown(f, 27);
       },
       IDCANCEL},
  };
  for (const Case& c : cases) {
    Dialog about(fixtures::AboutBox());
    record(about);
    seen.clear();
    int code = run(about, [&](Form& f) {
      EXPECT_EQ(f.caption(), "A propos de QOURVEL.OCX");
      EXPECT_EQ(f.focus(), about.button(IDOK)) << c.what;  // the first tab stop
      c.act(about, f);
    });
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_FALSE(about.created()) << c.what;
  }
  EXPECT_EQ(seen, (Commands{{208, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
}

TEST_F(DialogTest, DefaultButtonLookFollowsTheFocusAndArrowsMoveWithinTheGroup) {
  Dialog about(fixtures::AboutBox());
  run(about, [&](Form& f) {
    PushButton* ok = about.button(IDOK);
    PushButton* site = about.button(208);
    EXPECT_TRUE(ok->isDefaultLook());
    EXPECT_FALSE(site->isDefaultLook());
    Application::InjectKeyDown(f, 39);  // right: the next button of the group
    EXPECT_EQ(f.focus(), site);
    EXPECT_TRUE(site->isDefaultLook());  // a focused button is the one Enter presses
    EXPECT_FALSE(ok->isDefaultLook());
    Application::InjectKeyDown(f, 37);
    EXPECT_EQ(f.focus(), ok);
    about.endDialog(42);
  });
  EXPECT_EQ(about.endCode(), 42);
}

TEST_F(DialogTest, HandledCommandsDoNotEndAndDisabledCancelRefusesEscape) {
  DialogTemplate t = fixtures::AboutBox();
  t.items.push_back({DialogItemClass::Button, "Annuler", IDCANCEL, 160, 70, 40, 14, WS_TABSTOP | WS_DISABLED});
  Dialog d(t);
  int code = run(d, [&](Form& f) {
    d.onCommand = [](int id, int) { return id == IDOK; };  // OK handled: stays open
    Application::InjectKeyDown(f, 13);
    EXPECT_TRUE(f.visible());
    Application::InjectKeyDown(f, 27);  // Cancel is disabled
    Application::InjectCloseRequest(f);
    EXPECT_TRUE(f.visible());
    d.enableItem(IDCANCEL, true);
    Application::InjectKeyDown(f, 27);
  });
  EXPECT_EQ(code, IDCANCEL);
}

TEST_F(DialogTest, EndingInInitDialogSkipsTheLoopAndPagesJoinTheParentsTabOrder) {
  Dialog quick(fixtures::AboutBox());
  bool looped = false;
  quick.onInitDialog = [&] {
    quick.endDialog(IDOK);
    return true;
  };
  EXPECT_EQ(run(quick, [&](Form&) { looped = true; }), IDOK);
  EXPECT_FALSE(looped);

  // A frame with its own OK button and two pages: only the shown page takes part.
  DialogTemplate frameT = fixtures::AboutBox();
  frameT.items.resize(1);
  frameT.cy = 140;
  Dialog frame(frameT);
  Dialog page1(fixtures::Page1()), page2(fixtures::Page2());
  int code = run(frame, [&](Form& f) {
    ASSERT_TRUE(page1.create(f, 3, 22, &frame));
    ASSERT_TRUE(page2.create(f, 3, 22, &frame));
    page2.setVisible(false);
    EXPECT_FALSE(page2.edit(201)->visible());
    frame.gotoItem(IDOK);
    Application::InjectKeyDown(f, 9);
    EXPECT_EQ(f.focus(), page1.edit(201));
    Application::InjectKeyDown(f, 9, kShiftMask);
    EXPECT_EQ(f.focus(), frame.button(IDOK));
    frame.onKey = [&](int key, int shift) {  // Ctrl+Tab switches pages
      if (key != 9 || !(shift & kCtrlMask)) return false;
      page1.setVisible(false);
      page2.setVisible(true);
      return true;
    };
    Application::InjectKeyDown(f, 9, kCtrlMask);
    EXPECT_TRUE(page2.edit(201)->visible());
    Application::InjectKeyDown(f, 9);
    EXPECT_EQ(f.focus(), page2.edit(201));
    Application::InjectKeyDown(f, 13);  // Enter on a page: the frame's default button
    std::size_t before = f.controls().size();
    page2.destroy();
    EXPECT_EQ(page2.edit(201), nullptr);
    EXPECT_EQ(f.controls().size(), before - 14 - 2);  // its items, the combo's field and list
    EXPECT_EQ(f.focus(), nullptr);
  });
  EXPECT_EQ(code, IDOK);
}

TEST_F(DialogTest, WindowShowsCaptionDefaultButtonBorderAndTheBitmapResource) {
  // Bitmap 204 as a module resource, the way a library carries it.
  Image face(12, 10, platform::gdi::Rgb(200, 30, 30));
  std::string bmp = prefix.dir() + "/face.bmp";
  ASSERT_TRUE(platform::gdi::SaveBmp(face, bmp));
  std::FILE* in = std::fopen(bmp.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  static std::vector<unsigned char> bytes(4096);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  platform::kernel::RegisterResource("dialogs-test", "BITMAP", "204", bytes.data(), bytes.size());
  DialogTemplate t = fixtures::AboutBox();
  t.module = "dialogs-test";
  Dialog about(t);
  run(about, [&](Form& f) {
    Image img = f.composed();
    // Caption bar: dark blue at its left end, the close box at its right.
    EXPECT_EQ(img.pixel(FramedForm::kBorder + 1, FramedForm::kBorder + 5), platform::gdi::Rgb(10, 36, 106));
    ASSERT_NE(f.find("close"), nullptr);
    Picture* pic = nullptr;
    for (DialogControl* c : about.items())
      if (auto* p = dynamic_cast<Picture*>(c)) pic = p;
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width(), 12);  // takes the bitmap's size
    EXPECT_EQ(img.pixel(pic->left() + 3, pic->top() + 3), platform::gdi::Rgb(200, 30, 30));
    // The default button has a black outer border; the other not, until it takes the focus.
    PushButton* ok = about.button(IDOK);
    PushButton* site = about.button(208);
    auto outer = [&](const Image& i, const Control& c) { return i.pixel(c.left() + c.width() / 2, c.top()); };
    EXPECT_EQ(outer(img, *ok), look::kFrame);
    EXPECT_NE(outer(img, *site), look::kFrame);
    about.gotoItem(208);
    img = f.composed();
    EXPECT_NE(outer(img, *ok), look::kFrame);
    EXPECT_EQ(outer(img, *site), look::kFrame);
    // A dotted focus rectangle inside the focused button.
    EXPECT_EQ(img.pixel(site->left() + 4, site->top() + 4), look::kText);
  });
  platform::kernel::UnregisterModuleResources("dialogs-test");
}

TEST_F(DialogTest, DamagedTemplatesGiveABoundedWindowAndSkipUnknownControls) {
  DialogTemplate t = fixtures::AboutBox();
  t.cx = 2000000000;  // beyond any pixel count
  t.cy = -50;
  t.fontSize = 100000;
  t.items.push_back({static_cast<DialogItemClass>(77), "?", 300, 0, 0, 10, 10, WS_TABSTOP});
  t.items.push_back({DialogItemClass::Static, "no such bitmap", 301, 0, 0, 10, 10, SS_BITMAP});
  Dialog d(t);
  run(d, [&](Form& f) {
    EXPECT_LE(f.clientWidth(), 8192 + 2 * FramedForm::kBorder);
    EXPECT_GE(f.clientHeight(), 0);
    EXPECT_EQ(d.item(300), nullptr);
    ASSERT_NE(d.picture(301), nullptr);
    EXPECT_TRUE(d.picture(301)->bitmap().empty());
  });
}

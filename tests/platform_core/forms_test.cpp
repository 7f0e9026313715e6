// Forms in headless mode: composition, loops, timers, posted work, modal show, file lists.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/forms/forms.h"
#include "platform/paths/paths.h"
#include "test_prefix.h"

using namespace platform::forms;
using platform::gdi::Rgb;

namespace {

// Starts the application headless once for the whole suite; TearDown clears the modal hook so that
// a hook set by one test does not run in a later test's modal loop.
class FormsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application::Init(Application::Mode::Headless); }
  void TearDown() override { Application::SetModalHook(nullptr); }
};

TEST_F(FormsTest, HeadlessModeHasAScreenAndNoWindows) {
  EXPECT_TRUE(Application::Headless());
  EXPECT_EQ(Application::ScreenWidth(), 1024);
  EXPECT_EQ(Application::ScreenHeight(), 768);
  Form f("Quillomorph", 600, 600);
  f.show();
  EXPECT_TRUE(f.visible());
  EXPECT_EQ(f.native(), nullptr);
  // With the 1024x768 headless screen, the first show places the form at ((1024 - 600) / 2, (768 -
  // 600) / 2) = (212, 84).
  EXPECT_EQ(f.screenX(), (1024 - 600) / 2);  // centred on its first show
  EXPECT_EQ(f.screenY(), (768 - 600) / 2);
  f.moveTo(10, 20);
  f.hide();
  f.show();
  EXPECT_EQ(f.screenX(), 10);  // later shows keep the place
}

TEST_F(FormsTest, ComposedIsImagePlusVisibleControlsInOrder) {
  Form f("F", 40, 30);
  f.setPicture(Image(40, 30, Rgb(0, 0, 200)));
  auto& back = f.add<PictureBox>("back");
  back.setBounds(0, 0, 20, 20);
  back.image().fill(Rect{0, 0, 20, 20}, Rgb(200, 0, 0));
  auto& front = f.add<PictureBox>("front");
  front.setPicture(Image(10, 10, Rgb(0, 200, 0)));
  front.move(15, 15);
  auto& hot = f.add<ImageBox>("hot");  // no picture: transparent
  hot.setBounds(0, 0, 40, 30);
  auto& hidden = f.add<PictureBox>("hidden");
  hidden.setPicture(Image(40, 30, Rgb(1, 1, 1)));
  hidden.hide();

  // The form's picture is drawn first, then each visible control in the order it was added. The
  // hidden box is skipped, and the image box with no picture draws nothing, so (35,5) still shows
  // the form's blue. (17,17) lies in both back (0..19) and front (15..24), and front wins because
  // it was added later.
  Image img = f.composed();
  EXPECT_EQ(img.pixel(5, 5), Rgb(200, 0, 0));
  EXPECT_EQ(img.pixel(17, 17), Rgb(0, 200, 0));  // later control on top
  EXPECT_EQ(img.pixel(35, 5), Rgb(0, 0, 200));
  EXPECT_EQ(img.pixel(39, 29), Rgb(0, 0, 200));
  EXPECT_EQ(f.image().pixel(5, 5), Rgb(0, 0, 200));  // the persistent image is untouched
  EXPECT_EQ(f.find("front"), &front);
  EXPECT_EQ(f.find("nothing"), nullptr);

  // A picture box keeps its content at the top-left when resized.
  back.setBounds(0, 0, 30, 10);
  // Going from 20x20 to 30x10 keeps the old pixels at the top-left, so (19,9), inside the old red
  // fill, is still red.
  EXPECT_EQ(back.image().width(), 30);
  EXPECT_EQ(back.image().pixel(19, 9), Rgb(200, 0, 0));
  // An image box with a picture shows it, clipped to its bounds.
  hot.setPicture(Image(100, 100, Rgb(9, 9, 9)));
  // The 100x100 picture is cut to the 5x5 box at x 30..34, y 0..4. So (34,4) is inside the box and
  // (35,5) falls outside it onto the form's blue.
  hot.setBounds(30, 0, 5, 5);
  img = f.composed();
  EXPECT_EQ(img.pixel(34, 4), Rgb(9, 9, 9));
  EXPECT_EQ(img.pixel(35, 5), Rgb(0, 0, 200));
}

TEST_F(FormsTest, OpaqueLabelFillsAndTransparentLabelDoesNot) {
  Form f("F", 100, 40);
  f.setPicture(Image(100, 40, Rgb(0, 0, 200)));
  auto& a = f.add<Label>("a");
  a.setBounds(0, 0, 50, 40);
  a.setCaption(" 60");
  a.setForeColor(Rgb(224, 224, 224));
  auto& b = f.add<Label>("b");
  b.setBounds(50, 0, 50, 40);
  b.setTransparent(false);
  b.setBackColor(Rgb(128, 128, 128));
  Image img = f.composed();
  // Label a is transparent by default, since only b is made opaque. Its corner therefore shows the
  // form's blue, while b fills its whole area with its back colour.
  EXPECT_EQ(img.pixel(49, 39), Rgb(0, 0, 200));
  EXPECT_EQ(img.pixel(99, 39), Rgb(128, 128, 128));
  int lit = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) lit += img.pixel(x, y) != Rgb(0, 0, 200);
  // Counts the pixels in a's area that differ from the background; more than 20 means the
  // caption's glyphs were drawn.
  EXPECT_GT(lit, 20);  // the caption shows
}

TEST_F(FormsTest, TimerFiresFromDoEventsWhenDue) {
  // A timer starts disabled, so a DoEvents pass before setEnabled(true) fires nothing. The loop
  // then polls every millisecond, up to 2000 times, until the first tick.
  Timer t(1);
  int ticks = 0;
  t.onTimer = [&] { ++ticks; };
  Application::DoEvents();
  EXPECT_EQ(ticks, 0);  // off
  t.setEnabled(true);
  for (int i = 0; i < 2000 && ticks == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Application::DoEvents();
  }
  EXPECT_GE(ticks, 1);
  t.setEnabled(false);
  int before = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  Application::DoEvents();
  EXPECT_EQ(ticks, before);

  // A timer destroyed by another timer's tick is not fired.
  Timer killer(1);  // created first: ticks first
  auto victim = std::make_unique<Timer>(1);
  bool victimFired = false;
  victim->onTimer = [&] { victimFired = true; };
  killer.onTimer = [&] { victim.reset(); };
  killer.setEnabled(true);
  victim->setEnabled(true);
  for (int i = 0; i < 2000 && victim; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Application::DoEvents();
  }
  EXPECT_FALSE(victim);
  EXPECT_FALSE(victimFired);
}

TEST_F(FormsTest, PostFromAnotherThreadAndRun) {
  Form f("F", 10, 10);
  f.show();
  std::atomic<int> ran{0};
  // Work posted from another thread runs on the thread inside Run. The second item calls Quit,
  // which ends Run; ran is atomic because the worker writes it.
  std::thread worker([&] {
    Application::Post([&] { ++ran; });
    Application::Post([&] { ++ran; Application::Quit(); });
  });
  Application::Run();  // ends at Quit from posted work
  worker.join();
  EXPECT_EQ(ran, 2);
  f.hide();
  // Run returns at once when no form is visible; without the hide above, this call would keep
  // looping.
  Application::Run();  // no visible form: returns at once
}

TEST_F(FormsTest, ModalLoopRunsHookAndEndsOnHide) {
  Form main("Main", 100, 100);
  auto& menu = main.add<ImageBox>("menu");
  menu.setBounds(0, 0, 100, 100);
  int menuClicks = 0;
  menu.onClick = [&] { ++menuClicks; };
  main.show();

  Form dialog("Message", 300, 300);
  auto& answer = dialog.add<Label>("reponse");
  answer.setBounds(100, 189, 180, 27);
  std::string result;
  answer.onClick = [&] {
    result = "Oui";
    dialog.hide();
  };

  int hookCalls = 0;
  // The hook runs once, inside showModal, with the dialog already modal. The click on main is
  // dropped. The click at (110,200) lands inside answer (x 100..279, y 189..215), whose handler
  // hides the dialog, and that ends the modal loop.
  Application::SetModalHook([&](Form& f) {
    ++hookCalls;
    EXPECT_EQ(&f, &dialog);
    EXPECT_TRUE(f.isModal());
    Application::InjectClick(main, 50, 50);  // other forms take no input
    Application::InjectClick(f, 110, 200);
  });
  dialog.showModal();
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(result, "Oui");
  EXPECT_FALSE(dialog.visible());
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(menuClicks, 0);
  Application::InjectClick(main, 50, 50);
  EXPECT_EQ(menuClicks, 1);  // input flows again after the modal loop
}

TEST_F(FormsTest, NestedModalsAndCloseRequest) {
  Form outer("Outer", 50, 50), inner("Inner", 50, 50);
  std::vector<std::string> seen;
  Application::SetModalHook([&](Form& f) {
    seen.push_back(f.caption());
    if (&f == &outer) {
      // The inner showModal returns only after the inner form is hidden, so the outer loop resumes
      // with outer still shown.
      inner.showModal();  // a modal loop inside another
      EXPECT_TRUE(outer.visible());
      Application::InjectCloseRequest(outer);  // default: hide
    } else {
      // Only the innermost modal form takes input, so a close request to outer changes nothing
      // while inner runs.
      Application::InjectCloseRequest(outer);  // not the innermost modal: ignored
      EXPECT_TRUE(outer.visible());
      Application::InjectCloseRequest(inner);
    }
  });
  outer.showModal();
  EXPECT_EQ(seen, (std::vector<std::string>{"Outer", "Inner"}));
  EXPECT_FALSE(outer.visible());

  bool asked = false;
  // Once onCloseRequest is set, a close request calls it instead of hiding the form, so the hook
  // must hide the form itself to end the loop.
  outer.onCloseRequest = [&] { asked = true; };
  Application::SetModalHook([&](Form& f) {
    Application::InjectCloseRequest(f);  // handled: stays shown
    EXPECT_TRUE(f.visible());
    f.hide();
  });
  outer.showModal();
  EXPECT_TRUE(asked);
}

TEST_F(FormsTest, FormsListFollowsLifetime) {
  // Forms are listed in construction order and removed when destroyed, so a sits at index before
  // and b follows it.
  std::size_t before = Application::Forms().size();
  {
    Form a("A", 1, 1);
    auto b = std::make_unique<Form>("B", 1, 1);
    ASSERT_EQ(Application::Forms().size(), before + 2);
    EXPECT_EQ(Application::Forms()[before], &a);
    b.reset();
    EXPECT_EQ(Application::Forms().size(), before + 1);
  }
  EXPECT_EQ(Application::Forms().size(), before);
}

TEST_F(FormsTest, UnloadingAFormFromItsOwnClickIsSafe) {
  auto f = std::make_unique<Form>("F", 50, 50);
  auto& l = f->add<Label>("l");
  l.setBounds(0, 0, 50, 50);
  bool up = false;
  l.onMouseUp = [&](const MouseEvent&) {
    up = true;
    f.reset();  // the handler unloads the form: no click may follow on a dead control
  };
  // InjectClick delivers mouse up before click. Because the mouse-up handler destroys the form,
  // any click handler run afterwards would act on a freed control, so this handler fails the test
  // if it is reached.
  l.onClick = [] { FAIL() << "click on a destroyed control"; };
  f->show();
  Form* raw = f.get();
  Application::InjectClick(*raw, 5, 5);
  EXPECT_TRUE(up);
  EXPECT_FALSE(f);
}

class FileListTest : public FormsTest {
 protected:
  // prefix_ is constructed before SetUp runs. The folder gets nine files plus a directory named
  // folder.swn, which is there to check that pattern lists leave directories out.
  void SetUp() override {
    folder_ = platform::paths::DriveC() + "devorore/zqkv32b/";
    std::filesystem::create_directories(folder_);
    for (const char* name : {"b.swn", "A.swn", "c.SWN", "a.txt", ".hidden.swn", "zz.swn.bak",
                             "Zeta.swn", "é.swn", "noext"})
      std::ofstream(folder_ + name) << "x";
    std::filesystem::create_directory(folder_ + "folder.swn");
  }
  TempPrefix prefix_;
  std::string folder_;
};

TEST_F(FileListTest, PatternAndSortingByName) {
  FileList list;
  // A Windows-style drive path that names folder_ through DriveC.
  list.setPath("c:\\devorore\\zqkv32b\\");
  list.setPattern("*.swn");
  EXPECT_EQ(list.listCount(), 0);  // not read before refresh
  list.refresh();
  std::vector<std::string> names;
  for (int i = 0; i < list.listCount(); ++i) names.push_back(list.item(i));
  // Matching is case-sensitive and leaves out the dot file, the folder.swn directory and
  // zz.swn.bak. Sorting ignores case (A, b, Zeta), and é.swn sorts last.
  EXPECT_EQ(names, (std::vector<std::string>{"A.swn", "b.swn", "Zeta.swn", "é.swn"}));
  EXPECT_EQ(list.item(-1), "");
  EXPECT_EQ(list.item(list.listCount()), "");

  const struct {
    const char* pattern;
    int count;
  } cases[] = {{"?.swn", 3}, {"*.*", 8}, {"*", 8}, {"*.SWN", 1}, {"*.swn;*.txt", 5},
               {"noext", 1}, {"*.bak", 1}, {"", 0}};
  for (const auto& c : cases) {
    list.setPattern(c.pattern);
    list.refresh();
    EXPECT_EQ(list.listCount(), c.count) << c.pattern;
  }
}

TEST_F(FileListTest, CurrentFolderAndMissingFolders) {
  FileList list;
  list.setPattern("*.swn");
  std::string start = platform::paths::CurrentFolder();
  ASSERT_TRUE(platform::paths::SetCurrentFolder(folder_));
  // An empty path reads the current folder, which was just set to folder_, giving the same four
  // .swn files.
  list.setPath("");
  list.refresh();
  EXPECT_EQ(list.listCount(), 4);
  ASSERT_TRUE(platform::paths::SetCurrentFolder(start));
  // A missing folder, an absent drive or a plain missing POSIX path each yields an empty list
  // after refresh rather than an error.
  for (const char* missing : {"c:\\nowhere\\", "d:\\devorore\\", "/no/such/folder"}) {
    list.setPath(missing);
    list.refresh();
    EXPECT_EQ(list.listCount(), 0) << missing;
  }
}

}  // namespace

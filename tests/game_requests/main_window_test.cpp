// The main window with the control created through the registry: the stand-in control
// registered (or not), the real frmFond, the real "let pending events run once".
#include <gtest/gtest.h>

#include "control/quorvel_guids.h"
#include "game/frmFond.h"
#include "game/modBase.h"
#include "platform/com/com.h"
#include "platform/forms/forms.h"
#include "tests/com/test_support.h"

namespace com = platform::com;
using platform::forms::Application;
using testsupport::StandInHook;
using Log = std::vector<std::string>;

namespace {

// Global environment for every test in this program; the variable is set before Init so the forms
// layer starts without a display, and Shutdown runs once after the last test.
class HeadlessForms : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QUILLO_HEADLESS", "1", 1);
    Application::Init(Application::Mode::Headless);
  }
  void TearDown() override { Application::Shutdown(); }
};
// Registering from a static initializer makes gtest run SetUp before the first test and TearDown
// after the last; gtest then owns the environment object.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new HeadlessForms);

class MainWindow : public ::testing::Test {
 protected:
  // Each test starts from the module's reset state; RunsOnWithoutTheControl relies on no control
  // being left over.
  void SetUp() override { modBase::ResetState(); }
  void TearDown() override {
    // The window is destroyed first, which releases its control (see the end of the first test),
    // and only then is the class registration removed.
    form.reset();
    com::UnregisterServerClass(quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl);
  }
  void Open() {
    form = std::make_unique<frmFond>();
    // The folder holds a blank, so the expected paths check that it passes through whole.
    modBase::AppFolder = "/opt/Quillo morph/";
    form->show();
    form->Picture1->show();
  }
  void ClickCatalogue() {
    auto b = form->Picture1->bounds();
    // Clicks the centre of Picture1, then lets pending events run so the click is handled before
    // the log is read.
    Application::InjectClick(*form, b.x + b.w / 2, b.y + b.h / 2);
    Application::DoEvents();
  }
  std::unique_ptr<frmFond> form;
};

}  // namespace

TEST_F(MainWindow, CreatesTheRegisteredControlAndDrivesIt) {
  ASSERT_EQ(com::RegisterServerClass({quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl,
                                      "Quorvel Control", STANDIN_PATH}),
            com::S_OK);
  Open();
  ASSERT_TRUE(modBase::Quorvel);
  Log log;
  StandInHook<void (*)(Log*)>("StandInAttachLog")(&log);

  ClickCatalogue();
  modBase::PlayGameSound(modBase::SoundDialogClick);
  // The catalogue click gives the help call; the sound reads the name, writes it because it
  // differs, then sets Action 7 then 6.
  EXPECT_EQ(log, (Log{"call OuvreAideHTML /opt/Quillo morph/catalogue.chm", "get FichierWAVE",
                      "put FichierWAVE /opt/Quillo morph/quillomo009.wav", "put Action 7",
                      "put Action 6"}));
  // Detached while the window still lives, so the log stops recording before the window is
  // destroyed.
  StandInHook<void (*)(Log*)>("StandInAttachLog")(nullptr);

  // The window owns the control: closing it releases the control.
  auto objects = StandInHook<int (*)()>("StandInObjectCount");
  EXPECT_EQ(objects(), 1);
  form.reset();
  EXPECT_FALSE(modBase::Quorvel);
  EXPECT_EQ(objects(), 0);
}

// Nothing is registered here, so the window gets no control and the click and sound must pass
// without one.
TEST_F(MainWindow, RunsOnWithoutTheControl) {
  Open();
  EXPECT_FALSE(modBase::Quorvel);
  ClickCatalogue();
  modBase::PlayGameSound(modBase::SoundBoardClick);
  SUCCEED();  // nothing to call, nothing failed
}

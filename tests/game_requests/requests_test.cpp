// The game's sound, help and catalogue requests, against the stand-in control created by
// class through the component runtime, and a private desktop for the help page.
#include <gtest/gtest.h>

#include "control/quorvel_guids.h"
#include "platform/com/com.h"
#include "platform/forms/forms.h"
#include "platform/shell/shell.h"
#include "tests/game_requests/modbase_stub.h"
#include "tests/shell/shell_fixture.h"

namespace com = platform::com;
namespace shell = platform::shell;
using testsupport::PrivateDesktop;
using testsupport::StandInHook;
using Log = std::vector<std::string>;

namespace {

// The control placed on a form as the main window places it.
std::unique_ptr<quillo::QuorvelClient> CreateOnForm() {
  // Static, so the form outlives every control made on it; each call makes a new control on the
  // same form.
  static platform::forms::Form form("Quillomorph", 600, 600);
  // Returns null when the control cannot be created, as the next test shows for three causes.
  return quillo::QuorvelClient::Create(form, 55, 557, 28, 28, false);
}

// An ASSERT failure here only returns from this helper; the calling SetUp goes on.
void RegisterStandIn() {
  ASSERT_EQ(com::RegisterServerClass({quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl,
                                      "Quorvel Control", STANDIN_PATH}),
            com::S_OK);
}

class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is inside the private desktop and holds a blank, so every request sees a path
    // with a space.
    modBase::AppFolder = desk.root() + "Quillo morph/";
    RegisterStandIn();
    modBase::Quorvel = CreateOnForm();
    ASSERT_TRUE(modBase::Quorvel);
    // The control's calls and DoEvents share one log, so the expected traces show their order
    // against each other.
    StandInHook<void (*)(Log*)>("StandInAttachLog")(&log);
    stub::g_log = &log;
    // Emptied so the box counts below apply to this test alone.
    shell::ClearMessageBoxes();
  }
  void TearDown() override {
    // Hooks are detached before the control is released, and the control is released before its
    // class is unregistered.
    StandInHook<void (*)(Log*)>("StandInAttachLog")(nullptr);
    stub::g_log = nullptr;
    // Cleared so a hook set by one test does not run inside the next.
    stub::g_onDoEvents = nullptr;
    modBase::Quorvel.reset();
    com::UnregisterServerClass(quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl);
  }

  PrivateDesktop desk;
  Log log;
};

}  // namespace

// No fixture: the test registers and unregisters the class itself, trying an unregistered class, a
// registration whose library is absent, and a factory told to refuse.
TEST(QuorvelClient, IsNullWhenTheControlCannotBeCreated) {
  com::UnregisterServerClass(quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl);
  EXPECT_EQ(CreateOnForm(), nullptr);  // not registered

  ASSERT_EQ(com::RegisterServerClass({quorvel::CLSID_Quorvel, "", "Quorvel Control",
                                      std::string(QUILLO_BIN_DIR) + "/libquorvel-absent.so"}),
            com::S_OK);
  EXPECT_EQ(CreateOnForm(), nullptr);  // library missing

  RegisterStandIn();
  ASSERT_NE(CreateOnForm(), nullptr);
  auto failCreate = StandInHook<void (*)(bool)>("StandInFailCreate");
  failCreate(true);
  EXPECT_EQ(CreateOnForm(), nullptr);  // the factory refuses
  // Reset before the end so later tests can create the control again.
  failCreate(false);
  com::UnregisterServerClass(quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl);
}

// The first call writes the name because it differs; the second finds it equal, reads only, and
// restarts; the third writes the new name. Each play is Action 7, DoEvents, then Action 6.
TEST_F(Requests, PlayGameSoundWritesTheNameOnlyWhenItDiffers) {
  const std::string board = modBase::AppFolder + "quillomo010.wav";
  const std::string undo = modBase::AppFolder + "quillomo007.wav";
  modBase::PlayGameSound(modBase::SoundBoardClick);
  modBase::PlayGameSound(modBase::SoundBoardClick);
  modBase::PlayGameSound(modBase::SoundUndo);
  EXPECT_EQ(log, (Log{"get FichierWAVE", "put FichierWAVE " + board, "put Action 7", "DoEvents",
                      "put Action 6",
                      // the same sound again: stopped and started anew, the name untouched
                      "get FichierWAVE", "put Action 7", "DoEvents", "put Action 6",
                      "get FichierWAVE", "put FichierWAVE " + undo, "put Action 7", "DoEvents",
                      "put Action 6"}));
}

TEST_F(Requests, PlayGameSoundComparesWithLetterCase) {
  const std::string path = modBase::AppFolder + "quillomo002.wav";
  modBase::PlayGameSound(modBase::SoundLevelStart);
  // Another host changes the name to one that differs only in letter case.
  std::string upper = path;
  // The last 15 characters are the file name "quillomo002.wav"; only its letter case changes, the
  // folder stays.
  upper.replace(upper.size() - 15, 15, "QUILLOMO002.WAV");
  StandInHook<void (*)(const char*)>("StandInSetFichierWave")(upper.c_str());
  // Cleared so only the second call's trace is compared.
  log.clear();
  // The names differ only in case, yet the name is written again: the comparison keeps letter
  // case.
  modBase::PlayGameSound(modBase::SoundLevelStart);
  EXPECT_EQ(log, (Log{"get FichierWAVE", "put FichierWAVE " + path, "put Action 7", "DoEvents",
                      "put Action 6"}));
}

TEST_F(Requests, WithoutTheControlASoundOnlyLetsPendingEventsRun) {
  modBase::Quorvel.reset();
  modBase::PlayGameSound(modBase::SoundSuccess);
  EXPECT_EQ(log, (Log{"DoEvents"}));  // the game's flow is the same as with the control
}

TEST_F(Requests, AControlClosedWhilePendingEventsRunIsNotCalledAgain) {
  // The hook closes the control inside DoEvents; the trace must end there after four entries: get,
  // put name, Action 7, DoEvents.
  stub::g_onDoEvents = [] { modBase::Quorvel.reset(); };
  modBase::PlayGameSound(modBase::SoundDialogOpen);
  EXPECT_EQ(log.back(), "DoEvents");
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(Requests, TheCatalogueGoesToOuvreAideHTML) {
  // frmFond.Picture1_Click's call; the result is not read.
  modBase::Quorvel->OuvreAideHTML(modBase::AppFolder + "catalogue.chm");
  EXPECT_EQ(log, (Log{"call OuvreAideHTML " + modBase::AppFolder + "catalogue.chm"}));
}

TEST_F(Requests, TheHelpPageOpensWithItsProgramAsOneArgument) {
  std::string page = modBase::AppFolder + "aidequillomorph/aide.htm";
  PrivateDesktop::Write(page, "<html></html>");
  PrivateDesktop::Entry(desk.Apps(), "viewer.desktop", desk.recorder() + " %u");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\ntext/html=viewer.desktop\n");
  modBase::OpenHelpPage();
  // The recorder was given %u; the page path with its blank arrives as a single argument.
  EXPECT_EQ(desk.Recorded().front(), page);  // blanks and all, one argument
  EXPECT_EQ(shell::MessageBoxCount(), 0);
  EXPECT_TRUE(log.empty());  // the control is not involved
}

TEST_F(Requests, TheHelpPageWithoutAProgramDoesNothing) {
  std::string page = modBase::AppFolder + "aidequillomorph/aide.htm";
  modBase::OpenHelpPage();  // no page at all
  PrivateDesktop::Write(page, "<html></html>");
  // Neither call, first with no file and then with no association, shows a box or runs the
  // recorder.
  modBase::OpenHelpPage();  // a page, no association
  EXPECT_EQ(shell::MessageBoxCount(), 0);
  EXPECT_FALSE(desk.RecorderRan());
}

TEST_F(Requests, AProgramThatFailsToStartShowsOneBox) {
  std::string page = modBase::AppFolder + "aidequillomorph/aide.htm";
  PrivateDesktop::Write(page, "<html></html>");
  PrivateDesktop::Entry(desk.Apps(), "viewer.desktop", desk.root() + "bin/missing-viewer %f");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\ntext/html=viewer.desktop\n");
  modBase::OpenHelpPage();
  // ASSERT, so the box is not read when none was shown.
  ASSERT_EQ(shell::MessageBoxCount(), 1);
  auto box = shell::LastMessageBox();
  EXPECT_EQ(box->text, "Impossible d'ouvrir :\r\n" + page);
  EXPECT_EQ(box->caption, "Quillomorph");
  EXPECT_EQ(box->style, shell::MB_OK | shell::MB_ICONEXCLAMATION);
}

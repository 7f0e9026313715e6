/*
 * Builds the headless main-window fixture: a global environment makes a temporary prefix and
 * starts the application headless once per run, and each test then clears that prefix's drive_c
 * folder, makes a fresh frmFond, installs FakeQuorvel as modBase::Quorvel and hooks modal windows
 * so that queued answers drive them. Sounds are recorded by base name and drained by TakeSounds,
 * which SetUp and StartNewGame call so that a test sees only its own. The image helpers compare
 * RGB only and ignore the top byte.
 */
#include "tests/game_main/fixture.h"

#include <stdlib.h>

#include <filesystem>

#include "game/frmBest.h"
#include "game/frmFile.h"
#include "game/frmMess.h"
#include "platform/forms/forms.h"

namespace quillo::testing {

using platform::forms::Application;

namespace {

class HeadlessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillo_game_main_XXXXXX").string();
    const char* dir = mkdtemp(tmpl.data());
    ASSERT_NE(dir, nullptr);
    prefix_ = dir;
    // Set before Application::Init; each test's SetUp reads this variable back to find the drive_c
    // folder it clears.
    setenv("QUILLOMORPH_PREFIX", dir, 1);
    setenv("QUILLO_HEADLESS", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Application::Init(Application::Mode::Headless);
  }
  void TearDown() override {
    Application::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(prefix_, ec);
  }

 private:
  std::string prefix_;
};

// Registered during static initialisation, so gtest runs this setup before any test.
[[maybe_unused]] auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

// Splits at either slash kind, so "C:\\app/click.wav" gives "click.wav".
std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Code 7 stops a sound and runs onStop, which stands for the events that would be pending then;
// code 6 starts the current file and records its name.
void FakeQuorvel::SetAction(short code) {
  if (code == 7 && onStop) onStop();
  if (code == 6) played.push_back(BaseName(file_));
}

void MainWindowTest::SetUp() {
  modBase::ResetState();
  // Each test starts with an empty score folder.
  std::error_code ec;
  std::filesystem::remove_all(std::string(getenv("QUILLOMORPH_PREFIX")) + "/drive_c", ec);
  form = std::make_unique<frmFond>();
  for (int modifier : {16, 17, 18}) Application::InjectKeyUp(*form, modifier);  // none held
  auto fake = std::make_unique<FakeQuorvel>();
  sound = fake.get();
  modBase::Quorvel = std::move(fake);
  // Each call moves the fake time on by 0.25, so the first call returns 1000.25.
  form->TimeOfDay = [this] { return clock += 0.25f; };
  form->EndProgram = [] {};
  Application::SetModalHook([this](platform::forms::Form& f) {
    ++modalCount;
    if (whileAsked) whileAsked(f);
    std::string want;
    const bool scripted = !answers.empty();
    if (scripted) {
      want = answers.front();
      answers.pop_front();
    }
    if (auto* mess = dynamic_cast<frmMess*>(&f)) {
      dialogTexts.push_back(mess->labMess->caption());
      // With its text box shown, the window is answered by typing the queued text and pressing the
      // first button.
      if (mess->txtReponse->visible()) {
        mess->txtReponse->setText(want);
        mess->reponse_Click(0);
        return;
      }
      // Unscripted windows get their last visible button; scripted ones get the first visible
      // button whose caption matches. With buttons 0 and 1 visible and no answers queued, pick
      // ends at 1.
      int pick = -1;
      for (int i = 0; i < 3; ++i) {
        if (!mess->reponse[i]->visible()) continue;
        if (!scripted || mess->reponse[i]->caption() == want) pick = i;
        if (scripted && mess->reponse[i]->caption() == want) break;
      }
      ASSERT_GE(pick, 0) << "no answer \"" << want << "\" to: " << mess->labMess->caption();
      mess->reponse_Click(pick);
    } else if (auto* chooser = dynamic_cast<frmFile*>(&f)) {
      chooser->Answer = want;
      chooser->hide();
    } else {
      f.hide();
    }
  });
  form->Form_Load();
  form->show();
  TakeSounds();
}

void MainWindowTest::TearDown() {
  // The hook captures this, so it is removed before the fixture's members go.
  Application::SetModalHook(nullptr);
  form.reset();
  modBase::Quorvel.reset();
}

std::vector<std::string> MainWindowTest::TakeSounds() {
  std::vector<std::string> out;
  // The swap leaves played empty for the next call.
  out.swap(sound->played);
  return out;
}

void MainWindowTest::Answer(std::vector<std::string> list) {
  for (auto& a : list) answers.push_back(std::move(a));
}

void MainWindowTest::StartNewGame(int game, const std::string& name) {
  Answer({name});
  form->imgMenu_Click(game - 1);
  ASSERT_EQ(modBase::CurrentGame, game);
  TakeSounds();
}

// Records are joined with no separator, so two 72-character records make 144 bytes.
void MainWindowTest::SetLevels(int game, const std::vector<std::string>& records) {
  std::vector<std::uint8_t> bytes;
  for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
  (game == 1 ? modBase::Game1LevelData : game == 2 ? modBase::Game2LevelData
                                                   : modBase::Game3LevelData) = bytes;
}

int DifferingPixels(const platform::gdi::Image& a, const platform::gdi::Image& b) {
  // Returns -1 on a size mismatch, so a test that expects 0 fails.
  if (a.width() != b.width() || a.height() != b.height()) return -1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) ++n;
  return n;
}

platform::gdi::Image BackdropUnder(const frmFond& form, const platform::forms::Control& c) {
  return form.image().crop(c.bounds());
}

}  // namespace quillo::testing

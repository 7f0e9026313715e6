/*
 * Shared test setup for the game file tests. A global environment puts the platform in headless
 * mode once. Each test then gets its own temporary prefix holding the score folder, a sound
 * recorder in place of the game's player, and a modal hook that records and answers message boxes.
 * TearDown undoes each of these so tests never see another test's files or state.
 */
#include "tests/game_files/score_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/frmMess.h"
#include "game/modBase.h"
#include "platform/forms/forms.h"
#include "platform/paths/paths.h"

namespace quillo::testing {

namespace {

class HeadlessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Both variables are set before Init so that Init can see them.
    setenv("QUILLO_HEADLESS", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::forms::Application::Init(platform::forms::Application::Mode::Headless);
  }
  void TearDown() override { platform::forms::Application::Shutdown(); }
};

// Registering from a static initializer makes gtest run this environment once, before the first
// test and after the last.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

}  // namespace

// Deterministic filler made by xorshift steps from a fixed seed, so an equal n always gives equal
// bytes.
std::string Junk(std::size_t n) {
  std::string bytes(n, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

void SoundRecorder::SetAction(short code) {
  // Without a separator, find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  if (code == 6) played.push_back(file_.substr(file_.find_last_of("/\\") + 1));
}

std::vector<std::string> ScoreFolderTest::TakeSounds() {
  std::vector<std::string> out;
  out.swap(sound->played);
  return out;
}

void ScoreFolderTest::SetUp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quillo_files_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  prefix = tmpl;
  setenv("QUILLOMORPH_PREFIX", tmpl.c_str(), 1);
  startFolder = std::filesystem::current_path().string();
  modBase::ResetState();
  modBase::BestTimesFileName = "zqbestTime.dat";
  auto recorder = std::make_unique<SoundRecorder>();
  // This raw pointer stays valid while Quorvel owns the recorder, which lasts until TearDown
  // resets it.
  sound = recorder.get();
  modBase::Quorvel = std::move(recorder);
  platform::forms::Application::SetModalHook([this](platform::forms::Form& f) {
    if (auto* mess = dynamic_cast<frmMess*>(&f)) {
      notices.push_back(mess->labMess->caption());
      mess->reponse_Click(0);
    } else {
      f.hide();
    }
  });
}

void ScoreFolderTest::TearDown() {
  platform::forms::Application::SetModalHook(nullptr);
  modBase::Quorvel.reset();
  std::filesystem::current_path(startFolder);
  std::error_code ec;
  // Permissions are restored first so that a folder a test made read-only can still be removed;
  // errors are ignored through ec.
  std::filesystem::permissions(prefix, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(prefix, ec);
  modBase::ResetState();
}

std::string ScoreFolderTest::ScorePath(const std::string& name) const {
  return prefix + "/drive_c/devorore/zqkv32b/" + name;
}

std::string ScoreFolderTest::ReadFile(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  std::ostringstream s;
  // A missing file reads as an empty string.
  s << in.rdbuf();
  return s.str();
}

void ScoreFolderTest::WriteFile(const std::string& nativePath, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // caller's next line.
  std::ofstream(nativePath, std::ios::binary) << bytes;
}

}  // namespace quillo::testing

// A library leaves its host's signals alone: a host that plays a sound through the control
// still ends on SIGTERM, as it would without the control.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/afx/controlsite.h"
#include "platform/forms/forms.h"
#include "tests/control/control_fixture.h"
#include "tests/winmm/audio_fixtures.h"

namespace {

using namespace controltest;

// Waits up to `seconds` for the child to end; its wait status, or -1 when it still runs.
int WaitFor(pid_t child, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

class HostSignals : public ControlTest {
 protected:
  void SetUp() override {}  // the control is made in the host process
};

TEST_F(HostSignals, AHostPlayingASoundEndsOnSigterm) {
  const std::string dir = testsupport::MakeTempFolder("quillo-signals");
  // Ten seconds of sound: the play is still going when the signal comes.
  const std::string wav = fixtures::WriteFile(dir, "long.wav", fixtures::Wav(16, 2, 44100, 441000, 3000));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // The control on a form, as a host places it.
    namespace forms = platform::forms;
    forms::Application::Init(forms::Application::Mode::Headless);
    forms::Form form{"hôte", 600, 600};
    platform::afx::ControlSite site(form, quorvel::CLSID_Quorvel,
                                    platform::afx::ControlSite::Placement{55, 557, 28, 28, false});
    IDispatch* host = site.Load() == S_OK ? site.Dispatch() : nullptr;
    bool playing = false;
    if (host) {
      Variant path(MakeVariantString(wav));
      DispPutProperty(host, quorvel::dispidFichierWAVE, *path.get());
      Variant play(MakeVariantI2(6));
      DispPutProperty(host, quorvel::dispidAction, *play.get());
      playing = Number(host, quorvel::dispidPlayWAVE) != 0;
    }
    const char answer = playing ? 'p' : 'x';
    if (write(ready[1], &answer, 1) != 1) _exit(3);
    for (;;) pause();  // a host busy elsewhere; only the signal ends it
  }
  close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  char answer = 0;
  ASSERT_EQ(poll(&p, 1, 60000), 1) << "the host never started its play";
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  EXPECT_EQ(answer, 'p') << "the control did not play the WAV file";

  kill(child, SIGTERM);
  int status = WaitFor(child, 30);
  if (status == -1) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << "the host did not end within 30 s of SIGTERM";
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

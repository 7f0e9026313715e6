// Under SDL's disk driver the one audio output writes every sound, of MCI plays and of wave
// devices alike, into one file in the order they played.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/winmm/audio_output.h"
#include "platform/winmm/mci.h"
#include "platform/winmm/waveout.h"
#include "tests/platform_core/test_prefix.h"
#include "tests/winmm/audio_fixtures.h"

using namespace platform::winmm;

namespace {

// Set before SDL's audio starts; the output file lives as long as the process.
const std::string g_disk_file = [] {
  const std::string path = std::filesystem::temp_directory_path() / ("quillo-disk-" + std::to_string(::getpid()) + ".raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  ::unsetenv("SDL_DISKAUDIODELAY");  // real time
  return path;
}();

void PlayWait(const std::string& path) {
  MCI_OPEN_PARMS open{};
  open.lpstrDeviceType = "waveaudio";
  open.lpstrElementName = path.c_str();
  ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)), 0u);
  MCI_PLAY_PARMS play{};
  EXPECT_EQ(mciSendCommand(open.wDeviceID, MCI_PLAY, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&play)), 0u);
  EXPECT_EQ(mciSendCommand(open.wDeviceID, MCI_CLOSE, MCI_WAIT, 0), 0u);
}

std::atomic<int> g_done{0};
void CountDone(HWAVEOUT, unsigned message, uintptr_t, uintptr_t, uintptr_t) {
  if (message == WOM_DONE) ++g_done;
}

TEST(DiskOutput, HoldsEverySoundInOrder) {
  TempPrefix prefix;
  // Three steady levels, one after the other, each 0.1 s in a format of its own.
  PlayWait(fixtures::WriteFile(prefix.dir(), "a.wav", fixtures::Wav(16, 1, 22050, 2205, 4000)));
  {
    const WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    std::string pcm = fixtures::Wav(16, 2, 48000, 4800, 8000).substr(44);
    HWAVEOUT dev = nullptr;
    ASSERT_EQ(WaveOutOpen(&dev, WAVE_MAPPER, &f, CountDone, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    WAVEHDR h{};
    h.lpData = pcm.data();
    h.dwBufferLength = static_cast<uint32_t>(pcm.size());
    WaveOutPrepareHeader(dev, &h);
    ASSERT_EQ(WaveOutWrite(dev, &h), MMSYSERR_NOERROR);
    for (int i = 0; i < 500 && g_done == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_done, 1);
    WaveOutUnprepareHeader(dev, &h);
    EXPECT_EQ(WaveOutClose(dev), MMSYSERR_NOERROR);
  }
  PlayWait(fixtures::WriteFile(prefix.dir(), "c.wav", fixtures::Wav(8, 1, 8000, 800, 128 + 47)));  // 12032
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // silence after it pushes it to the file

  std::ifstream in(g_disk_file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> left(bytes.size() / 4);
  for (std::size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], bytes.data() + 4 * i, 2);
  // Where each level is held, as (first, last, count) of frames.
  struct Span {
    long first = -1, last = -1, count = 0;
  };
  auto span = [&](int level) {
    Span s;
    for (std::size_t i = 0; i < left.size(); ++i)
      if (std::abs(left[i] - level) <= level / 50) {
        if (s.first < 0) s.first = long(i);
        s.last = long(i);
        ++s.count;
      }
    return s;
  };
  const Span a = span(4000), b = span(8000), c = span(12032);
  for (const Span& s : {a, b, c}) EXPECT_GT(s.count, 4000);  // of 4410 frames each
  EXPECT_LT(a.last, b.first);
  EXPECT_LT(b.last, c.first);
  std::filesystem::remove(g_disk_file);
}

}  // namespace

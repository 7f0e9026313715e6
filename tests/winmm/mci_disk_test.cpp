// Under SDL's disk driver the one audio output writes every sound, of MCI plays and of wave
// devices alike, into one file in the order they played.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/winmm/audio_output.h"
#include "platform/winmm/mci.h"
#include "platform/winmm/waveout.h"
#include "tests/platform_core/test_prefix.h"
#include "tests/winmm/audio_fixtures.h"

using namespace platform::winmm;

// FluidSynth loads its sound font with OpenMP, whose library ThreadSanitizer cannot see into.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libgomp.so.1\nrace:libgomp.so.1\n"; }

namespace {

// Set before SDL's audio starts; the output file lives as long as the process.
const std::string g_disk_file = [] {
  const std::string path = std::filesystem::temp_directory_path() / ("quillo-disk-" + std::to_string(::getpid()) + ".raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  ::unsetenv("SDL_DISKAUDIODELAY");  // real time
  return path;
}();

// The output file goes with the process.
class RemoveDiskFile : public testing::Environment {
 public:
  void TearDown() override { std::filesystem::remove(g_disk_file); }
};
const auto* g_remove_disk_file = testing::AddGlobalTestEnvironment(new RemoveDiskFile);

// The left and right samples written to the output file from byte `from` on.
std::vector<int16_t> DiskSamples(std::uintmax_t from) {
  std::ifstream in(g_disk_file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

void PlayWait(const std::string& path, const char* type = "waveaudio") {
  MCI_OPEN_PARMS open{};
  open.lpstrDeviceType = type;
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

  const std::vector<int16_t> samples = DiskSamples(0);
  std::vector<int16_t> left(samples.size() / 2);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = samples[2 * i];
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
}

// A dense General MIDI song: all sixteen channels at full volume, loud instruments, chords of
// four notes at full velocity on every beat, drums included.
std::string DenseSong() {
  std::string track;
  auto event = [&](unsigned delta, std::initializer_list<int> bytes) {
    std::string d(1, char(delta & 0x7F));
    while (delta >>= 7) d.insert(d.begin(), char(0x80 | (delta & 0x7F)));
    track += d;
    for (int b : bytes) track += char(b);
  };
  const int programs[16] = {61, 48, 19, 30, 56, 62, 81, 0, 33, 0, 29, 49, 57, 16, 82, 63};
  for (int ch = 0; ch < 16; ++ch) {
    event(0, {0xB0 | ch, 7, 127});
    event(0, {0xB0 | ch, 11, 127});
    event(0, {0xB0 | ch, 91, 127});  // reverb
    if (ch != 9) event(0, {0xC0 | ch, programs[ch]});
  }
  const int chord[4] = {48, 55, 60, 64};
  for (int beat = 0; beat < 12; ++beat) {
    for (int ch = 0; ch < 16; ++ch)
      for (int i = 0; i < 4; ++i) event(0, {0x90 | ch, ch == 9 ? (i % 2 ? 38 : 49) - i : chord[i] + (ch % 3) * 12 - 12, 127});
    for (int ch = 0; ch < 16; ++ch)
      for (int i = 0; i < 4; ++i) event(ch == 0 && i == 0 ? 240 : 0, {0x80 | ch, ch == 9 ? (i % 2 ? 38 : 49) - i : chord[i] + (ch % 3) * 12 - 12, 0});
  }
  event(0, {0xFF, 0x2F, 0});
  return fixtures::Chunk("MThd", std::string("\x00\x00\x00\x01\x00\xF0", 6)) + fixtures::Chunk("MTrk", track);
}

// The synthesizer's gain and limiter keep even a dense song off full scale, and it still
// sounds loud.
TEST(DiskOutput, DenseMidiNeverClips) {
  TempPrefix prefix;
  std::error_code none;  // before the first sound of the process, there is no file yet
  const std::uintmax_t size = std::filesystem::file_size(g_disk_file, none);
  const std::uintmax_t from = none ? 0 : size;
  PlayWait(fixtures::WriteFile(prefix.dir(), "dense.mid", DenseSong()), "sequencer");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // silence after it pushes it to the file
  const std::vector<int16_t> samples = DiskSamples(from);
  int peak = 0, clipped = 0;
  for (int16_t v : samples) {
    peak = std::max(peak, std::abs(int(v)));
    clipped += v == 32767 || v == -32768;
  }
  EXPECT_EQ(clipped, 0) << "peak " << peak;
  EXPECT_LE(peak, 29500);   // -0.9 dBFS: the limiter's ceiling
  EXPECT_GT(peak, 8000);    // louder than -12 dBFS
}

}  // namespace

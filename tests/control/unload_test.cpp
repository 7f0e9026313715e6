// The library stays loaded while the sound-file player still plays.
#include <gtest/gtest.h>

#include <fstream>

#include "control/player/mpa_player.h"
#include "control/player/wave_file_player.h"
#include "platform/com/com.h"
#include "tests/com/test_support.h"

extern "C" platform::com::HRESULT DllCanUnloadNow();

namespace {

std::string WriteFile(const std::string& name, const std::vector<char>& bytes) {
  std::string path = testsupport::g_testPrefix.path + name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

// A mono 8 kHz PCM WAV file of the given length.
std::vector<char> Wave(int seconds) {
  std::vector<char> b;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) { b.push_back(char(v)), b.push_back(char(v >> 8)); };
  std::uint32_t data = std::uint32_t(seconds) * 8000 * 2;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(data);
  b.resize(b.size() + data, 0);
  return b;
}

// MPEG-1 Layer II, 48 kHz mono at 32 kbit/s: 96-byte frames of silence (no bits
// allocated), 24 ms each.
std::vector<char> SilentMpeg(int frames) {
  std::vector<char> b;
  for (int i = 0; i < frames; ++i) {
    const char header[4] = {char(0xFF), char(0xFD), char(0x14), char(0xC0)};
    b.insert(b.end(), header, header + 4);
    b.resize(b.size() + 92, 0);
  }
  return b;
}

}  // namespace

TEST(Unload, DllCanUnloadNowWaitsForThePlayerToFinish) {
  EXPECT_EQ(DllCanUnloadNow(), platform::com::S_OK);

  // An MPEG play on its decode thread.
  std::string mpeg = WriteFile("long.mp2", SilentMpeg(800));
  MpaPlayerStart(mpeg.c_str());
  ASSERT_TRUE(MpaPlayerRunning());
  EXPECT_EQ(DllCanUnloadNow(), platform::com::S_FALSE);
  MpaPlayerStart("");
  EXPECT_EQ(DllCanUnloadNow(), platform::com::S_OK);

  // A WAV play.
  std::string wave = WriteFile("long.wav", Wave(20));
  MpaPlayerStart(wave.c_str());
  ASSERT_NE(g_pWaveFilePlayer, nullptr);
  EXPECT_EQ(DllCanUnloadNow(), platform::com::S_FALSE);
  MpaPlayerStart("");
  EXPECT_EQ(DllCanUnloadNow(), platform::com::S_OK);
}

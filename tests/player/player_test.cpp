// The player front: WAV player refusals, start and stop rules, stress, conformance.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <cmath>
#include <random>
#include <thread>

#include "file_extension.h"
#include "mpa_player.h"
#include "platform/winmm/waveout.h"
#include "player_test_util.h"
#include "wave_file_player.h"

using namespace player_test;
using namespace platform::winmm;

namespace {

// A RIFF WAVE file from its parts.
std::vector<uint8_t> WaveBytes(uint16_t tag, uint16_t channels, uint32_t rate, const std::vector<uint8_t>& pcm,
                               bool with_data = true, uint32_t claimed_data = 0) {
    std::vector<uint8_t> b;
    auto put = [&](const char* s) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s[i]));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    put("RIFF");
    u32(0);
    put("WAVE");
    put("fmt ");
    u32(16);
    u16(tag);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    if (with_data) {
        put("data");
        u32(claimed_data ? claimed_data : static_cast<uint32_t>(pcm.size()));
        b.insert(b.end(), pcm.begin(), pcm.end());
    }
    const uint32_t size = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return b;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

bool WaitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

// Open descriptors of this process that name `path`.
int OpenCount(const std::string& path) {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(d)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = ::readlink(link.c_str(), target, sizeof(target) - 1);
        if (len > 0 && std::string(target, static_cast<size_t>(len)) == path) ++n;
    }
    ::closedir(d);
    return n;
}

class PlayerTest : public testing::Test {
protected:
    void SetUp() override {
        SetWaveOutBackend(WaveOutBackend::Instant);
        MpaPlayerStart("");
    }
    void TearDown() override {
        MpaPlayerStart("");
        g_mpaPlayerArgs.channel_choice = 0;
        g_mpaPlayerArgs.has_output_scale = false;
        g_mpaPlayerArgs.output_scale = 32768.0f;
        SetWaveOutBackend(WaveOutBackend::Sdl);
        EXPECT_EQ(OpenWaveOutDevices(), 0);
        EXPECT_FALSE(MpaPlayerRunning());
    }
    std::string Mp2(const std::string& name, size_t frames = 49) {
        auto all = ReadFile(VectorPath("l2-fl13.bit"));
        all.resize(std::min(all.size(), frames * 144));
        WriteFile(dir.File(name), all);
        return dir.File(name);
    }
    TempDir dir;
};

TEST_F(PlayerTest, WavePlayerRefusals) {
    const std::vector<uint8_t> pcm(4000, 0x10);
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"pcm", WaveBytes(1, 2, 22050, pcm), 1},
        {"float format", WaveBytes(3, 2, 22050, pcm), 0},
        {"not riff", std::vector<uint8_t>(200, 'x'), 0},
        {"no data chunk", WaveBytes(1, 1, 22050, pcm, false), 0},
        {"empty data", WaveBytes(1, 1, 22050, {}), 0},
        {"data past the end", WaveBytes(1, 1, 22050, pcm, true, 0x7FFFFFF0u), 0},
        {"odd channel count", WaveBytes(1, 0, 22050, pcm), 0},
        {"truncated format", Truncated(WaveBytes(1, 1, 22050, pcm), 30), 0},
    };
    for (auto& c : cases) {
        WriteFile(dir.File("x.wav"), c.bytes);
        CWaveFilePlayer player;
        EXPECT_EQ(player.Play(dir.File("x.wav").c_str()), c.result) << c.what;
        if (c.result) {
            EXPECT_TRUE(WaitFor([&] { return player.done.load(); })) << c.what;
        }
        player.Stop();
        EXPECT_EQ(OpenWaveOutDevices(), 0) << c.what;
    }
    CWaveFilePlayer missing;
    EXPECT_EQ(missing.Play(dir.File("missing.wav").c_str()), 0);
    missing.Stop();
}

TEST_F(PlayerTest, ExtensionChoosesThePlayer) {
    EXPECT_EQ(GetFileExtension("c:\\a.b\\name"), "");
    EXPECT_EQ(GetFileExtension("dir.x/name.Wav"), ".Wav");
    EXPECT_EQ(GetFileExtension("name."), ".");
    EXPECT_EQ(GetFileExtension("a/b.tar.MP2"), ".MP2");

    WriteFile(dir.File("s.WAV"), WaveBytes(1, 1, 22050, std::vector<uint8_t>(2000, 1)));
    EXPECT_EQ(MpaPlayerStart(dir.File("s.WAV").c_str()), 0);
    EXPECT_NE(g_pWaveFilePlayer, nullptr);
    EXPECT_FALSE(MpaPlayerRunning());

    for (const char* name : {"s.mp2", "s.wave", "s"}) {
        const std::string path = Mp2(name);
        EXPECT_EQ(MpaPlayerStart(path.c_str()), 0);
        EXPECT_EQ(g_pWaveFilePlayer, nullptr) << name;  // the WAV play was stopped
        EXPECT_TRUE(MpaPlayerWaitIdle(5000)) << name;
        EXPECT_EQ(OpenCount(path), 1) << name;  // an ended play keeps its input until the next call
    }
    MpaPlayerStart("");
    EXPECT_EQ(OpenCount(dir.File("s")), 0);
}

TEST_F(PlayerTest, MissingFileChangesNothing) {
    SetWaveOutBackend(WaveOutBackend::Sdl);  // dummy driver: plays in real time
    const std::string path = Mp2("long.mp2");
    MpaPlayerStart(path.c_str());
    ASSERT_TRUE(MpaPlayerRunning());
    EXPECT_EQ(MpaPlayerStart(dir.File("missing.mp2").c_str()), 0);
    EXPECT_TRUE(MpaPlayerRunning());
    EXPECT_EQ(OpenCount(path), 1);
    MpaPlayerStart("");  // cuts the play off
    EXPECT_FALSE(MpaPlayerRunning());
    EXPECT_EQ(OpenCount(path), 0);
    EXPECT_EQ(OpenWaveOutDevices(), 0);
}

TEST_F(PlayerTest, SecondStartStopsTheFirst) {
    SetWaveOutBackend(WaveOutBackend::Sdl);
    const std::string a = Mp2("a.mp2"), b = Mp2("b.mp2");
    MpaPlayerStart(a.c_str());
    MpaPlayerStart(b.c_str());
    EXPECT_TRUE(MpaPlayerRunning());
    EXPECT_EQ(OpenCount(a), 0);
    EXPECT_EQ(OpenCount(b), 1);
    EXPECT_LE(OpenWaveOutDevices(), 1);
}

TEST_F(PlayerTest, PathsThatLookLikeOptions) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    const std::string old = cwd;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    for (const char* name : {"-l", "-p", "-f", "-x"}) WriteFile(dir.File(name), ReadFile(Mp2("m.mp2")));
    testing::internal::CaptureStderr();
    EXPECT_EQ(MpaPlayerStart("-p"), 0);  // no output name follows: refused, the host goes on
    EXPECT_EQ(MpaPlayerStart("-f"), 0);
    EXPECT_EQ(MpaPlayerStart("-x"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("please specify an output filename after the -p option!"), std::string::npos);
    EXPECT_NE(err.find("please specify a new scalefactor after the -f option!"), std::string::npos);
    EXPECT_FALSE(MpaPlayerRunning());
    EXPECT_EQ(MpaPlayerStart("-l"), 0);
    EXPECT_FALSE(MpaPlayerRunning());
    EXPECT_EQ(g_mpaPlayerArgs.channel_choice, 1);  // later plays are left only
    ASSERT_EQ(::chdir(old.c_str()), 0);
}

TEST_F(PlayerTest, LongerFramesThanTheFirstStayInsideTheBuffers) {
    // Layer I frames (384 samples) size the device buffers; Layer II frames (1152) follow.
    std::vector<uint8_t> bytes = ReadFile(VectorPath("l1-fl1.bit"));
    bytes.resize(3 * 576);
    const std::vector<uint8_t> l2 = ReadFile(VectorPath("l2-fl10.bit"));
    bytes.insert(bytes.end(), l2.begin(), l2.end());
    WriteFile(dir.File("mixed.mp2"), bytes);
    MpaPlayerStart(dir.File("mixed.mp2").c_str());
    EXPECT_TRUE(MpaPlayerWaitIdle(5000));
}

TEST_F(PlayerTest, ThousandStartsAndStops) {
    const std::string a = Mp2("a.mp2", 6), b = Mp2("b.mp2", 2);
    WriteFile(dir.File("w.wav"), WaveBytes(1, 1, 8000, std::vector<uint8_t>(64, 1)));
    const std::string w = dir.File("w.wav");
    std::mt19937 rng(3);
    for (int i = 0; i < 1000; ++i) {
        switch (rng() % 5) {
            case 0: MpaPlayerStart(""); break;
            case 1: MpaPlayerStart(w.c_str()); break;
            case 2: MpaPlayerStart(b.c_str()); break;
            default: MpaPlayerStart(a.c_str()); break;
        }
    }
    MpaPlayerStart("");
    EXPECT_EQ(OpenWaveOutDevices(), 0);
    EXPECT_EQ(OpenCount(a), 0);
}

// Every Layer I and II conformance stream, to within 1 of its reference.
class Conformance : public testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(Conformance, WithinOneOfTheReference) {
    const std::string name = GetParam().first;
    const Decoded d = Decode(VectorPath(name + ".bit"));
    ASSERT_TRUE(d.parsed);
    EXPECT_EQ(d.frames, GetParam().second);  // protected streams drop no frame
    const std::vector<uint8_t> ref_bytes = ReadFile(VectorPath(name + ".pcm"));
    const auto* ref = reinterpret_cast<const int16_t*>(ref_bytes.data());
    const size_t n = std::min(d.pcm.size(), ref_bytes.size() / 2);
    ASSERT_GT(n, 10000u);
    double sq = 0;
    for (size_t i = 0; i < n; ++i) {
        const int diff = std::abs(d.pcm[i] - ref[i]);
        ASSERT_LE(diff, 1) << name << " sample " << i;
        sq += diff * diff;
    }
    EXPECT_LT(std::sqrt(sq / static_cast<double>(n)), 0.75);
}

INSTANTIATE_TEST_SUITE_P(Vectors, Conformance,
                         testing::Values(std::pair{"l1-fl1", 49}, std::pair{"l1-fl2", 49}, std::pair{"l1-fl4", 49},
                                         std::pair{"l2-fl10", 49}, std::pair{"l2-fl11", 49},
                                         std::pair{"l2-fl13", 49}, std::pair{"l2-test32", 63}),
                         [](const auto& info) {
                             std::string s = info.param.first;
                             for (char& c : s)
                                 if (c == '-') c = '_';
                             return s;
                         });

TEST(Mpaplay, RawOutputAndExitStatus) {
    const std::string bin = std::string(QUILLO_BIN_DIR) + "/mpaplay";
    TempDir dir;
    const std::string out = dir.File("out.raw");
    ASSERT_EQ(std::system((bin + " -s " + VectorPath("l2-fl11.bit") + " > " + out).c_str()), 0);
    const std::vector<uint8_t> ours = ReadFile(out);
    const Decoded d = Decode(VectorPath("l2-fl11.bit"));
    ASSERT_EQ(ours.size(), d.pcm.size() * 2);
    EXPECT_EQ(std::memcmp(ours.data(), d.pcm.data(), ours.size()), 0);
    // -l gives the left channel alone; -p writes a WAV file.
    ASSERT_EQ(std::system((bin + " -l -s " + VectorPath("l2-fl11.bit") + " > " + out).c_str()), 0);
    EXPECT_EQ(ReadFile(out).size(), ours.size() / 2);
    ASSERT_EQ(std::system((bin + " -p " + dir.File("o.wav") + " " + VectorPath("l2-fl11.bit")).c_str()), 0);
    EXPECT_EQ(ReadFile(dir.File("o.wav")).size(), 44u + 2 + ours.size());
    // A failed parse ends with status 1.
    EXPECT_EQ(WEXITSTATUS(std::system((bin + " -s 2>/dev/null").c_str())), 1);
    EXPECT_EQ(WEXITSTATUS(std::system((bin + " -s " + dir.File("missing") + " 2>/dev/null").c_str())), 1);
    EXPECT_EQ(WEXITSTATUS(std::system((bin + " " + VectorPath("l2-fl11.bit") + " -p 2>/dev/null").c_str())), 1);
}

// Played through SDL's disk driver, the device receives exactly the decoded samples.
TEST(Mpaplay, DiskDriverGetsTheDecodedSamples) {
    const std::string bin = std::string(QUILLO_BIN_DIR) + "/mpaplay";
    TempDir dir;
    const std::string disk = dir.File("disk.raw");
    const std::string cmd = "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=" + disk + " " + bin + " " +
                            VectorPath("l2-fl13.bit") + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> bytes = ReadFile(disk);
    std::vector<int16_t> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    auto strip = [](std::vector<int16_t> v) {
        size_t a = 0, b = v.size();
        while (a < b && v[a] == 0) ++a;
        while (b > a && v[b - 1] == 0) --b;
        return std::vector<int16_t>(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b));
    };
    const Decoded d = Decode(VectorPath("l2-fl13.bit"));
    const std::vector<int16_t> expected = strip(d.pcm);
    ASSERT_GT(expected.size(), 40000u);
    EXPECT_EQ(strip(played), expected);
}

// Damaged input ends cleanly.
TEST(Robustness, DamagedStreamsEndCleanly) {
    TempDir dir;
    std::mt19937 rng(11);
    const std::vector<uint8_t> good = ReadFile(VectorPath("l2-fl10.bit"));
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> bytes;
        switch (round % 4) {
            case 0:  // random bytes
                bytes.resize(20000);
                for (auto& b : bytes) b = static_cast<uint8_t>(rng());
                break;
            case 1:  // random bytes full of sync patterns
                bytes.resize(20000);
                for (auto& b : bytes) b = (rng() % 3 == 0) ? 0xFF : static_cast<uint8_t>(rng());
                break;
            case 2:  // a good stream with junk written over it
                bytes = good;
                for (int i = 0; i < 300; ++i) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
                break;
            default:  // a good stream cut anywhere
                bytes.assign(good.begin(), good.begin() + static_cast<long>(rng() % good.size()));
                break;
        }
        WriteFile(dir.File("d.mp2"), bytes);
        testing::internal::CaptureStderr();
        const Decoded d = Decode(dir.File("d.mp2"));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.pcm.size() % (d.channels ? d.channels : 1), 0u);
    }
}

}  // namespace

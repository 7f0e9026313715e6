// The player front: WAV player refusals, start and stop rules, stress, conformance.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "file_extension.h"
#include "mpa_player.h"
#include "platform/winmm/audio_output.h"
#include "platform/winmm/waveout.h"
#include "player_test_util.h"
#include "wave_file_player.h"

using namespace player_test;
using namespace platform::winmm;

namespace {

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

// Waits for the condition; the bound (a minute) only ends a test that fails.
bool WaitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 6000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

// Where the read of the descriptor of this process that names `path` has got to; -1 when
// none names it.
long long ReadPosition(const std::string& path) {
    DIR* d = ::opendir("/proc/self/fd");
    long long pos = -1;
    while (dirent* e = ::readdir(d)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = ::readlink(link.c_str(), target, sizeof(target) - 1);
        if (len <= 0 || std::string(target, static_cast<size_t>(len)) != path) continue;
        std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
        std::string key;
        while (info >> key)
            if (key == "pos:") info >> pos;
    }
    ::closedir(d);
    return pos;
}

// A wave tap (instant back end) that holds the thread writing a buffer until the test lets it
// go: a play whose thread does not come back.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool closed = false;
    int held = 0;  // writes that reached the gate while it was closed

    void Close() {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
        held = 0;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> guard(lock);
            closed = false;
        }
        cv.notify_all();
    }
    void WaitHeld() {
        std::unique_lock<std::mutex> guard(lock);
        cv.wait(guard, [this] { return held > 0; });
    }
    static void Tap(const WAVEFORMATEX&, const char*, uint32_t) {
        Gate& g = Instance();
        std::unique_lock<std::mutex> guard(g.lock);
        if (!g.closed) return;
        ++g.held;
        g.cv.notify_all();
        g.cv.wait(guard, [&] { return !g.closed; });
    }
    static Gate& Instance() {
        static Gate gate;
        return gate;
    }
};

class PlayerTest : public testing::Test {
protected:
    void SetUp() override {
        SetWaveOutBackend(WaveOutBackend::Instant);
        MpaPlayerStart("");
    }
    void TearDown() override {
        Gate::Instance().Open();
        MpaPlayerStart("");
        SetWaveOutTap(nullptr);
        SetWaveOutBackend(WaveOutBackend::Sdl);
        EXPECT_EQ(OpenWaveOutDevices(), 0);
        EXPECT_FALSE(MpaPlayerRunning());
    }
    // A 32 kHz mono Layer II stream of `frames` frames (35 ms each): the conformance stream's
    // 49 frames, repeated as often as needed.
    std::string Mp2(const std::string& name, size_t frames = 49) {
        const auto one = ReadVector("l2-fl13.bit", 49 * 144);
        std::vector<uint8_t> all;
        while (all.size() < frames * 144) all.insert(all.end(), one.begin(), one.end());
        all.resize(frames * 144);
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
        ASSERT_EQ(player.Play(dir.File("x.wav").c_str()), 1) << c.what;  // the player's thread runs
        EXPECT_EQ(player.WaitOpened(), c.result) << c.what;
        EXPECT_TRUE(WaitFor([&] { return player.done.load(); })) << c.what;  // played, or refused
        player.Stop();
        EXPECT_EQ(OpenWaveOutDevices(), 0) << c.what;
    }
    CWaveFilePlayer missing;
    missing.Play(dir.File("missing.wav").c_str());
    EXPECT_EQ(missing.WaitOpened(), 0);
    missing.Stop();
}

std::vector<uint8_t> g_tapped;
void Tap(const WAVEFORMATEX&, const char* data, uint32_t bytes) { g_tapped.insert(g_tapped.end(), data, data + bytes); }

// The sound reaches the device in order, whole, in pieces of a few kilobytes, the last one
// short; an odd-sized tail is not lost.
TEST_F(PlayerTest, WavePlayerStreamsTheWholeSound) {
    constexpr size_t kBuffer = CWaveFilePlayer::kBufferBytes;
    for (const size_t size : {size_t{6}, kBuffer, 5 * kBuffer + 1234}) {
        std::vector<uint8_t> pcm(size);
        for (size_t i = 0; i < size; ++i) pcm[i] = static_cast<uint8_t>(i * 7 + i / 251);
        WriteFile(dir.File("s.wav"), WaveBytes(1, 1, 22050, pcm));
        g_tapped.clear();
        SetWaveOutTap(Tap);
        const uint64_t buffers = WaveOutBuffersWritten();
        CWaveFilePlayer player;
        player.Play(dir.File("s.wav").c_str());
        EXPECT_EQ(player.WaitOpened(), 1) << size;
        EXPECT_TRUE(WaitFor([&] { return player.done.load(); })) << size;
        player.Stop();
        SetWaveOutTap(nullptr);
        EXPECT_EQ(g_tapped, pcm) << size;
        EXPECT_EQ(WaveOutBuffersWritten() - buffers, (size + kBuffer - 1) / kBuffer) << size;
    }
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

    // A stream without a frame header: nothing plays, and its input is held like an
    // ended play's until the next call that gets past the existence test.
    WriteFile(dir.File("junk.mp2"), std::vector<uint8_t>(3000, 0x11));
    testing::internal::CaptureStderr();
    EXPECT_EQ(MpaPlayerStart(dir.File("junk.mp2").c_str()), 0);
    EXPECT_TRUE(MpaPlayerWaitIdle(5000));  // the search runs on the play's thread
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nError : no header found!\n");
    EXPECT_FALSE(MpaPlayerRunning());
    EXPECT_EQ(OpenCount(dir.File("junk.mp2")), 1);
    MpaPlayerStart(dir.File("missing.mp2").c_str());
    EXPECT_EQ(OpenCount(dir.File("junk.mp2")), 1);
    MpaPlayerStart("");
    EXPECT_EQ(OpenCount(dir.File("junk.mp2")), 0);
}

TEST_F(PlayerTest, MissingFileChangesNothing) {
    SetWaveOutBackend(WaveOutBackend::Sdl);  // dummy driver: plays in real time
    const std::string path = Mp2("long.mp2", 600);  // still playing when the checks end
    MpaPlayerStart(path.c_str());
    ASSERT_TRUE(MpaPlayerRunning());
    // Neither a missing file nor what is not a file (a pipe would block the open, an
    // endless device the header search) touches the running play.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.mp2").c_str(), 0700), 0);
    ASSERT_TRUE(WaitFor([&] { return OpenCount(path) == 1; }));  // opened by the play's thread
    for (const std::string& name : {dir.File("missing.mp2"), dir.File("fifo"), std::string("/dev/zero"),
                                    dir.File("folder.mp2")}) {
        EXPECT_EQ(MpaPlayerStart(name.c_str()), 0) << name;
        EXPECT_TRUE(MpaPlayerRunning()) << name;
        EXPECT_EQ(OpenCount(path), 1) << name;
    }
    MpaPlayerStart("");  // cuts the play off
    EXPECT_FALSE(MpaPlayerRunning());
    EXPECT_EQ(OpenCount(path), 0);
    EXPECT_EQ(OpenWaveOutDevices(), 0);
}

// A file of `size` bytes that starts with `head` and takes no room on the disk.
std::string SparseFile(const std::string& path, const std::vector<uint8_t>& head, off_t size) {
    WriteFile(path, head);
    EXPECT_EQ(::truncate(path.c_str(), size), 0) << path;
    return path;
}

// Neither the start nor the stop of a play waits for the file to be read or searched, and the
// play reads its sound as it plays it: a 1 GB WAV file whose first buffer the device holds,
// and 64 GB that hold no frame header (hours of searching).
TEST_F(PlayerTest, HugeFilesDoNotHoldTheCaller) {
    constexpr uint32_t kWaveData = (1u << 30) - 44;
    std::vector<uint8_t> head = WaveBytes(1, 2, 44100, {}, true, kWaveData);
    const std::string wave = SparseFile(dir.File("huge.wav"), head, off_t{1} << 30);
    const std::string mpeg = SparseFile(dir.File("huge.mp3"), {0x11}, off_t{64} << 30);
    Gate& gate = Gate::Instance();
    gate.Close();
    SetWaveOutTap(Gate::Tap);

    // The start has returned while the play's thread is held in its first write.
    EXPECT_EQ(MpaPlayerStart(wave.c_str()), 0);
    ASSERT_NE(g_pWaveFilePlayer, nullptr);
    gate.WaitHeld();
    EXPECT_EQ(g_pWaveFilePlayer->WaitOpened(), 1);
    EXPECT_FALSE(g_pWaveFilePlayer->done.load());
    // Nothing more than the buffers is read before the sound plays.
    const long long read = ReadPosition(wave);
    EXPECT_GT(read, 0);
    EXPECT_LE(read, 44 + CWaveFilePlayer::kBuffers * CWaveFilePlayer::kBufferBytes + 65536);
    gate.Open();

    testing::internal::CaptureStderr();
    EXPECT_EQ(MpaPlayerStart(mpeg.c_str()), 0);  // stops the WAV play, searches on its thread
    EXPECT_EQ(g_pWaveFilePlayer, nullptr);
    EXPECT_EQ(OpenCount(wave), 0);
    EXPECT_TRUE(MpaPlayerRunning());
    EXPECT_TRUE(WaitFor([&] { return ReadPosition(mpeg) > 0; }));  // the search is under way
    MpaPlayerStart("");  // ends the search at its next read
    EXPECT_FALSE(MpaPlayerRunning());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // a stopped search finds nothing to say
    EXPECT_EQ(OpenCount(mpeg), 0);
}

TEST_F(PlayerTest, SecondStartStopsTheFirst) {
    SetWaveOutBackend(WaveOutBackend::Sdl);
    const std::string a = Mp2("a.mp2", 600), b = Mp2("b.mp2", 600);
    MpaPlayerStart(a.c_str());
    MpaPlayerStart(b.c_str());
    EXPECT_TRUE(MpaPlayerRunning());
    EXPECT_EQ(OpenCount(a), 0);
    EXPECT_TRUE(WaitFor([&] { return OpenCount(b) == 1; }));
    EXPECT_LE(OpenWaveOutDevices(), 1);
}

WAVEFORMATEX g_tapped_format{};
void FormatTap(const WAVEFORMATEX& format, const char* data, uint32_t bytes) {
    g_tapped_format = format;
    Tap(format, data, bytes);
}

// A path is always the file's name, whatever option it looks like, and every play has the
// default options: each of these files plays whole, on both channels, as any other.
TEST_F(PlayerTest, PathsThatLookLikeOptionsAreFiles) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    const std::string old = cwd;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const std::vector<uint8_t> stereo = ReadVector("l2-fl11.bit");
    const Decoded want = Decode(VectorPath("l2-fl11.bit"));
    ASSERT_EQ(want.channels, 2);
    const std::vector<uint8_t> pcm(reinterpret_cast<const uint8_t*>(want.pcm.data()),
                                   reinterpret_cast<const uint8_t*>(want.pcm.data() + want.pcm.size()));
    SetWaveOutTap(FormatTap);
    for (const char* name : {"-r", "plain.mp2", "-l", "-d", "-x.mp3", "-f", "-p", "-s", "-c", "-h", "--", "-",
                             "-f 0.1", "plain.mp2"}) {
        WriteFile(dir.File(name), stereo);
        g_tapped.clear();
        g_tapped_format = WAVEFORMATEX{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(MpaPlayerStart(name), 0) << name;
        EXPECT_TRUE(MpaPlayerWaitIdle(5000)) << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
        EXPECT_EQ(OpenCount(dir.File(name)), 1) << name;  // "-" is the file, not the standard input
        EXPECT_EQ(g_tapped_format.nChannels, 2) << name;
        EXPECT_EQ(g_tapped_format.nSamplesPerSec, 44100u) << name;
        // The whole sound at full scale; the last buffer ends in silence.
        ASSERT_GE(g_tapped.size(), pcm.size()) << name;
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), g_tapped.begin())) << name;
        EXPECT_TRUE(std::all_of(g_tapped.begin() + static_cast<long>(pcm.size()), g_tapped.end(),
                                [](uint8_t b) { return b == 0; }))
            << name;
        MpaPlayerStart("");
    }
    ASSERT_EQ(::chdir(old.c_str()), 0);
}

// A stop gives up on a thread that does not come back, which then ends by itself: it releases
// the device and the file, touching nothing of the player it belonged to.
TEST_F(PlayerTest, WavePlayerStopGivesUpOnAThreadThatDoesNotComeBack) {
    WriteFile(dir.File("s.wav"), WaveBytes(1, 2, 22050, std::vector<uint8_t>(8 * CWaveFilePlayer::kBufferBytes, 3)));
    Gate& gate = Gate::Instance();
    gate.Close();
    SetWaveOutTap(Gate::Tap);
    auto player = std::make_unique<CWaveFilePlayer>();
    ASSERT_EQ(player->Play(dir.File("s.wav").c_str()), 1);
    gate.WaitHeld();
    EXPECT_EQ(OpenWaveOutDevices(), 1);
    EXPECT_FALSE(player->Stop(50));  // the thread cannot end while the gate holds it
    player.reset();                  // nor may it touch the player after this
    EXPECT_EQ(OpenCount(dir.File("s.wav")), 1);
    gate.Open();
    EXPECT_TRUE(WaitFor([] { return OpenWaveOutDevices() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return OpenCount(dir.File("s.wav")) == 0; }));

    // Through the player's start: the next start gives up on the held thread (after as long
    // as an MPEG stop waits) and plays its own file.
    gate.Close();
    MpaPlayerStart(dir.File("s.wav").c_str());
    gate.WaitHeld();
    WriteFile(dir.File("next.wav"), WaveBytes(1, 1, 8000, std::vector<uint8_t>(64, 1)));
    MpaPlayerStart(dir.File("next.wav").c_str());
    gate.Open();
    ASSERT_NE(g_pWaveFilePlayer, nullptr);
    EXPECT_EQ(g_pWaveFilePlayer->WaitOpened(), 1);
    EXPECT_TRUE(WaitFor([] { return g_pWaveFilePlayer->done.load(); }));
    MpaPlayerStart("");
    EXPECT_TRUE(WaitFor([] { return OpenWaveOutDevices() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return OpenCount(dir.File("s.wav")) == 0; }));
}

TEST_F(PlayerTest, LongerFramesThanTheFirstStayInsideTheBuffers) {
    // Layer I frames (384 samples) size the device buffers; Layer II frames (1152) follow.
    std::vector<uint8_t> bytes = ReadVector("l1-fl1.bit", 3 * 576);
    bytes.resize(3 * 576);
    const std::vector<uint8_t> l2 = ReadVector("l2-fl10.bit");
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
    const std::vector<uint8_t> ref_bytes = ReadVector(name + ".pcm");
    // The references run on past the end of the stream; every decoded sample has its own.
    ASSERT_GE(ref_bytes.size() / 2, d.pcm.size()) << name << ".pcm is shorter than the decoding";
    const auto* ref = reinterpret_cast<const int16_t*>(ref_bytes.data());
    const size_t n = d.pcm.size();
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

// Each option of the parser: its effect, its message and the parse's result.
TEST(Parser, OptionsMessagesAndResults) {
    const std::string good = VectorPath("l2-fl13.bit");
    const std::string missing = "/nonexistent-dir/x.mp2";
    struct Case {
        Case(std::vector<std::string> a, int r, std::string e, int cc = 0, bool raw_ = false, int kind_ = 0,
             std::string name = "", float scale_ = 32768.0f)
            : argv(std::move(a)), result(r), err(std::move(e)), channel_choice(cc), raw(raw_), kind(kind_),
              out_name(std::move(name)), scale(scale_) {}
        std::vector<std::string> argv;
        int result;
        std::string err;
        int channel_choice;
        bool raw;
        int kind;
        std::string out_name;
        float scale;
    } cases[] = {
        {{"t"}, 0, ""},
        {{"t", "-h", good}, 0, ""},
        {{"t", good}, 1, ""},
        {{"-l", good}, 1, ""},  // argument zero is the program name
        {{"t", "-c", good}, 1, "Sorry, this version does not support filter checking.\n\n"},
        {{"t", "-d", good}, 1, "", 3},
        {{"t", "-l", good}, 1, "", 1},
        {{"t", "-rest", good}, 1, "", 2},  // the second character chooses
        {{"t", "-v", "-s", good}, 1, "", 0, true},
        {{"t", "-x", good}, 0, ""},
        {{"t", "-f", "0.5", good}, 1, "", 0, false, 0, "", 0.5f},
        {{"t", good, "-f"}, 0, "please specify a new scalefactor after the -f option!\n"},
        {{"t", good, "-p"}, 0, "please specify an output filename after the -p option!\n"},
        {{"t", "-p", " o.wav rest", good}, 1, "", 0, false, 2, "o.wav"},
        // A blank name still chooses the WAV file; -s then takes precedence over it.
        {{"t", "-p", "", "-s", good}, 1, "", 0, true, 2, ""},
        {{"t", "-p", "a.wav", "-p", " ", good}, 1, "", 0, false, 2, "a.wav"},
        {{"t", good, good}, 0, ""},  // a second input name
        // "--" ends the options: every later argument is an input name.
        {{"t", "-l", "--", good}, 1, "", 1},
        {{"t", "--", "-l", good}, 0, ""},
        {{"t", missing}, 0, "Error opening file: " + missing + "\n\nError : no header found!\n"},
        {{"t", "/tmp"}, 0, "Error opening file: /tmp\n\nError : no header found!\n"},  // a folder
    };
    for (const Case& c : cases) {
        std::string what;
        for (const auto& a : c.argv) what += "[" + a + "]";
        MpaPlayerArgs args;
        args.raw_to_stdout = true;  // output options are reset by every parse
        args.output_kind = 2;
        std::snprintf(args.output_file_name, sizeof(args.output_file_name), "old.wav");
        g_szMpaInputName[0] = '\0';
        std::vector<const char*> argv;
        for (const auto& a : c.argv) argv.push_back(a.c_str());
        testing::internal::CaptureStderr();
        const int result = MpaParseCommandLine(static_cast<int>(argv.size()), argv.data(), &args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << what;
        EXPECT_EQ(result, c.result) << what;
        EXPECT_EQ(args.wave_out, &g_hMpaWaveOut) << what;
        if (result == 1) {
            EXPECT_EQ(args.channel_choice, c.channel_choice) << what;
            EXPECT_EQ(args.raw_to_stdout, c.raw) << what;
            EXPECT_EQ(args.output_kind, c.kind) << what;
            EXPECT_STREQ(args.output_file_name, c.out_name.c_str()) << what;
            EXPECT_EQ(args.has_output_scale, c.scale != 32768.0f) << what;
            EXPECT_EQ(args.output_scale, c.scale) << what;
            EXPECT_NE(args.header, nullptr) << what;
        }
        delete args.stream;
        delete args.header;
    }
    g_szMpaInputName[0] = '\0';
}

// "-" reads the standard input, whatever it is: a pipe or a file.
TEST(Parser, StandardInput) {
    TempDir dir;
    const std::string good = VectorPath("l2-fl13.bit");
    const Decoded want = Decode(good);
    WriteFile(dir.File("junk"), std::vector<uint8_t>(3000, 0x11));
    const int saved = ::dup(0);
    for (const bool pipe : {false, true}) {
        for (const std::string& input : {good, dir.File("junk")}) {
            const std::string what = input + (pipe ? " through a pipe" : " as a file");
            FILE* in = pipe ? ::popen(("cat " + input).c_str(), "r") : std::fopen(input.c_str(), "rb");
            ASSERT_NE(in, nullptr);
            ASSERT_EQ(::dup2(::fileno(in), 0), 0);
            testing::internal::CaptureStderr();
            const Decoded got = DecodeArgs({"t", "-"});
            const std::string err = testing::internal::GetCapturedStderr();
            ::dup2(saved, 0);
            pipe ? ::pclose(in) : std::fclose(in);
            if (input == good) {
                EXPECT_TRUE(got.parsed) << what;
                EXPECT_EQ(got.pcm, want.pcm) << what;
                EXPECT_EQ(err, "") << what;
            } else {
                EXPECT_FALSE(got.parsed) << what;
                EXPECT_EQ(err, "\nError : no header found!\n") << what;
            }
        }
    }
    ::close(saved);
    g_szMpaInputName[0] = '\0';
}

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
    // A blank -p name: the WAV file cannot be written (status 1), unless -s chose raw output.
    EXPECT_EQ(WEXITSTATUS(std::system((bin + " -p '' " + VectorPath("l2-fl11.bit")).c_str())), 1);
    ASSERT_EQ(std::system((bin + " -p '' -s " + VectorPath("l2-fl11.bit") + " > " + out).c_str()), 0);
    EXPECT_EQ(ReadFile(out).size(), ours.size());
    // A failed raw write prints the system's text for "write" once and ends with status 1.
    const std::string err = dir.File("err.txt");
    EXPECT_EQ(WEXITSTATUS(std::system((bin + " -s " + VectorPath("l2-fl11.bit") + " > /dev/full 2> " + err).c_str())),
              1);
    const std::vector<uint8_t> err_text = ReadFile(err);
    EXPECT_EQ(std::string(err_text.begin(), err_text.end()), "write: No space left on device\n");
    // An input that cannot be read ends with status 1, a command line that makes no sense
    // (no file, an option without its value) with status 2.
    EXPECT_EQ(WEXITSTATUS(std::system((bin + " -s " + dir.File("missing") + " 2>/dev/null").c_str())), 1);
    EXPECT_EQ(WEXITSTATUS(std::system((bin + " -s 2>/dev/null").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((bin + " " + VectorPath("l2-fl11.bit") + " -p 2>/dev/null").c_str())), 2);
}

// Played through SDL's disk driver, the one audio output receives the decoded samples,
// converted to its format (44.1 kHz stereo) like every sound it plays.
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
    ASSERT_EQ(d.channels, 1);  // 32 kHz mono
    ASSERT_GT(d.pcm.size(), 40000u);
    using namespace platform::winmm;
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 32000, 64000, 2, 16, 0};
    PcmConverter converter(format);
    std::vector<int16_t> expected;
    size_t pos = 0;
    for (;;) {
        std::vector<float> mix(kOutputFrames * kOutputChannels, 0.0f);
        const int got = converter.Mix(mix.data(), kOutputFrames, true, [&](char* out, size_t max) {
            const size_t n = std::min(max / 2, d.pcm.size() - pos);
            std::memcpy(out, d.pcm.data() + pos, n * 2);
            pos += n;
            return n * 2;
        });
        for (int i = 0; i < got * kOutputChannels; ++i)
            expected.push_back(static_cast<int16_t>(std::clamp(std::lrint(mix[size_t(i)] * 32768.0f), -32768l, 32767l)));
        if (got == 0) break;
    }
    // The resampler cuts its input into packets of its own, so the last few milliseconds may
    // differ a little from one whole conversion.
    const std::vector<int16_t> got = strip(played), want = strip(expected);
    ASSERT_NEAR(double(got.size()), double(want.size()), 8.0);
    size_t off = 0;
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) off += std::abs(got[i] - want[i]) > 64;
    EXPECT_EQ(off, 0u);
}

// Damaged input ends cleanly.
TEST(Robustness, DamagedStreamsEndCleanly) {
    TempDir dir;
    std::mt19937 rng(11);
    const std::vector<uint8_t> good = ReadVector("l2-fl10.bit");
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

// Output sinks: the wave-device sink's priming and play-out, the WAV file, the channels.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "mpa_frame.h"
#include "mpa_player.h"
#include "mpa_sink.h"
#include "platform/winmm/waveout.h"
#include "player_test_util.h"

using namespace player_test;
using namespace platform::winmm;

namespace {

std::mutex g_tapped_lock;
// One copy of every buffer the tap receives, in arrival order.
std::vector<std::vector<char>> g_tapped;

// The format is ignored; the bytes are copied so later checks do not depend on the caller's
// buffer.
void Tap(const WAVEFORMATEX&, const char* data, uint32_t bytes) {
    std::lock_guard<std::mutex> guard(g_tapped_lock);
    g_tapped.emplace_back(data, data + bytes);
}

class WaveOutSinkTest : public testing::Test {
protected:
    void SetUp() override {
        // The instant backend with a tap lets the tests see written buffers without a real device;
        // TearDown restores the SDL backend and clears the tap.
        SetWaveOutBackend(WaveOutBackend::Instant);
        SetWaveOutTap(Tap);
        g_tapped.clear();
        header.layer = 2;
        header.version = 1;
        header.sampling_frequency = 0;
        header.mode = 0;
        args.header = &header;
        args.wave_out = &device;
    }
    void TearDown() override {
        SetWaveOutTap(nullptr);
        SetWaveOutBackend(WaveOutBackend::Sdl);
        args.header = nullptr;
        // Each test must leave no wave-out device open.
        EXPECT_EQ(OpenWaveOutDevices(), 0);
    }
    // One Layer II frame of stereo samples numbered from `first`.
    static void PutFrame(MpaSampleSink* sink, int first) {
        // 36 steps of 32 samples make the 1152 samples per channel of one Layer II frame.
        for (int step = 0; step < 36; ++step) {
            int16_t left[32], right[32];
            for (int i = 0; i < 32; ++i) {
                // Values continue from `first`, so frames given first = f * 1152 form one rising
                // sequence on the left and its negation on the right.
                left[i] = static_cast<int16_t>(first + step * 32 + i);
                right[i] = static_cast<int16_t>(-left[i]);
            }
            sink->PutSamples(0, left);
            sink->PutSamples(1, right);
        }
        sink->CommitFrame(1);
    }
    size_t Written() {
        std::lock_guard<std::mutex> guard(g_tapped_lock);
        return g_tapped.size();
    }

    MpaFrameHeader header;
    MpaPlayerArgs args;
    HWAVEOUT device = nullptr;
};

TEST_F(WaveOutSinkTest, PrimingAndPlayOut) {
    // A buffer holds 32 frames; nothing is written until two buffers are full, then each filled
    // buffer goes out, and deleting the sink flushes the rest: 63 frames give none during and two
    // after, while 100 frames give three during and a fourth, partly zero, at the end.
    struct {
        int frames;
        size_t during;  // buffers written while the frames are committed
        size_t total;   // after the sink has played out
    } cases[] = {{10, 0, 1}, {32, 0, 1}, {63, 0, 2}, {64, 2, 2}, {96, 3, 3}, {100, 3, 4}};
    for (auto& c : cases) {
        g_tapped.clear();
        auto* sink = new MpaWaveOutSink(2, &args);
        ASSERT_TRUE(sink->HasBuffers());
        // 32 frames of 1152 stereo 16-bit samples: 32 * 1152 * 4 = 147456 bytes.
        EXPECT_EQ(sink->buffer_bytes, 32 * 1152 * 4);
        for (int f = 0; f < c.frames; ++f) PutFrame(sink, f * 1152);
        EXPECT_EQ(Written(), c.during) << c.frames << " frames";
        delete sink;
        ASSERT_EQ(Written(), c.total) << c.frames << " frames";
        // Every sample in order, interleaved, then zeros after the last one.
        std::vector<int16_t> all;
        for (auto& b : g_tapped) {
            const auto* p = reinterpret_cast<const int16_t*>(b.data());
            all.insert(all.end(), p, p + b.size() / 2);
        }
        // Count of int16 values that carry samples, frames * 1152 times 2 channels: 10 frames fill
        // 23040 of the first buffer's 73728 values.
        const size_t used = static_cast<size_t>(c.frames) * 1152 * 2;
        for (size_t i = 0; i < all.size(); i += 2) {
            // Even positions hold the left channel, whose value at stereo index i / 2 equals that
            // index; past `used` both sides must be zero.
            const int16_t expect = i < used ? static_cast<int16_t>(i / 2) : 0;
            ASSERT_EQ(all[i], expect) << c.frames << " frames, sample " << i;
            ASSERT_EQ(all[i + 1], static_cast<int16_t>(-expect));
        }
    }
}

TEST_F(WaveOutSinkTest, StopCutsTheOutputOff) {
    auto* sink = new MpaWaveOutSink(2, &args);
    // 40 frames fill one buffer and leave 8 frames pending, still short of the two full buffers
    // needed before any write.
    for (int f = 0; f < 40; ++f) PutFrame(sink, 0);
    sink->RequestStop();
    delete sink;
    EXPECT_EQ(Written(), 0u);  // the held-back buffer is not played
    // The handle passed in through args.wave_out is null again afterwards.
    EXPECT_EQ(device, nullptr);
}

TEST_F(WaveOutSinkTest, FailedDeviceLeavesNoBuffers) {
    SetWaveOutBackend(WaveOutBackend::Sdl);
    header.sampling_frequency = 0;
    header.version = 1;
    header.layer = 1;
    // stderr is captured to compare the exact message the failed open prints.
    testing::internal::CaptureStderr();
    args.wave_out = nullptr;  // nowhere to open a device
    MpaWaveOutSink sink(1, &args);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nCould not open wave device.\n");
    // A sink whose device did not open has no buffers to fill.
    EXPECT_FALSE(sink.HasBuffers());
}

TEST_F(WaveOutSinkTest, OutputChannels) {
    // Mode 3 gives one channel on its own; in mode 0 any non-zero channel_choice narrows the
    // output to one channel, and choice 0 keeps two.
    struct {
        int mode, choice, channels;
    } cases[] = {{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {3, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}};
    for (auto& c : cases) {
        header.mode = c.mode;
        args.channel_choice = c.choice;
        EXPECT_EQ(MpaOutputChannels(&args), c.channels) << "mode " << c.mode << " choice " << c.choice;
    }
}

TEST_F(WaveOutSinkTest, BufferSizesByLayer) {
    // Each buffer holds 32 frames of one-channel 16-bit samples: 384 samples give 32 * 384 * 2 =
    // 24576, 1152 give 73728, and 576 give 36864.
    struct {
        int layer, version, bytes;
    } cases[] = {{1, 1, 24576}, {2, 1, 73728}, {3, 1, 73728}, {2, 0, 73728}, {3, 0, 36864}};
    for (auto& c : cases) {
        header.layer = c.layer;
        header.version = c.version;
        MpaWaveOutSink sink(1, &args);
        EXPECT_EQ(sink.buffer_bytes, c.bytes) << "layer " << c.layer << " version " << c.version;
    }
}

TEST(WaveFileSink, WritesARiffWaveFile) {
    TempDir dir;
    MpaFrameHeader header;
    header.layer = 2;
    header.version = 1;
    header.sampling_frequency = 0;
    MpaPlayerArgs args;
    args.header = &header;
    // snprintf bounds the copy by the size of the fixed output_file_name array.
    std::snprintf(args.output_file_name, sizeof(args.output_file_name), "%s", dir.File("out.wav").c_str());
    {
        MpaWaveFileSink sink(2, &args);
        ASSERT_FALSE(sink.failed);
        for (int f = 0; f < 3; ++f) {
            for (int i = 0; i < 1152; ++i) {
                sink.PutSample(0, static_cast<int16_t>(i));
                sink.PutSample(1, static_cast<int16_t>(-i));
            }
            sink.CommitFrame(1);
        }
        // Nothing is in place until the file is complete.
        EXPECT_FALSE(std::ifstream(dir.File("out.wav")).good());
    }
    args.header = nullptr;
    const std::vector<uint8_t> f = ReadFile(dir.File("out.wav"));
    auto u32 = [&](size_t at) { return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (uint32_t(f[at + 3]) << 24); };
    auto u16 = [&](size_t at) { return f[at] | (f[at + 1] << 8); };
    const uint32_t data_bytes = 3 * 1152 * 4;
    // The header is 46 bytes, 12 for RIFF and WAVE, 8 plus an 18-byte fmt chunk and 8 for the data
    // chunk header, followed by 13824 PCM bytes.
    ASSERT_EQ(f.size(), 12u + 8 + 18 + 8 + data_bytes);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), f.size() - 8);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    // This fmt chunk is 18 bytes, two more than the 16 that WaveBytes writes.
    EXPECT_EQ(u32(16), 18u);
    EXPECT_EQ(u16(20), 1);          // PCM
    EXPECT_EQ(u16(22), 2);          // channels
    // Version 1 with sampling_frequency 0 gives 44100 Hz.
    EXPECT_EQ(u32(24), 44100u);     // rate
    EXPECT_EQ(u32(28), 176400u);    // bytes per second
    EXPECT_EQ(u16(32), 4);          // block align
    EXPECT_EQ(u16(34), 16);         // bits
    EXPECT_EQ(std::string(f.begin() + 38, f.begin() + 42), "data");
    EXPECT_EQ(u32(42), data_bytes);
    // Each stereo frame takes 4 bytes from offset 46, so frame 5 holds left 5 and right -5.
    EXPECT_EQ(static_cast<int16_t>(u16(46 + 4 * 5)), 5);
    EXPECT_EQ(static_cast<int16_t>(u16(46 + 4 * 5 + 2)), -5);
}

TEST(WaveFileSink, UnwritableFileFailsWithoutEndingTheProcess) {
    MpaFrameHeader header;
    header.layer = 2;
    MpaPlayerArgs args;
    args.header = &header;
    // The directory does not exist, so opening the file must fail.
    std::snprintf(args.output_file_name, sizeof(args.output_file_name), "/nonexistent-dir/out.wav");
    MpaWaveFileSink sink(1, &args);
    // The failure is reported through `failed` while the test process keeps running.
    EXPECT_TRUE(sink.failed);
    args.header = nullptr;
}

}  // namespace

// Whole Layer III streams through mpaplay: the conformance streams, joint-stereo
// files made with lame against mpg123, and the channel choices.
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mpa_frame.h"
#include "test_data.h"

namespace {

std::string Vector(const std::string& name) { return test_data::Path("mpeg-audio/" + name); }

// Standard output of a shell command as 16-bit samples.
std::vector<int16_t> Capture(const std::string& command) {
    std::vector<int16_t> out;
    // If popen fails, the result is empty. fread counts whole int16 values, so an odd trailing
    // byte is dropped and the bytes are taken in native order.
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    int16_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, sizeof buf[0], 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
    ::pclose(p);
    return out;
}

std::vector<int16_t> Mpaplay(const std::string& options, const std::string& file) {
    // The samples come from mpaplay's standard output, and its error output is thrown away.
    return Capture(std::string(QUILLO_BIN_DIR) + "/mpaplay -s " + options + " '" + file + "' 2>/dev/null");
}

std::vector<int16_t> ReadPcm(const std::string& name) {
    const std::vector<uint8_t> bytes = test_data::Read("mpeg-audio/" + name);
    // An odd last byte is dropped, and the bytes are copied in native byte order.
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Largest difference over the samples both have.
int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    int worst = 0;
    // The subtraction is done in int, so even −32768 minus 32767 cannot overflow.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// command -v exits with 0 only when the tool is found on the path.
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Frames of a stream whose header says middle/side stereo.
int MiddleSideFrames(const std::string& path) {
    MpaBitstream stream(path.c_str());
    MpaFrameHeader header;
    int count = 0;
    // Only headers are read, until Read fails. A frame counts when mode 1 has bit 2 of
    // mode_extension set.
    while (header.Read(&stream, nullptr))
        if (header.mode == 1 && (header.mode_extension & 2)) ++count;
    return count;
}

}  // namespace

TEST(Layer3Streams, ConformanceStreamsWithinOneOfTheirReferences) {
    for (const char* name : {"l3-compl", "l3-si", "l3-hecommon", "l3-he_44khz", "M2L3_compl24", "M2L3_bitrate_22_all"}) {
        SCOPED_TRACE(name);
        const std::vector<int16_t> ours = Mpaplay("", Vector(std::string(name) + ".bit"));
        const std::vector<int16_t> ref = ReadPcm(std::string(name) + ".pcm");
        ASSERT_FALSE(ref.empty());
        // Some references stop one frame early; none is shorter than that.
        ASSERT_GE(ours.size() + 2304, ref.size());
        ASSERT_GE(ref.size() + 2304, ours.size());
        EXPECT_LE(MaxDifference(ours, ref), 1);
    }
}

TEST(Layer3Streams, ChannelChoices) {
    const std::string file = Vector("l3-hecommon.bit");
    // -l, -r and -d each give one channel, half the interleaved length. The left and right outputs
    // must equal the even and odd samples of the stereo output.
    const std::vector<int16_t> both = Mpaplay("", file);
    const std::vector<int16_t> left = Mpaplay("-l", file);
    const std::vector<int16_t> right = Mpaplay("-r", file);
    const std::vector<int16_t> mixed = Mpaplay("-d", file);
    ASSERT_GT(both.size(), 60000u);
    ASSERT_EQ(left.size() * 2, both.size());
    ASSERT_EQ(right.size() * 2, both.size());
    ASSERT_EQ(mixed.size() * 2, both.size());
    int worst_mix = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], both[2 * i]) << i;
        ASSERT_EQ(right[i], both[2 * i + 1]) << i;
        const double average = (both[2 * i] + both[2 * i + 1]) / 2.0;
        // Adding 0.5 rounds the difference from the average. The mix may differ from it by one
        // step of rounding.
        worst_mix = std::max(worst_mix, static_cast<int>(std::abs(mixed[i] - average) + 0.5));
    }
    EXPECT_LE(worst_mix, 1);
    // The two channels really differ, so the choices are told apart.
    EXPECT_GT(MaxDifference(left, right), 1000);
}

TEST(Layer3Streams, MiddleSideFilesMadeWithLameMatchMpg123) {
    for (const char* tool : {"sox", "lame", "mpg123"})
        if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillo-layer3-XXXXXX").string();
    // mkdtemp replaces the Xs in tmpl with a unique name and creates that directory.
    const std::string dir = ::mkdtemp(tmpl.data());
    // Plucked chords (attacks give short blocks) with a little noise; the two
    // channels are mostly the same signal, which lame codes as middle/side.
    const std::string make =
        "cd " + dir +
        " && sox -n -r 44100 -c 1 m.wav synth 0.3 pluck C3 pluck G3 pluck E4 remix 1,2,3 repeat 9"
        " && sox -n -r 44100 -c 1 n.wav synth 3 pinknoise vol 0.05"
        " && sox -M m.wav n.wav pair.wav && sox pair.wav s.wav remix 1v0.9,2v0.3 1v0.6,2v-0.3"
        " && lame --quiet -t -m j -b 128 s.wav mpeg1.mp3"
        " && lame --quiet -t -m j --resample 22.05 -b 64 s.wav lsf.mp3";
    ASSERT_EQ(std::system(make.c_str()), 0);
    for (const char* name : {"mpeg1.mp3", "lsf.mp3"}) {
        SCOPED_TRACE(name);
        const std::string file = dir + "/" + name;
        // More than five middle/side frames show that lame really chose middle/side, so the test
        // covers it.
        EXPECT_GT(MiddleSideFrames(file), 5);
        const std::vector<int16_t> ours = Mpaplay("", file);
        // --no-gapless keeps mpg123 from trimming samples, so the two lengths must match exactly.
        const std::vector<int16_t> ref = Capture("mpg123 -q --no-gapless -s '" + file + "'");
        ASSERT_GT(ref.size(), 100000u);
        EXPECT_EQ(ours.size(), ref.size());
        EXPECT_LE(MaxDifference(ours, ref), 1);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Frame header, header search, bitstream reader and CRC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "mpa_frame.h"
#include "mpa_layer12.h"
#include "player_test_util.h"

using namespace player_test;

namespace {

uint32_t HeaderWord(int version, int layer, int protection, int bitrate, int rate, int padding, int mode,
                    int mode_ext) {
    return 0xFFE00000u | (static_cast<uint32_t>(version) << 19) | (static_cast<uint32_t>(4 - layer) << 17) |
           (static_cast<uint32_t>(protection) << 16) | (static_cast<uint32_t>(bitrate) << 12) |
           (static_cast<uint32_t>(rate) << 10) | (static_cast<uint32_t>(padding) << 9) |
           (static_cast<uint32_t>(mode) << 6) | (static_cast<uint32_t>(mode_ext) << 4);
}

struct HeaderCase {
    friend void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }
    const char* what;
    int version, layer, bitrate, rate, padding, mode, mode_ext;
    int frame_size, main_data_bytes, subband_count, intensity_bound;
};

class HeaderFields : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderFields, SizesAndDerivedValues) {
    const HeaderCase& c = GetParam();
    MpaFrameHeader h;
    h.version = c.version;
    h.sampling_frequency = c.rate;
    h.Parse(HeaderWord(c.version, c.layer, 1, c.bitrate, c.rate, c.padding, c.mode, c.mode_ext));
    h.ComputeFrameSize();
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.frame_size, c.frame_size);
    EXPECT_EQ(h.main_data_bytes, c.main_data_bytes);
    EXPECT_EQ(h.subband_count, c.subband_count);
    EXPECT_EQ(h.intensity_bound, c.intensity_bound);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderFields,
    testing::Values(HeaderCase{"L2 44.1k 192k stereo", 1, 2, 10, 0, 0, 0, 0, 622, 0, 30, 0},
                    HeaderCase{"L2 44.1k 192k stereo padded", 1, 2, 10, 0, 1, 0, 0, 623, 0, 30, 0},
                    HeaderCase{"L1 32k 384k", 1, 1, 12, 2, 0, 0, 0, 572, 0, 32, 0},
                    HeaderCase{"L1 44.1k 384k padded", 1, 1, 12, 0, 1, 0, 0, 416, 0, 32, 0},
                    HeaderCase{"L3 44.1k 128k stereo", 1, 3, 9, 0, 0, 0, 0, 413, 381, 27, 0},
                    HeaderCase{"L3 24k 64k mono (half frame)", 0, 3, 8, 1, 0, 3, 0, 188, 179, 30, 0},
                    HeaderCase{"L2 24k 64k stereo (full frame)", 0, 2, 8, 1, 0, 0, 0, 380, 0, 30, 0},
                    HeaderCase{"L2 48k 64k stereo: low-rate tables", 1, 2, 4, 1, 0, 0, 0, 188, 0, 8, 0},
                    HeaderCase{"L2 32k 96k stereo: low-rate tables", 1, 2, 6, 2, 0, 0, 0, 428, 0, 12, 0},
                    HeaderCase{"L2 48k 192k stereo", 1, 2, 10, 1, 0, 0, 0, 572, 0, 27, 0},
                    HeaderCase{"L2 44.1k 56k mono", 1, 2, 3, 0, 0, 3, 0, 178, 0, 27, 0},
                    HeaderCase{"L2 joint stereo bound 16", 1, 2, 10, 0, 0, 1, 3, 622, 0, 30, 16},
                    HeaderCase{"L2 joint stereo bound lowered", 1, 2, 4, 1, 0, 1, 3, 188, 0, 8, 8}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return "case" + std::to_string(info.index); });

TEST(Bitstream, GetBitsAcrossWords) {
    testing::internal::CaptureStderr();
    MpaBitstream stream(nullptr);  // not opened: only the bit reader is used
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error opening file: -\n");
    LoadBody(stream, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    EXPECT_EQ(stream.GetBits(0), 0u);
    EXPECT_EQ(stream.GetBits(8), 0x12u);
    EXPECT_EQ(stream.GetBits(16), 0x3456u);
    EXPECT_EQ(stream.GetBits(16), 0x789Au);  // last 8 bits of one word, first 8 of the next
    EXPECT_EQ(stream.GetBits(8), 0xBCu);
    EXPECT_EQ(stream.GetBits(8), 0xDEu);
    EXPECT_EQ(stream.GetBits(8), 0xF0u);
    EXPECT_EQ(stream.word_index, 2);
    EXPECT_EQ(stream.bit_offset, 0u);
}

TEST(Bitstream, ReadsNothingPastTheBody) {
    TempDir dir;
    WriteFile(dir.File("f"), std::vector<uint8_t>(16, 0xFF));
    MpaBitstream stream(dir.File("f").c_str());
    for (auto& w : stream.buffer) w = 0xFFFFFFFFu;  // an earlier frame's bytes
    ASSERT_TRUE(stream.ReadFrame(3));
    EXPECT_EQ(stream.GetBits(16), 0xFFFFu);
    EXPECT_EQ(stream.GetBits(16), 0xFF00u);  // the fourth byte is not the body's
    EXPECT_EQ(stream.GetBits(16), 0u);
    // Even a reader driven to the end of the buffer reads zeros and stays inside it.
    stream.word_index = MpaBitstream::kBufferWords - 1;
    stream.bit_offset = 24;
    EXPECT_EQ(stream.GetBits(16), 0u);
    EXPECT_EQ(stream.GetBits(16), 0u);
    EXPECT_EQ(stream.word_index, MpaBitstream::kBufferWords);
    // A body longer than the rest of the file is a failed read.
    EXPECT_FALSE(stream.ReadFrame(20));
    EXPECT_FALSE(stream.ReadFrame(MpaBitstream::kBufferWords * 4 + 1));
}

TEST(Crc, ProtectedLayerOneFrameChecksOut) {
    MpaBitstream stream(VectorPath("l1-fl1.bit").c_str());
    MpaFrameHeader header;
    MpaFrameCrc* crc = nullptr;
    ASSERT_TRUE(header.Read(&stream, &crc));
    ASSERT_EQ(header.protection_bit, 0);
    ASSERT_NE(crc, nullptr);
    for (int sb = 0; sb < header.subband_count; ++sb) {
        MpaL1StereoBand band(static_cast<uint32_t>(sb));
        band.ReadBitAllocation(&stream, &header, crc);
    }
    EXPECT_EQ(crc->reg, header.checksum);
}

TEST(Crc, KnownCheckValue) {
    MpaFrameCrc crc;
    for (char ch : std::string("123456789")) crc.AddBits(static_cast<uint8_t>(ch), 8);
    EXPECT_EQ(crc.reg, 0xAEE7);  // x^16 + x^15 + x^2 + 1 from 0xFFFF, unreflected
}

std::vector<int16_t> Head(std::vector<int16_t> pcm, size_t n) {
    pcm.resize(std::min(n, pcm.size()));
    return pcm;
}

// Whole streams put together from the conformance files.
class StreamShapes : public testing::Test {
protected:
    static std::vector<uint8_t> Frames(const std::string& name, size_t frame_bytes, size_t first, size_t count) {
        auto all = ReadVector(name, (first + count) * frame_bytes);
        return std::vector<uint8_t>(all.begin() + static_cast<long>(first * frame_bytes),
                                    all.begin() + static_cast<long>((first + count) * frame_bytes));
    }
    static void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }
    Decoded DecodeBytes(const std::vector<uint8_t>& bytes) {
        WriteFile(dir.File("s.mp2"), bytes);
        return Decode(dir.File("s.mp2"));
    }
    TempDir dir;
};

// l2-fl10: 32 kHz stereo, 864-byte frames; l2-fl13: 32 kHz mono, 144; l1-fl1: 32 kHz stereo, 576.
TEST_F(StreamShapes, JunkBeforeTheFirstFrameIsSkipped) {
    std::vector<uint8_t> bytes = {0x00, 0x12, 0xFF, 0x00, 0xFF, 0xE1, 0xFF, 0xF9, 0x12, 0x34};  // 0xFFF9: reserved layer
    Append(bytes, Frames("l2-fl13.bit", 144, 0, 5));
    const Decoded d = DecodeBytes(bytes);
    ASSERT_TRUE(d.parsed);
    EXPECT_EQ(d.frames, 5);
    EXPECT_EQ(d.pcm.size(), 5u * 1152);
}

// Headers no frame may carry, and a free-format header that no free-format header follows.
TEST_F(StreamShapes, IllegalCandidatesAreJunk) {
    std::vector<uint8_t> bytes = {
        0xFF, 0xFD, 0x1C, 0xC0,  // sample-rate index 3
        0xFF, 0xFD, 0xF8, 0xC0,  // bit-rate index 15
        0xFF, 0xFD, 0x18, 0xC2,  // reserved emphasis
        0xFF, 0xFD, 0x08, 0xC0,  // free format, followed by no free-format header
    };
    Append(bytes, Frames("l2-fl13.bit", 144, 0, 3));
    testing::internal::CaptureStderr();
    const Decoded d = DecodeBytes(bytes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(d.parsed);
    EXPECT_EQ(d.frames, 3);
    EXPECT_EQ(d.pcm, Head(Decode(VectorPath("l2-fl13.bit")).pcm, 3 * 1152));
}

// Bytes from a fixed pseudo-random sequence.
std::vector<uint8_t> NoiseBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

// A header of a 44.1 kHz stereo Layer III frame at 128 kbit/s, with no frame behind it.
const std::vector<uint8_t> kFalseHeader = {0xFF, 0xFB, 0x90, 0x64};

// A loud 16-bit WAV whose samples hold sync patterns, as sounds often do.
std::vector<uint8_t> NoisyWave() {
    std::vector<uint8_t> pcm = NoiseBytes(8000, 7);
    for (size_t at = 100; at + 4 <= pcm.size(); at += 1000)
        std::copy(kFalseHeader.begin(), kFalseHeader.end(), pcm.begin() + static_cast<long>(at));
    return WaveBytes(1, 2, 22050, pcm);
}

// A quiet tone whose period is a whole number of samples: every period holds the same
// free-format Layer I header (a sample -1 then 0) at a steady distance.
std::vector<uint8_t> QuietTone() {
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 20000; ++i) {
        const auto v = static_cast<int16_t>(std::lround(1.4 * std::sin(2 * M_PI * i / 50)));
        pcm.push_back(static_cast<uint8_t>(v));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return WaveBytes(1, 1, 22050, pcm);
}

// Random bytes holding a header whose frame is followed by one more such header, and then by
// none: large random files hold such pairs, which once played as noise.
std::vector<uint8_t> NoiseWithHeaderPair() {
    std::vector<uint8_t> bytes = NoiseBytes(8192, 11);
    const size_t frame = 417;  // kFalseHeader's frame: 144 * 128000 / 44100 bytes
    for (size_t at : {size_t{1000}, 1000 + frame})
        std::copy(kFalseHeader.begin(), kFalseHeader.end(), bytes.begin() + static_cast<long>(at));
    bytes[1000 + 2 * frame] = 0;
    return bytes;
}

// Random bytes whose last 417 bytes are a Layer II frame by their header, as random files end
// in about once in five thousand.
std::vector<uint8_t> NoiseEndingInAFrame() {
    std::vector<uint8_t> bytes = NoiseBytes(8192, 17);
    const uint8_t header[] = {0xFF, 0xFD, 0x80, 0x00};  // 44.1 kHz, 128 kbit/s, stereo
    std::copy(std::begin(header), std::end(header), bytes.end() - 417);
    return bytes;
}

struct NotAudioCase {
    friend void PrintTo(const NotAudioCase& c, std::ostream* os) { *os << c.what; }
    const char* what;
    std::vector<uint8_t> bytes;
};

class NotMpegAudio : public testing::TestWithParam<NotAudioCase> {};

TEST_P(NotMpegAudio, PlaysNothing) {
    TempDir dir;
    WriteFile(dir.File("s.mp3"), GetParam().bytes);
    testing::internal::CaptureStderr();
    const Decoded d = Decode(dir.File("s.mp3"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nError : no header found!\n");
    EXPECT_FALSE(d.parsed);
    EXPECT_TRUE(d.pcm.empty());
}

std::vector<uint8_t> TextBytes() {
    const std::string text = "Quillomorph : règles du jeu.\nDéplacez les pièces pour former le mot.\n";
    std::string all;
    while (all.size() < 4000) all += text;
    return std::vector<uint8_t>(all.begin(), all.end());
}

// A header at the start of random bytes, alone or with one more behind its frame: the start of
// the data lets a frame be followed by less than two more, but not by nothing like a stream.
std::vector<uint8_t> NoiseAfterHeaders(int headers) {
    std::vector<uint8_t> bytes = NoiseBytes(200 * 1024, 13);
    for (int k = 0; k < headers; ++k)
        std::copy(kFalseHeader.begin(), kFalseHeader.end(), bytes.begin() + 417 * k);
    return bytes;
}

std::vector<uint8_t> Utf16Text() {
    std::vector<uint8_t> bytes = {0xFF, 0xFE};  // its byte order mark reads as a 12-bit sync
    for (uint8_t c : TextBytes()) {
        bytes.push_back(c);
        bytes.push_back(0);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Table, NotMpegAudio,
                         testing::Values(NotAudioCase{"wav file", NoisyWave()},
                                         NotAudioCase{"quiet tone wav file", QuietTone()},
                                         NotAudioCase{"random bytes", NoiseBytes(200 * 1024, 1)},
                                         NotAudioCase{"random bytes with a pair of headers", NoiseWithHeaderPair()},
                                         NotAudioCase{"random bytes behind a header", NoiseAfterHeaders(1)},
                                         NotAudioCase{"random bytes behind a pair of headers", NoiseAfterHeaders(2)},
                                         NotAudioCase{"random bytes ending in a frame", NoiseEndingInAFrame()},
                                         NotAudioCase{"text file", TextBytes()},
                                         NotAudioCase{"UTF16 text file", Utf16Text()},
                                         NotAudioCase{"empty file", {}},
                                         NotAudioCase{"zero bytes", std::vector<uint8_t>(65536, 0)}),
                         [](const testing::TestParamInfo<NotAudioCase>& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// An ID3v2 tag whose body holds a sync pattern, as pictures do.
std::vector<uint8_t> Id3Tag() {
    std::vector<uint8_t> body = NoiseBytes(700, 3);
    std::copy(kFalseHeader.begin(), kFalseHeader.end(), body.begin() + 20);
    const auto n = static_cast<uint32_t>(body.size());
    const uint8_t header[] = {'I', 'D', '3', 3, 0, 0, static_cast<uint8_t>((n >> 21) & 0x7F),
                              static_cast<uint8_t>((n >> 14) & 0x7F), static_cast<uint8_t>((n >> 7) & 0x7F),
                              static_cast<uint8_t>(n & 0x7F)};
    std::vector<uint8_t> tag(sizeof header + body.size());
    std::copy(std::begin(header), std::end(header), tag.begin());
    std::copy(body.begin(), body.end(), tag.begin() + sizeof header);
    return tag;
}

std::vector<uint8_t> Junk() {
    std::vector<uint8_t> junk = NoiseBytes(1024, 5);
    for (size_t at = 3; at + 4 <= junk.size(); at += 250) {
        std::copy(kFalseHeader.begin(), kFalseHeader.end(), junk.begin() + static_cast<long>(at));
        junk[at + 5] = 0xFF;  // and a bare 12-bit sync
        junk[at + 6] = 0xF3;
    }
    return junk;
}

TEST_F(StreamShapes, PlaysFromTheFirstFrameBehindJunkOrATag) {
    const std::vector<uint8_t> stream = Frames("l2-fl10.bit", 864, 0, 5);
    const Decoded plain = DecodeBytes(stream);
    ASSERT_EQ(plain.frames, 5);
    for (const auto& front : {Junk(), Id3Tag()}) {
        std::vector<uint8_t> bytes = front;
        Append(bytes, stream);
        const Decoded d = DecodeBytes(bytes);
        EXPECT_EQ(d.channels, 2);
        EXPECT_EQ(d.frames, 5);
        EXPECT_EQ(d.pcm, plain.pcm);
    }
}

TEST_F(StreamShapes, SingleFramePlays) {
    const Decoded whole = Decode(VectorPath("l3-compl.bit"));
    // l3-compl's first frame: 48 kHz mono at 64 kbit/s, 192 bytes; trailing bytes too few for a header.
    for (size_t tail : {0, 3}) {
        std::vector<uint8_t> bytes = Frames("l3-compl.bit", 192, 0, 1);
        bytes.resize(bytes.size() + tail, 0xFF);
        const Decoded d = DecodeBytes(bytes);
        EXPECT_EQ(d.frames, 1) << tail;
        EXPECT_EQ(d.pcm, Head(whole.pcm, 1152)) << tail;
    }
}

// A stream too short for the frames that confirm its first header, before an ID3v1 tag.
TEST_F(StreamShapes, ShortStreamBeforeAnId3v1TagPlays) {
    const Decoded whole = Decode(VectorPath("l2-fl13.bit"));
    std::vector<uint8_t> tag(128, ' ');
    std::copy_n("TAGTitre", 8, tag.begin());
    for (size_t count : {1, 2}) {
        std::vector<uint8_t> bytes = Frames("l2-fl13.bit", 144, 0, count);
        Append(bytes, tag);
        const Decoded d = DecodeBytes(bytes);
        EXPECT_EQ(d.frames, static_cast<int>(count));
        EXPECT_EQ(d.pcm, Head(whole.pcm, count * 1152)) << count;
    }
}

// Free format: the frame length is the distance to the next free-format header.
TEST_F(StreamShapes, FreeFormatStreamPlaysAsItsFixedRateTwin) {
    for (const char* name : {"l1-fl4.bit", "l3-hecommon.bit"}) {
        std::vector<uint8_t> bytes = ReadVector(name);
        MpaFrameHeader h;
        for (size_t at = 0; at + 4 <= bytes.size();) {
            const uint32_t word = (static_cast<uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) |
                                  (bytes[at + 2] << 8) | bytes[at + 3];
            h.version = (word >> 19) & 1;
            h.sampling_frequency = (word >> 10) & 3;
            h.Parse(word);
            h.ComputeFrameSize();
            bytes[at + 2] &= 0x0F;  // bit-rate index 0
            at += static_cast<size_t>(h.frame_size) + 4;
        }
        const Decoded d = DecodeBytes(bytes);
        const Decoded twin = Decode(VectorPath(name));
        EXPECT_GT(d.frames, 10) << name;
        EXPECT_EQ(d.frames, twin.frames) << name;
        EXPECT_EQ(d.pcm, twin.pcm) << name;
    }
}

TEST_F(StreamShapes, SingleChannelFrameInsideStereoIsPassedOver) {
    std::vector<uint8_t> bytes = Frames("l2-fl10.bit", 864, 0, 3);
    Append(bytes, Frames("l2-fl13.bit", 144, 0, 1));
    Append(bytes, Frames("l2-fl10.bit", 864, 3, 3));
    const Decoded d = DecodeBytes(bytes);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.frames, 6);
}

TEST_F(StreamShapes, LayerChangeIsFollowedFrameByFrame) {
    std::vector<uint8_t> bytes = Frames("l1-fl1.bit", 576, 0, 4);
    Append(bytes, Frames("l2-fl10.bit", 864, 0, 2));
    Append(bytes, Frames("l1-fl1.bit", 576, 4, 1));
    const Decoded d = DecodeBytes(bytes);
    EXPECT_EQ(d.frames, 7);
    EXPECT_EQ(d.pcm.size(), 2u * (5 * 384 + 2 * 1152));
}

TEST_F(StreamShapes, TruncatedLastFrameEndsTheStream) {
    std::vector<uint8_t> bytes = Frames("l2-fl10.bit", 864, 0, 4);
    bytes.erase(bytes.end() - 100, bytes.end());
    const Decoded d = DecodeBytes(bytes);
    EXPECT_EQ(d.frames, 3);
}

TEST_F(StreamShapes, CorruptedProtectedFrameIsDropped) {
    std::vector<uint8_t> bytes = Frames("l2-fl10.bit", 864, 0, 4);
    bytes[864 + 6] ^= 0x40;  // an allocation bit of the second frame
    const Decoded d = DecodeBytes(bytes);
    EXPECT_EQ(d.frames, 3);
}

// Streams from the encoders, and the 44.1 kHz Layer I conformance stream, with tags, padding,
// junk or damage around their frames.
using FrameList = std::vector<std::vector<uint8_t>>;

FrameList SplitFrames(const std::vector<uint8_t>& bytes) {
    FrameList frames;
    for (size_t at = 0; at + 4 <= bytes.size();) {
        const uint32_t word = (static_cast<uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) |
                              (bytes[at + 2] << 8) | bytes[at + 3];
        MpaFrameHeader h;
        h.version = (word >> 19) & 1;
        h.sampling_frequency = (word >> 10) & 3;
        h.Parse(word);
        h.ComputeFrameSize();
        const size_t end = std::min(bytes.size(), at + static_cast<size_t>(h.frame_size) + 4);
        frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(end));
        at = end;
    }
    return frames;
}

// Frames [from, to) with `between` put in front of frame `at`.
std::vector<uint8_t> Join(const FrameList& frames, size_t from, size_t to, size_t at = 0,
                          const std::vector<uint8_t>& between = {}) {
    std::vector<uint8_t> bytes;
    for (size_t k = from; k < to && k < frames.size(); ++k) {
        if (k == at) bytes.insert(bytes.end(), between.begin(), between.end());
        bytes.insert(bytes.end(), frames[k].begin(), frames[k].end());
    }
    return bytes;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// An APEv2 tag of one item; with a header, or only its footer as most writers leave it.
std::vector<uint8_t> ApeTag(bool with_header) {
    const std::vector<uint8_t> item = Le32(5) + Le32(0) + Text(std::string("Title\0Titre", 11));
    const auto block = [&](uint32_t flags) {
        return Text("APETAGEX") + Le32(2000) + Le32(static_cast<uint32_t>(item.size()) + 32) + Le32(1) + Le32(flags) +
               std::vector<uint8_t>(8, 0);
    };
    const uint32_t has_header = with_header ? 0x80000000u : 0;
    return (with_header ? block(has_header | 0x20000000u) : std::vector<uint8_t>{}) + item + block(has_header);
}

std::vector<uint8_t> Id3v1Tag() {
    std::vector<uint8_t> tag = Text("TAGTitre");
    tag.resize(128, 0);
    return tag;
}

std::vector<uint8_t> Lyrics3Tag() {
    const std::string fields = "IND0000210LYR00005salut";
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", 11 + fields.size());
    return Text("LYRICSBEGIN" + fields + size + "LYRICS200");
}

struct EncodedStream {
    const char* file;
    int frames;
    int layer;
};
const EncodedStream kEncodedStreams[] = {
    {"mpeg-audio/l1-fl2.bit", 49, 1}, {"encoders/l2-44k.mp2", 12, 2}, {"encoders/l2-24k.mp2", 7, 2},
    {"encoders/l3-44k.mp3", 13, 3},   {"encoders/l3-22k.mp3", 14, 3},
};

struct AroundCase {
    friend void PrintTo(const AroundCase& c, std::ostream* os) { *os << c.what; }
    const char* what;
    std::function<std::vector<uint8_t>(const FrameList&)> make;
    // Frames that play, from the stream's frame count and layer.
    std::function<int(int, int)> plays;
    // Frames that mpg123 1.31 --no-gapless played of the same files, where measured.
    std::function<int(int, int)> mpg123 = nullptr;
};

class AroundFrames : public testing::TestWithParam<AroundCase> {};

// The counts are at least what mpg123 --no-gapless plays of the same files, but for the frame
// after a damaged Layer III frame, which mpg123 decodes from a partial bit reservoir. A stream
// whose frames all play sounds as it does alone, sample for sample.
TEST_P(AroundFrames, PlayTheStreamsFrames) {
    TempDir dir;
    for (const EncodedStream& source : kEncodedStreams) {
        SCOPED_TRACE(source.file);
        const FrameList frames = SplitFrames(test_data::Read(source.file));
        ASSERT_EQ(static_cast<int>(frames.size()), source.frames);
        const std::string path = dir.File("s.mp3");
        WriteFile(path, GetParam().make(frames));
        const Decoded d = Decode(path);
        const int plays = GetParam().plays(source.frames, source.layer);
        EXPECT_EQ(d.frames, plays);
        if (GetParam().mpg123) {
            EXPECT_GE(d.frames, GetParam().mpg123(source.frames, source.layer));
        }
        if (plays == source.frames) {
            WriteFile(path, Join(frames, 0, frames.size()));
            EXPECT_EQ(d.pcm, Decode(path).pcm);
        }
    }
}

const auto kTwo = [](int, int) { return 2; };
const auto kAll = [](int n, int) { return n; };
const auto kAllButOne = [](int n, int) { return n - 1; };

// Bytes from a fixed pseudo-random sequence, none of them 0xFF.
std::vector<uint8_t> NoSyncBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes = NoiseBytes(n, seed);
    std::replace(bytes.begin(), bytes.end(), uint8_t{0xFF}, uint8_t{0x7F});
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AroundFrames,
    testing::Values(
        AroundCase{"two frames, APE tag", [](const FrameList& f) { return Join(f, 0, 2) + ApeTag(true); }, kTwo},
        AroundCase{"two frames, APE tag without header, ID3v1",
                   [](const FrameList& f) { return Join(f, 0, 2) + ApeTag(false) + Id3v1Tag(); }, kTwo},
        AroundCase{"two frames, Lyrics3, ID3v1",
                   [](const FrameList& f) { return Join(f, 0, 2) + Lyrics3Tag() + Id3v1Tag(); }, kTwo},
        AroundCase{"two frames, zero padding",
                   [](const FrameList& f) { return Join(f, 0, 2) + std::vector<uint8_t>(100, 0); }, kTwo},
        AroundCase{"two frames, junk to the end", [](const FrameList& f) { return Join(f, 0, 2) + NoiseBytes(1000, 21); },
                   kTwo},
        AroundCase{"two frames, the second cut",
                   [](const FrameList& f) {
                       return Join(f, 0, 1) + std::vector<uint8_t>(f[1].begin(), f[1].begin() + 100);
                   },
                   [](int, int) { return 1; }},
        AroundCase{"a junk byte after frame 2", [](const FrameList& f) { return Join(f, 0, f.size(), 2, {0x55}); },
                   kAll},
        AroundCase{"4 random bytes after frame 2",
                   [](const FrameList& f) { return Join(f, 0, f.size(), 2, NoiseBytes(4, 22)); }, kAll},
        AroundCase{"100 random bytes after frame 2",
                   [](const FrameList& f) { return Join(f, 0, f.size(), 2, NoiseBytes(100, 23)); }, kAll},
        AroundCase{"1000 random bytes after frame 2",
                   [](const FrameList& f) { return Join(f, 0, f.size(), 2, NoiseBytes(1000, 24)); }, kAll},
        AroundCase{"417 zero bytes after frame 2",
                   [](const FrameList& f) { return Join(f, 0, f.size(), 2, std::vector<uint8_t>(417, 0)); }, kAll},
        AroundCase{"a junk byte after frame 1", [](const FrameList& f) { return Join(f, 0, f.size(), 1, {0x55}); },
                   kAll},
        AroundCase{"ID3v2 tag, a junk byte after frame 1",
                   [](const FrameList& f) { return Id3Tag() + Join(f, 0, f.size(), 1, {0x55}); }, kAll},
        // The damaged frame is lost; in Layer III so is the next, whose main data began in it.
        AroundCase{"damaged sync in frame 3",
                   [](const FrameList& f) {
                       FrameList damaged = f;
                       damaged[2][1] ^= 0x10;
                       return Join(damaged, 0, f.size());
                   },
                   [](int n, int layer) { return layer == 3 ? n - 2 : n - 1; }},
        // A false header in front: its frame would end inside the stream's first frame.
        AroundCase{"a false header and 100 bytes before the stream",
                   [](const FrameList& f) { return kFalseHeader + NoSyncBytes(100, 26) + Join(f, 0, f.size()); }, kAll,
                   kAll},
        AroundCase{"5000 random bytes after frame 1",
                   [](const FrameList& f) { return Join(f, 0, f.size(), 1, NoiseBytes(5000, 27)); }, kAll, kAllButOne},
        AroundCase{"5000 zero bytes after frame 1",
                   [](const FrameList& f) { return Join(f, 0, f.size(), 1, std::vector<uint8_t>(5000, 0)); }, kAll,
                   kAllButOne},
        // Junk that holds the stream's own first header, with no frame behind it.
        AroundCase{"1000 random bytes holding the first header after frame 2",
                   [](const FrameList& f) {
                       std::vector<uint8_t> junk = NoiseBytes(1000, 28);
                       std::copy_n(f[0].begin(), 4, junk.begin() + 10);
                       return Join(f, 0, f.size(), 2, junk);
                   },
                   kAll}),
    [](const testing::TestParamInfo<AroundCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace

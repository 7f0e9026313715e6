// Layer I and Layer II band objects: allocations, scale factors, grouping, channel choice.
#include <gtest/gtest.h>

#include <vector>

#include "mpa_layer12.h"
#include "mpa_synthesis.h"
#include "player_test_util.h"

using namespace player_test;

namespace {

class Bands : public testing::Test {
protected:
    Bands() : stream(nullptr), f1(0, 32768.0f), f2(1, 32768.0f) {
        // MPEG-1, 44.1 kHz, 192 kbit/s: the 30-subband allocation tables.
        header.version = 1;
        header.sampling_frequency = 0;
        header.layer = 2;
        header.bitrate_index = 10;
        header.mode = 0;
    }
    void Load(BitWriter& w) {
        w.Put(0, 32);  // padding so that over-reads show as zeros
        LoadBody(stream, w.bytes);
    }
    int BitsRead() const { return stream.word_index * 32 + static_cast<int>(stream.bit_offset); }

    MpaBitstream stream;
    MpaFrameHeader header;
    MpaPolyphaseSynthesis f1, f2;
};

TEST_F(Bands, GroupedCodewordsOfThreeLevels) {
    header.mode = 3;
    for (uint32_t codeword : {26u, 0u}) {
        BitWriter w;
        w.Put(1, 4);         // allocation 1 in subband 3: 3 levels
        w.Put(2, 2);         // scfsi 2: one scale factor
        w.Put(3, 6);         // index 3: 1.0
        w.Put(codeword, 5);  // one codeword, three samples
        Load(w);
        MpaL2MonoBand band(3);
        band.ReadBitAllocation(&stream, &header, nullptr);
        band.ReadScfsi(&stream, nullptr);
        band.ReadScaleFactors(&stream, &header);
        band.ReadSamples(&stream);
        EXPECT_EQ(BitsRead(), 4 + 2 + 6 + 5);
        const float expected = codeword == 26 ? 2.0f / 3.0f : -2.0f / 3.0f;
        for (int k = 0; k < 3; ++k) {
            f1.samples[3] = 0.0f;
            EXPECT_EQ(band.EmitSample(1, &f1, nullptr), k == 2);
            EXPECT_FLOAT_EQ(f1.samples[3], expected) << "codeword " << codeword << " sample " << k;
        }
    }
}

TEST_F(Bands, GroupingTablesCoverEveryCodeword) {
    EXPECT_FLOAT_EQ(kMpaL2Grouping5[0][0], -0.8f);
    EXPECT_FLOAT_EQ(kMpaL2Grouping5[124][2], 0.8f);
    EXPECT_FLOAT_EQ(kMpaL2Grouping9[728][1], 8.0f / 9.0f);
    // codeword = s0 + 9 s1 + 81 s2
    EXPECT_FLOAT_EQ(kMpaL2Grouping9[4 + 9 * 8 + 81 * 0][0], 0.0f);
    EXPECT_FLOAT_EQ(kMpaL2Grouping9[4 + 9 * 8 + 81 * 0][1], 8.0f / 9.0f);
    EXPECT_FLOAT_EQ(kMpaL2Grouping9[4 + 9 * 8 + 81 * 0][2], -8.0f / 9.0f);
}

struct ScfsiCase {
    uint32_t scfsi;
    int fields;
    int expected[3];  // which of the read fields each third takes
};

TEST_F(Bands, ScfsiPatterns) {
    header.mode = 3;
    const ScfsiCase cases[] = {{0, 3, {0, 1, 2}}, {1, 2, {0, 0, 1}}, {2, 1, {0, 0, 0}}, {3, 2, {0, 1, 1}}};
    const int indices[3] = {3, 9, 15};  // scale factors 1, 1/4, 1/16
    for (const ScfsiCase& c : cases) {
        BitWriter w;
        w.Put(3, 4);  // allocation 3 in subband 0 (15 levels)
        w.Put(c.scfsi, 2);
        for (int i = 0; i < c.fields; ++i) w.Put(static_cast<uint32_t>(indices[i]), 6);
        Load(w);
        MpaL2MonoBand band(0);
        band.ReadBitAllocation(&stream, &header, nullptr);
        band.ReadScfsi(&stream, nullptr);
        band.ReadScaleFactors(&stream, &header);
        EXPECT_EQ(BitsRead(), 4 + 2 + 6 * c.fields) << "scfsi " << c.scfsi;
        for (int part = 0; part < 3; ++part)
            EXPECT_FLOAT_EQ(band.scalefactor[part], kMpaScaleFactors[indices[c.expected[part]]])
                << "scfsi " << c.scfsi << " third " << part;
    }
}

TEST_F(Bands, UnallocatedBandReadsNothingAndStaysSilent) {
    BitWriter w;
    w.Put(0, 4);
    w.Put(0, 4);
    w.Put(0xFFFF, 16);
    Load(w);
    MpaL2StereoBand band(2);
    band.ReadBitAllocation(&stream, &header, nullptr);
    band.ReadScfsi(&stream, nullptr);
    band.ReadScaleFactors(&stream, &header);
    for (int g = 0; g < 12; ++g) {
        band.ReadSamples(&stream);
        for (int k = 0; k < 3; ++k) band.EmitSample(0, &f1, &f2);
    }
    EXPECT_EQ(BitsRead(), 8);
    EXPECT_EQ(f1.samples[2], 0.0f);
    EXPECT_EQ(f2.samples[2], 0.0f);
}

TEST_F(Bands, IntensityBandSharesSamplesWithTwoScaleFactorSets) {
    header.mode = 1;
    BitWriter w;
    w.Put(1, 4);     // one allocation: 3 levels (subband 3)
    w.Put(2, 2);     // left scfsi: one field
    w.Put(0, 2);     // right scfsi: three fields
    w.Put(3, 6);     // left 1.0
    w.Put(6, 6);     // right 0.5, 0.25, 0.125
    w.Put(9, 6);
    w.Put(12, 6);
    w.Put(26, 5);    // samples 2/3, 2/3, 2/3
    Load(w);
    MpaL2IntensityBand band(3);
    band.ReadBitAllocation(&stream, &header, nullptr);
    band.ReadScfsi(&stream, nullptr);
    band.ReadScaleFactors(&stream, &header);
    band.ReadSamples(&stream);
    EXPECT_EQ(BitsRead(), 4 + 2 + 2 + 6 * 4 + 5);
    band.EmitSample(0, &f1, &f2);
    EXPECT_FLOAT_EQ(f1.samples[3], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(f2.samples[3], 2.0f / 3.0f * 0.5f);
    f1.samples[3] = 0.0f;
    band.EmitSample(2, &f1, nullptr);  // right only, into filter 1
    EXPECT_FLOAT_EQ(f1.samples[3], 2.0f / 3.0f * 0.5f);
}

TEST_F(Bands, ChannelChoiceOfAStereoBand) {
    // Layer I stereo band, 4-bit samples (allocation 3) on both channels.
    BitWriter w;
    w.Put(3, 4);
    w.Put(3, 4);
    w.Put(3, 6);   // left scale factor 1.0
    w.Put(63, 6);  // right scale factor index 63: silence
    w.Put(15, 4);  // left code 15: 15 * 2/15 - 14/15 = 16/15
    w.Put(15, 4);
    Load(w);
    MpaL1StereoBand band(5);
    band.ReadBitAllocation(&stream, &header, nullptr);
    band.ReadScaleFactor(&stream, &header);
    band.ReadSamples(&stream);
    const float left = 15.0f * kMpaL1Factor[3] + kMpaL1Offset[3];
    struct {
        int choice;
        float into1, into2;
    } cases[] = {{0, left, 0.0f}, {1, left, -1.0f}, {2, 0.0f, -1.0f}, {3, left / 2, -1.0f}};
    for (auto& c : cases) {
        f1.samples[5] = -1.0f;
        f2.samples[5] = -1.0f;
        band.EmitSample(c.choice, &f1, c.choice == 0 ? &f2 : nullptr);
        EXPECT_FLOAT_EQ(f1.samples[5], c.into1) << "choice " << c.choice;
        EXPECT_FLOAT_EQ(f2.samples[5], c.into2) << "choice " << c.choice;
    }
    EXPECT_FLOAT_EQ(left, 16.0f / 15.0f);
}

TEST_F(Bands, LayerOneForbiddenAllocationIsSilence) {
    header.mode = 3;
    header.layer = 1;
    BitWriter w;
    w.Put(15, 4);
    w.Put(0x3F, 6);
    Load(w);
    MpaL1MonoBand band(0);
    band.ReadBitAllocation(&stream, &header, nullptr);
    band.ReadScaleFactor(&stream, &header);
    band.ReadSamples(&stream);
    band.EmitSample(1, &f1, nullptr);
    EXPECT_EQ(BitsRead(), 4);
    EXPECT_EQ(f1.samples[0], 0.0f);
}

TEST(Tables, ScaleFactorsAndRequantisation) {
    EXPECT_FLOAT_EQ(kMpaScaleFactors[0], 2.0f);
    EXPECT_FLOAT_EQ(kMpaScaleFactors[3], 1.0f);
    EXPECT_NEAR(kMpaScaleFactors[62], 1.2e-6f, 0.01e-6f);
    EXPECT_EQ(kMpaScaleFactors[63], 0.0f);
    EXPECT_FLOAT_EQ(kMpaL1Factor[1], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(kMpaL1Offset[1], -2.0f / 3.0f);
    EXPECT_NEAR(kMpaL1Factor[14], 6.1037e-5f, 1e-9f);
    // Class A0 code 2 is 7 levels: 3 bits, C = 8/7, D = 1/4.
    const MpaL2QuantClass& a0 = kMpaL2AllocTables[kMpaL2ClassA0];
    EXPECT_EQ(a0.code_bits[2], 3u);
    EXPECT_FLOAT_EQ(a0.c[2], 8.0f / 7.0f);
    EXPECT_FLOAT_EQ(a0.d[2], 0.25f);
    EXPECT_EQ(a0.group_table[2], nullptr);
    EXPECT_EQ(a0.code_bits[15], 16u);
    // The low sampling frequencies' first subbands end with 16383 levels (14 bits).
    EXPECT_EQ(kMpaL2AllocTables[kMpaL2ClassL].code_bits[15], 14u);
    EXPECT_EQ(kMpaL2AllocTables[kMpaL2ClassC].code_bits[3], 10u);  // 9 levels, grouped
}

// The band objects' own path through a Layer I frame: twelve reads, each emitted and
// synthesised channel by channel.
std::vector<int16_t> DecodeLayerOneByBands(const std::string& path, int channel_choice) {
    MpaBitstream stream(path.c_str());
    MpaFrameHeader header;
    MpaFrameCrc* crc = nullptr;
    if (!header.Read(&stream, &crc)) return {};
    if (header.mode == 3) channel_choice = 1;
    MpaPolyphaseSynthesis f1(0, 32768.0f), f2(1, 32768.0f);
    const bool second = channel_choice == 0 && header.mode != 3;
    MemorySink sink(second ? 2 : 1);
    MpaPolyphaseSynthesis* filter2 = second ? &f2 : nullptr;
    do {
        // The bands have no virtual destructor: each kind is held as itself.
        std::vector<MpaL1MonoBand> mono;
        std::vector<MpaL1IntensityBand> intensity;
        std::vector<MpaL1StereoBand> stereo;
        mono.reserve(32);
        intensity.reserve(32);
        stereo.reserve(32);
        std::vector<MpaL1MonoBand*> bands;
        for (uint32_t sb = 0; sb < 32; ++sb) {
            if (header.mode == 3)
                bands.push_back(&mono.emplace_back(sb));
            else if (header.mode == 1 && static_cast<int>(sb) >= header.intensity_bound)
                bands.push_back(&intensity.emplace_back(sb));
            else
                bands.push_back(&stereo.emplace_back(sb));
        }
        for (auto& b : bands) b->ReadBitAllocation(&stream, &header, nullptr);
        for (auto& b : bands) b->ReadScaleFactor(&stream, &header);
        for (int s = 0; s < 12; ++s) {
            for (auto& b : bands) b->ReadSamples(&stream);
            for (auto& b : bands) b->EmitSample(channel_choice, &f1, filter2);
            f1.ProduceSamples(&sink);
            if (second) f2.ProduceSamples(&sink);
        }
        sink.CommitFrame(1);
    } while (header.Read(&stream, &crc));
    return sink.pcm;
}

// The frame decoder reads a Layer I frame in one pass and synthesises both channels side by
// side: the samples are those of the band objects, to the bit, in every channel choice.
TEST(LayerOne, FramesDecodeAsTheirBandsDo) {
    const char* const options[] = {nullptr, "-l", "-r", "-d"};
    for (const char* name : {"l1-fl1.bit", "l1-fl2.bit", "l1-fl4.bit"}) {  // stereo, joint stereo, mono
        for (int choice = 0; choice < 4; ++choice) {
            std::vector<std::string> args = {"test", VectorPath(name)};
            if (options[choice]) args.insert(args.begin() + 1, options[choice]);
            const Decoded d = DecodeArgs(args);
            const std::vector<int16_t> expected = DecodeLayerOneByBands(VectorPath(name), choice);
            ASSERT_GT(expected.size(), 10000u) << name;
            EXPECT_TRUE(d.pcm == expected) << name << " choice " << choice;
        }
    }
}

}  // namespace

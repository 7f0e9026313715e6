// Layer III bit reading: the reservoir, side information, main data across
// frames, and MPEG-1 and LSF scale factors.
#include <gtest/gtest.h>

#include <random>

#include "layer3_test_util.h"

using layer3_test::BitWriter;
using layer3_test::Fill;
using layer3_test::Harness;

TEST(Layer3Reservoir, ReadsRewindsAndWraps) {
    MpaBitReservoir r;
    EXPECT_EQ(r.bit_index, 8);
    Fill(r, {0xA5, 0x3C, 0xFF, 0x01});
    // Bits are read most significant first: 0xA5 is 1010 0101, so the first four are 0xA.
    EXPECT_EQ(r.GetBits(4), 0xAu);
    // The low nibble 5 of 0xA5 and the high nibble 3 of 0x3C make 0x53.
    EXPECT_EQ(r.GetBits(8), 0x53u);  // across a byte boundary
    // 0x3C is 0011 1100; after its first four bits the next one is 1.
    EXPECT_EQ(r.GetBit(), 1u);
    EXPECT_EQ(r.total_bits, 13);
    // total_bits counts bits consumed; stepping back 9 from 13 returns to bit 4, so the next 12
    // bits are 5, 3 and C.
    r.RewindBits(9);
    EXPECT_EQ(r.total_bits, 4);
    EXPECT_EQ(r.GetBits(12), 0x53Cu);
    r.GetBits(40);  // skips (value unused)
    // 16 bits read plus 40 skipped make 56, exactly 7 bytes, so RewindBytes(7) returns to the
    // start.
    EXPECT_EQ(r.total_bits, 56);
    r.RewindBytes(7);
    EXPECT_EQ(r.total_bits, 0);
    EXPECT_EQ(r.GetBits(8), 0xA5u);

    // The ring wraps after 4096 bytes; reading follows it.
    MpaBitReservoir w;
    // 4099 bytes into a 4096-byte ring: the last three overwrite slots 0 to 2 and the write
    // position ends at 3.
    for (int i = 0; i < 4096 + 3; ++i) w.PutByte(i & 0xFF);
    EXPECT_EQ(w.write_index, 3);
    EXPECT_EQ(w.GetBits(8), 0u);  // byte 0 overwritten by byte 4096 (value 0)
    EXPECT_EQ(w.GetBits(8), 1u);
    // After bytes 0 and 1, skipping 4093 bytes lands on byte 4095 (value 0xFF), and the next byte
    // read is slot 0 again.
    w.SkipBits(8 * 4093);
    EXPECT_EQ(w.GetBits(16), 0xFF00u);  // byte 4095, then byte 0 again
}

TEST(Layer3Reservoir, SkipBitsMatchesReading) {
    std::mt19937 rng(5);
    MpaBitReservoir a, b;
    for (int i = 0; i < 600; ++i) {
        const int byte = static_cast<int>(rng() & 0xFF);
        a.PutByte(byte);
        b.PutByte(byte);
    }
    for (int i = 0; i < 300; ++i) {
        // Widths 0 to 32 cover empty reads and full 32-bit words.
        const int n = static_cast<int>(rng() % 33);
        a.GetBits(n);
        b.SkipBits(n);
        ASSERT_EQ(a.total_bits, b.total_bits);
        // byte_index is compared modulo 4096, the ring size, since only the slot has to agree.
        ASSERT_EQ(a.byte_index & 4095, b.byte_index & 4095);
        ASSERT_EQ(a.bit_index, b.bit_index);
        // Reading three more bits from both checks that the positions really agree.
        ASSERT_EQ(a.GetBits(3), b.GetBits(3));
    }
}

namespace {

// Side information of a single-channel MPEG-1 frame: granules with long blocks.
// (scfsi 1111 lets granule 1 keep granule 0's scale factors for the checks.)
struct Granule {
    // The defaults describe a granule with no main data bits, long blocks and global gain 210.
    uint32_t part2_3_length = 0, big_values = 0, global_gain = 210, scalefac_compress = 0;
    bool window_switching = false;
    uint32_t block_type = 0;
};

// MPEG-1 mono side information: 9 + 5 + 4 header bits and 59 bits per granule, 136 bits or 17
// bytes.
std::vector<uint8_t> MonoSide(uint32_t main_data_begin, const Granule& g0, const Granule& g1,
                              uint32_t scfsi = 0) {
    BitWriter w;
    w.Put(main_data_begin, 9);
    w.Put(0, 5);
    w.Put(scfsi, 4);
    for (const Granule* g : {&g0, &g1}) {
        w.Put(g->part2_3_length, 12);
        w.Put(g->big_values, 9);
        w.Put(g->global_gain, 8);
        w.Put(g->scalefac_compress, 4);
        w.Put(g->window_switching ? 1 : 0, 1);
        // Long blocks carry three table selects (15 bits) and two region counts (4 + 3 bits); the
        // window-switched branch fills the same 22 bits with block type, mixed flag, two table
        // selects and three subblock gains.
        if (!g->window_switching) {
            w.Put(0, 15);  // table_select
            w.Put(0, 7);   // region counts
        } else {
            w.Put(g->block_type, 2);
            w.Put(0, 1);
            w.Put(0, 10);
            w.Put(0, 9);
        }
        w.Put(0, 3);  // preflag, scalefac_scale, count1table_select
    }
    return w.bytes;
}

// Long-band scale factors 0-20 with scalefac_compress 15 (4 and 3 bits): 74 bits.
std::vector<uint8_t> LongScaleFactors(int base) {
    BitWriter w;
    // Bands 0-10 use 4 bits and bands 11-20 use 3, 11 * 4 + 10 * 3 = 74 bits; each value is base +
    // band cut to its width, so base 3 gives band 20 the value 23 & 7 = 7.
    for (int b = 0; b < 21; ++b) w.Put(static_cast<uint32_t>(base + b) & (b < 11 ? 15u : 7u), b < 11 ? 4 : 3);
    return w.bytes;  // 10 bytes
}

void ExpectLongScaleFactors(const MpaLayer3Decoder& d, int base) {
    // Only channel 0 is checked; band 21 carries no scale factor and must stay 0.
    for (int b = 0; b < 21; ++b) EXPECT_EQ(d.scale_factors[0].l[b], (base + b) & (b < 11 ? 15 : 7)) << "band " << b;
    EXPECT_EQ(d.scale_factors[0].l[21], 0);
}

}  // namespace

TEST(Layer3MainData, FirstFramePointingBackGivesNothingAndLaterFramesReadTheReservoir) {
    Harness h(1, 3);
    // part2_3_length 74 is exactly the scale factor bits, with no Huffman data after them.
    Granule sf{74, 0, 210, 15};
    Granule empty;
    // Frame 1 points 5 bytes back, before any data: no output. Its data holds the
    // scale factors that frame 2 starts with, 8 bytes before frame 2's own data.
    std::vector<uint8_t> data1(12, 0xEE);
    const std::vector<uint8_t> sf_bytes = LongScaleFactors(3);
    data1.insert(data1.end(), sf_bytes.begin(), sf_bytes.begin() + 8);
    // main_data_begin 5 asks for 5 bytes from before this frame while the reservoir is still
    // empty.
    h.LoadFrame(MonoSide(5, sf, empty, 0b1111), data1);
    h.decoder->DecodeFrame();
    EXPECT_EQ(h.sink.commits, 0);
    // Frame 2 begins 8 bytes back, on the first scale factor byte; its own data supplies the last
    // two and is padded to 20 bytes.
    std::vector<uint8_t> data2(sf_bytes.begin() + 8, sf_bytes.end());
    data2.resize(20, 0);
    h.LoadFrame(MonoSide(8, sf, empty, 0b1111), data2);
    h.decoder->DecodeFrame();
    EXPECT_EQ(h.sink.commits, 1);
    ExpectLongScaleFactors(*h.decoder, 3);
    // Both frames' 20 data bytes went into the reservoir: 40.
    EXPECT_EQ(h.decoder->reservoir_bytes_total, 40);
}

TEST(Layer3MainData, RefusedFrameStillFillsTheReservoir) {
    Harness h(1, 3);
    Granule refused;
    refused.window_switching = true;
    refused.block_type = 0;
    Granule sf{74, 0, 210, 15};
    Granule empty;
    std::vector<uint8_t> data1(10, 0);
    const std::vector<uint8_t> sf_bytes = LongScaleFactors(9);
    data1.insert(data1.end(), sf_bytes.begin(), sf_bytes.end());
    h.LoadFrame(MonoSide(0, refused, empty), data1);
    // The side information refuses a window-switched granule whose block type is 0.
    EXPECT_FALSE(h.decoder->ReadSideInfo());
    // The frame is loaded again so DecodeFrame reads its side information from the start.
    h.LoadFrame(MonoSide(0, refused, empty), data1);
    h.decoder->DecodeFrame();
    EXPECT_EQ(h.sink.commits, 0) << "a window-switched granule of block type 0 gives no output";
    // Frame 2's data begins 10 bytes back, inside the refused frame's data.
    h.LoadFrame(MonoSide(10, sf, empty, 0b1111), std::vector<uint8_t>(16, 0));
    h.decoder->DecodeFrame();
    EXPECT_EQ(h.sink.commits, 1);
    ExpectLongScaleFactors(*h.decoder, 9);
}

TEST(Layer3MainData, FramesKeepTheirPlaceOverManyFrames) {
    // 3000 frames of 200 bytes, each starting 37 bytes back: the counters wrap
    // around the ring and every frame still finds its scale factors.
    Harness h(1, 3);
    Granule sf{74, 0, 210, 15};
    Granule empty;
    const std::vector<uint8_t> sf_bytes = LongScaleFactors(0);
    for (int f = 0; f < 3000; ++f) {
        const std::vector<uint8_t> next = LongScaleFactors((f + 1) % 16);
        std::vector<uint8_t> data(200, static_cast<uint8_t>(f));
        // The next frame's scale factors sit 37 bytes before this frame's end, matching the next
        // frame's main_data_begin of 37.
        std::copy(next.begin(), next.end(), data.end() - 37);
        // Frame 0 has main_data_begin 0, so its scale factors sit at the start of its own data.
        if (f == 0) std::copy(sf_bytes.begin(), sf_bytes.end(), data.begin());
        h.LoadFrame(MonoSide(f == 0 ? 0 : 37, sf, empty, 0b1111), data);
        h.decoder->DecodeFrame();
        // Every frame must produce output, with 600000 bytes passing through the 4096-byte ring.
        ASSERT_EQ(h.sink.commits, f + 1);
        ExpectLongScaleFactors(*h.decoder, f % 16);
        ASSERT_LT(h.decoder->reservoir_bytes_total, 4096 + 1000);  // the counters stay small
    }
}

TEST(Layer3MainData, Granule1ReusesScaleFactorGroupsByScfsi) {
    Harness h(1, 3);
    Granule g0{74, 0, 210, 15};
    // scfsi 1010: groups 0 and 2 are kept; groups 1 (bands 6-10, 4 bits) and 3
    // (bands 16-20, 3 bits) are read: 35 bits.
    Granule g1{35, 0, 210, 15};
    BitWriter w;
    // Granule 0 uses all 74 of its bits, so granule 1's 35 bits follow directly in the same data.
    for (int b = 0; b < 21; ++b) w.Put(static_cast<uint32_t>(b + 1) & (b < 11 ? 15u : 7u), b < 11 ? 4 : 3);
    for (int b = 6; b <= 10; ++b) w.Put(15, 4);
    for (int b = 16; b <= 20; ++b) w.Put(2, 3);
    h.LoadFrame(MonoSide(0, g0, g1, 0b1010), w.bytes);
    ASSERT_TRUE(h.decoder->PrepareMainData());
    // Granule 0 is decoded first, as the kept groups must come out with its values.
    h.decoder->DecodeGranule(0);
    h.decoder->DecodeGranule(1);
    const MpaLayer3ScaleFactors& sf = h.decoder->scale_factors[0];
    for (int b = 0; b < 21; ++b) {
        int expect = (b + 1) & (b < 11 ? 15 : 7);
        if (b >= 6 && b <= 10) expect = 15;
        if (b >= 16) expect = 2;
        EXPECT_EQ(sf.l[b], expect) << "band " << b;
    }
    // All four bits set: nothing is read for granule 1.
    Harness all(1, 3);
    Granule none{0, 0, 210, 15};
    all.LoadFrame(MonoSide(0, g0, none, 0b1111), LongScaleFactors(4));
    ASSERT_TRUE(all.decoder->PrepareMainData());
    all.decoder->DecodeGranule(0);
    const int after0 = all.decoder->reservoir->total_bits;
    all.decoder->part2_bit_start = after0;
    all.decoder->ReadScaleFactors(0, 1);
    // With all four scfsi bits set, reading granule 1's scale factors consumes no bits and leaves
    // granule 0's values.
    EXPECT_EQ(all.decoder->reservoir->total_bits, after0);
    ExpectLongScaleFactors(*all.decoder, 4);
}

TEST(Layer3ScaleFactors, MpegOneShortAndMixedBlocks) {
    Harness h(1, 3);
    MpaLayer3GranuleInfo& g = h.decoder->side_info->ch[0].gr[0];
    g = MpaLayer3GranuleInfo{};
    g.window_switching_flag = 1;
    g.block_type = 2;
    g.scalefac_compress = 12;  // slen 3, 2
    for (int mixed = 0; mixed < 2; ++mixed) {
        g.mixed_block_flag = static_cast<uint32_t>(mixed);
        BitWriter w;
        int n = 0;
        // Mixed blocks start with 8 long bands at 3 bits, then short bands 3-11; pure short blocks
        // cover bands 0-11 in three windows, 3 bits below band 6 and 2 from it: 54 + 36 = 90 bits,
        // or 24 + 27 + 36 = 87 when mixed.
        if (mixed)
            for (int b = 0; b < 8; ++b) w.Put(static_cast<uint32_t>(n++ & 7), 3);
        for (int b = mixed ? 3 : 0; b < 12; ++b)
            for (int win = 0; win < 3; ++win) w.Put(static_cast<uint32_t>(n++) & (b < 6 ? 7u : 3u), b < 6 ? 3 : 2);
        delete h.decoder->reservoir;
        // A new reservoir for each pass, so each pass reads from bit 0.
        h.decoder->reservoir = new MpaBitReservoir;
        Fill(*h.decoder->reservoir, w.bytes);
        h.decoder->ReadScaleFactors(0, 0);
        // Exactly the written bits are consumed, none of the padding.
        EXPECT_EQ(h.decoder->reservoir->total_bits, w.bits());
        const MpaLayer3ScaleFactors& sf = h.decoder->scale_factors[0];
        n = 0;
        if (mixed) {
            for (int b = 0; b < 8; ++b) EXPECT_EQ(sf.l[b], n++ & 7);
        }
        for (int b = mixed ? 3 : 0; b < 12; ++b)
            for (int win = 0; win < 3; ++win) EXPECT_EQ(sf.s[win][b], n++ & (b < 6 ? 7 : 3)) << b << "/" << win;
        // Band 12 has no stored scale factor and stays 0 in every window.
        for (int win = 0; win < 3; ++win) EXPECT_EQ(sf.s[win][12], 0);
    }
}

TEST(Layer3ScaleFactors, LsfPartitions) {
    struct Case {
        int ch, mode, mode_extension, scalefac_compress, block_type, mixed;
        int slen[4];
        int counts[4];
        int preflag;
    };
    // The scalefac_compress values are composed to hit each row: below 400 it is slen0 * 80 +
    // slen1 * 16 + slen2 * 4 + slen3, from 400 it is 400 + (slen0 * 5 + slen1) * 4 + slen2, and
    // 500 to 511 give (x - 500) / 3 and (x - 500) % 3 with preflag set; short counts of 36 are 12
    // bands in 3 windows, and mixed counts of 33 are 6 long plus 27 short.
    const Case cases[] = {
        // Plain channels: rows 0-2.
        {0, 0, 0, 0 * 80 + 1 * 16 + 2 * 4 + 3, 0, 0, {0, 1, 2, 3}, {6, 5, 5, 5}, 0},
        {0, 0, 0, 4 * 80 + 3 * 16 + 3 * 4 + 1, 2, 0, {4, 3, 3, 1}, {9, 9, 9, 9}, 0},
        {0, 0, 0, 400 + (2 * 5 + 4) * 4 + 2, 0, 0, {2, 4, 2, 0}, {6, 5, 7, 3}, 0},
        {0, 0, 0, 400 + (1 * 5 + 1) * 4 + 3, 2, 1, {1, 1, 3, 0}, {6, 9, 12, 6}, 0},
        {0, 0, 0, 511, 0, 0, {3, 2, 0, 0}, {11, 10, 0, 0}, 1},
        {1, 1, 2, 505, 2, 0, {1, 2, 0, 0}, {18, 18, 0, 0}, 1},  // middle/side only
        // Right channel with intensity stereo: rows 3-5.
        {1, 1, 1, 2 * (2 * 36 + 3 * 6 + 4), 0, 0, {2, 3, 4, 0}, {7, 7, 7, 0}, 0},
        {1, 1, 3, 2 * (180 + 2 * 16 + 3 * 4 + 1) + 1, 2, 1, {2, 3, 1, 0}, {6, 12, 9, 6}, 0},
        {1, 1, 1, 511, 2, 0, {3, 2, 0, 0}, {15, 12, 9, 0}, 0},
    };
    // Channel 1 takes the intensity rows only when mode_extension has its low bit set (1 or 3, not
    // 2); there the value is halved, so 2 * (2 * 36 + 3 * 6 + 4) gives slen 2, 3, 4, and 511
    // halves to 255, which lands 11 past 244 and gives 11 / 3 = 3 and 11 % 3 = 2.
    for (const Case& c : cases) {
        Harness h(0, c.mode);
        h.header.mode_extension = c.mode_extension;
        MpaLayer3GranuleInfo& g = h.decoder->side_info->ch[c.ch].gr[0];
        g = MpaLayer3GranuleInfo{};
        // preflag starts opposite to the expected value, so the check below shows it was written.
        g.preflag = 1 - static_cast<uint32_t>(c.preflag);
        g.scalefac_compress = static_cast<uint32_t>(c.scalefac_compress);
        g.window_switching_flag = c.block_type != 0;
        g.block_type = static_cast<uint32_t>(c.block_type);
        g.mixed_block_flag = static_cast<uint32_t>(c.mixed);
        BitWriter w;
        std::vector<int> values;
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < c.counts[p]; ++k) {
                // Values 1, 8, 15, and so on, cut to each partition's width, keep neighbours
                // different; a zero-width partition reads nothing and must store 0.
                const int v = c.slen[p] ? (static_cast<int>(values.size()) * 7 + 1) & ((1 << c.slen[p]) - 1) : 0;
                if (c.slen[p]) w.Put(static_cast<uint32_t>(v), c.slen[p]);
                values.push_back(v);
            }
        // Sixteen spare zero bits follow the scale factors; the total_bits check proves none of
        // them were read.
        w.Put(0, 16);
        Fill(*h.decoder->reservoir, w.bytes);
        h.decoder->StoreLsfScaleFactors(c.ch, 0);
        SCOPED_TRACE("scalefac_compress " + std::to_string(c.scalefac_compress));
        EXPECT_EQ(h.decoder->reservoir->total_bits, w.bits() - 16);
        EXPECT_EQ(static_cast<int>(g.preflag), c.preflag);
        const MpaLayer3ScaleFactors& sf = h.decoder->scale_factors[c.ch];
        size_t k = 0;
        if (c.block_type != 2) {
            for (int b = 0; b < 21; ++b) EXPECT_EQ(sf.l[b], values[k++]) << "band " << b;
            EXPECT_EQ(sf.l[21], 0);
        } else {
            if (c.mixed) {
                // Mixed blocks store six long bands and then short bands from band 3 on.
                for (int b = 0; b < 6; ++b) EXPECT_EQ(sf.l[b], values[k++]) << "band " << b;
            }
            for (int b = c.mixed ? 3 : 0; b < 12; ++b)
                for (int win = 0; win < 3; ++win) EXPECT_EQ(sf.s[win][b], values[k++]) << b << "/" << win;
            for (int win = 0; win < 3; ++win) EXPECT_EQ(sf.s[win][12], 0);
        }
    }
}

TEST(Layer3SideInfo, LsfStereoFieldsAndRegionCounts) {
    Harness h(0, 1);
    BitWriter w;
    // LSF stereo side information has an 8-bit main_data_begin and 2 private bits, then one
    // granule per channel.
    w.Put(200, 8);  // main_data_begin
    w.Put(1, 2);    // private bits
    for (int ch = 0; ch < 2; ++ch) {
        w.Put(1000 + static_cast<uint32_t>(ch), 12);
        w.Put(100, 9);
        w.Put(180, 8);
        w.Put(300 + static_cast<uint32_t>(ch), 9);  // 9-bit scalefac_compress
        w.Put(1, 1);
        // Both channels switch windows: channel 0 with block type 2, channel 1 with block type 3.
        w.Put(ch == 0 ? 2 : 3, 2);  // short, then stop
        w.Put(0, 1);
        // Two 5-bit table selects, then three 3-bit subblock gains 1, 2 and 3.
        w.Put(5, 5);
        w.Put(6, 5);
        w.Put(1, 3);
        w.Put(2, 3);
        w.Put(3, 3);
        w.Put(1, 1);  // scalefac_scale (no preflag in LSF)
        w.Put(1, 1);
    }
    // Only side information is loaded; there is no main data.
    h.LoadFrame(w.bytes, {});
    ASSERT_TRUE(h.decoder->ReadSideInfo());
    const MpaLayer3SideInfo& si = *h.decoder->side_info;
    EXPECT_EQ(si.main_data_begin, 200u);
    for (int ch = 0; ch < 2; ++ch) {
        const MpaLayer3GranuleInfo& g = si.ch[ch].gr[0];
        EXPECT_EQ(g.part2_3_length, 1000u + static_cast<unsigned>(ch));
        EXPECT_EQ(g.scalefac_compress, 300u + static_cast<unsigned>(ch));
        // Region counts are not in the stream for window-switched granules: the unmixed block type
        // 2 gets 8 and 12, block type 3 gets 7 and 13, both summing to 20.
        EXPECT_EQ(g.region0_count, ch == 0 ? 8u : 7u);
        EXPECT_EQ(g.region1_count, ch == 0 ? 12u : 13u);
        EXPECT_EQ(g.subblock_gain[2], 3u);
        EXPECT_EQ(g.scalefac_scale, 1u);
        EXPECT_EQ(g.count1table_select, 1u);
    }
}

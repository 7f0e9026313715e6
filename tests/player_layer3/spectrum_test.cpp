// Layer III spectrum: Huffman decoding of a granule, requantisation, stereo,
// reordering, alias reduction and the hybrid filter.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "layer3_test_util.h"
#include "mpa_huffman.h"

using layer3_test::BitWriter;
using layer3_test::Fill;
using layer3_test::Harness;

namespace {

// These are zeroed long-block granule fields. A gain of 210 leaves the requantisation gain factor
// at 1, and the requantisation test expects 214 to double it.
MpaLayer3GranuleInfo LongGranule() {
    MpaLayer3GranuleInfo g{};
    g.global_gain = 210;
    return g;
}

// The granule's spectrum decoded pair by pair with MpaHuffmanDecode.
struct Reference {
    // values holds all 576 lines, and lines past the decoded part stay 0. lines is the count of
    // decoded lines, and end_bits is the reservoir position where the granule's Huffman data ends.
    int values[576] = {};
    int lines = 0;
    int end_bits = 0;
};

// start is the reservoir position where the granule's part 2 begins. part2_3_length is counted
// from start, so the granule ends at start + part2_3_length.
Reference DecodeByTreeWalk(const MpaLayer3GranuleInfo& g, int rate_index, MpaBitReservoir& r, int start) {
    Reference ref;
    const int end_bits = start + static_cast<int>(g.part2_3_length);
    const int* lb = kMpaSfBandIndex[rate_index];
    int region1 = 36, region2 = 576;
    if (!(g.window_switching_flag && g.block_type == 2)) {
        const unsigned a = g.region0_count + 1, b = g.region0_count + g.region1_count + 2;
        region1 = a <= 22 ? lb[a] : 576;
        region2 = b <= 22 ? lb[b] : 576;
    }
    int i = 0;
    // The big-values part decodes pairs up to 2·big_values lines, never past 576. Each pair's
    // table comes from the region its first line is in.
    for (; i < 2 * static_cast<int>(g.big_values) && i < 576; i += 2) {
        const int region = i < region1 ? 0 : i < region2 ? 1 : 2;
        int x, y, v, w;
        MpaHuffmanDecode(&kMpaHuffmanTables[g.table_select[region]], &x, &y, &v, &w, &r);
        ref.values[i] = x;
        ref.values[i + 1] = y;
    }
    int last = -1;
    while (r.total_bits < end_bits && i < 576) {
        int x, y, v, w;
        MpaHuffmanDecode(&kMpaHuffmanTables[32 + g.count1table_select], &x, &y, &v, &w, &r);
        last = i;
        for (int q : {v, w, x, y})
            if (i < 576) ref.values[i++] = q;
    }
    // On overrun the reservoir is rewound to end_bits and the whole last quadruple is dropped.
    // With 12 bits, a second quadruple starting at bit 8 whose signs run to bit 16 is rewound to
    // 12, its lines are zeroed and lines falls back to 4. An overrun in the big-values part is
    // only rewound.
    if (r.total_bits > end_bits) {
        r.RewindBits(r.total_bits - end_bits);
        if (last >= 0) {
            for (int k = last; k < i; ++k) ref.values[k] = 0;
            i = last;
        }
    }
    ref.lines = i;
    ref.end_bits = end_bits;
    return ref;
}

}  // namespace

TEST(Layer3Spectrum, DecodingMatchesTheTreeWalkOnRandomGranules) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 400; ++trial) {
        // The test uses MPEG-1 mono and cycles the sampling-frequency index through 0, 1 and 2, so
        // each band table is used.
        Harness h(1, 3, trial % 3);
        MpaLayer3GranuleInfo& g = h.decoder->side_info->ch[0].gr[0];
        g = LongGranule();
        // Every tenth trial allows big_values up to 511, past the 288 pairs that fit in 576 lines.
        // The other trials stay within 288.
        g.big_values = rng() % (trial % 10 == 0 ? 512 : 289);
        g.part2_3_length = rng() % 4096;
        g.count1table_select = rng() & 1;
        // Every fourth trial is a short-block granule, which uses the fixed region bounds.
        g.window_switching_flag = trial % 4 == 0;
        g.block_type = g.window_switching_flag ? 2 : 0;
        for (uint32_t& t : g.table_select) t = rng() % 32;
        g.region0_count = rng() % 16;
        g.region1_count = rng() % 8;
        // 1200 bytes are 9600 bits, more than the largest end of 63 + 4095. Neither reader can run
        // dry before the granule ends.
        std::vector<uint8_t> bytes(1200);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        Fill(*h.decoder->reservoir, bytes);
        // The copy is filled with the same bytes so the reference walk reads the same bits on its
        // own.
        MpaBitReservoir copy;
        Fill(copy, bytes);
        // Both readers drop the same number of leading bits. part2_bit_start records that
        // position, so the decoder counts part2_3_length from the same place as the reference.
        const int skip = static_cast<int>(rng() % 64);
        h.decoder->reservoir->GetBits(skip);
        copy.GetBits(skip);
        h.decoder->part2_bit_start = skip;
        const Reference ref = DecodeByTreeWalk(g, h.decoder->rate_index, copy, skip);
        h.decoder->DecodeSpectrum(0, 0);
        SCOPED_TRACE("trial " + std::to_string(trial));
        // The check covers the line count, the reservoir's end position and every one of the 576
        // values, including the zeros past the decoded part.
        ASSERT_EQ(h.decoder->nonzero_lines[0], ref.lines);
        ASSERT_EQ(h.decoder->reservoir->total_bits, ref.end_bits);
        for (int i = 0; i < 576; ++i) ASSERT_EQ(h.decoder->huffman_values[i], ref.values[i]) << "line " << i;
    }
}

TEST(Layer3Spectrum, CountOnePartCutByTheGranuleEnd) {
    Harness h(1, 3);
    MpaLayer3GranuleInfo& g = h.decoder->side_info->ch[0].gr[0];
    g = LongGranule();
    g.count1table_select = 1;  // 4-bit codes, "0000" = 1 1 1 1
    g.part2_3_length = 12;
    BitWriter w;
    w.Put("0000");
    w.Put(0b0101, 4);  // signs: +1 -1 +1 -1
    w.Put("0000");
    w.Put(0, 4);  // reaches 4 bits past the granule's end
    // The trailing ones give the decoder bits to read past the granule's end, so an overrun really
    // happens and has to be undone.
    w.Put(0xFFFF, 16);
    Fill(*h.decoder->reservoir, w.bytes);
    h.decoder->part2_bit_start = 0;
    h.decoder->DecodeSpectrum(0, 0);
    EXPECT_EQ(h.decoder->nonzero_lines[0], 4);
    EXPECT_EQ(h.decoder->reservoir->total_bits, 12);
    const int expect[6] = {1, -1, 1, -1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(h.decoder->huffman_values[i], expect[i]);

    // No big values and only scale-factor bits: an empty spectrum.
    h.decoder->reservoir->GetBits(7);  // scale factors
    // The reservoir stands at 19 after the 7 bits are read, and the granule ends at 12 + 7 = 19.
    // No Huffman bits remain, and big_values is still 0.
    h.decoder->part2_bit_start = 12;
    g.part2_3_length = 7;
    h.decoder->DecodeSpectrum(0, 0);
    EXPECT_EQ(h.decoder->nonzero_lines[0], 0);
    EXPECT_EQ(h.decoder->reservoir->total_bits, 19);
    // The values 1, −1, 1, −1 left by the first decode must be cleared as well.
    for (int v : h.decoder->huffman_values) ASSERT_EQ(v, 0);
}

TEST(Layer3Spectrum, OversizedFieldsStayWithinTheGranule) {
    // big_values 511 and region bounds past the long bands: 576 lines at most,
    // nothing written past them.
    Harness h(1, 3, 1);
    MpaLayer3GranuleInfo& g = h.decoder->side_info->ch[0].gr[0];
    g = LongGranule();
    // 511 pairs would be 1022 lines. region0_count 15 puts region 1 at band 16, and 15 + 7 + 2 =
    // 24 is past band 22, so region 2 starts at 576.
    g.big_values = 511;
    g.region0_count = 15;
    g.region1_count = 7;
    g.table_select[0] = 1;
    g.table_select[1] = 1;
    g.table_select[2] = 1;
    g.part2_3_length = 4000;
    Fill(*h.decoder->reservoir, std::vector<uint8_t>(600, 0xFF));
    // The 42 in requantized[0][0] must still be there after DecodeSpectrum, or the decode wrote
    // past huffman_values.
    h.decoder->requantized[0][0] = 42.0f;
    h.decoder->DecodeSpectrum(0, 0);
    EXPECT_EQ(h.decoder->nonzero_lines[0], 576);
    EXPECT_EQ(h.decoder->requantized[0][0], 42.0f);
    // The 600 bytes (4800 bits) last past the 4000-bit granule, so the decoder must stop or rewind
    // exactly at its end.
    EXPECT_EQ(h.decoder->reservoir->total_bits, 4000);

    // A quadruple starting at line 574 fills two lines.
    Harness q(1, 3);
    MpaLayer3GranuleInfo& g2 = q.decoder->side_info->ch[0].gr[0];
    g2 = LongGranule();
    g2.big_values = 287;  // "1" = (0, 0) with table 1
    g2.table_select[0] = g2.table_select[1] = g2.table_select[2] = 1;
    g2.count1table_select = 1;
    BitWriter w;
    for (int i = 0; i < 287; ++i) w.Put(1, 1);
    w.Put("0000");
    w.Put(0, 4);
    // 287 + 4 + 4 = 295 bits end exactly at the granule's end, so nothing is dropped. All four
    // sign bits are read even though only two lines are stored.
    g2.part2_3_length = static_cast<uint32_t>(w.bits());
    w.Put(0, 32);
    Fill(*q.decoder->reservoir, w.bytes);
    q.decoder->requantized[0][0] = 42.0f;
    q.decoder->DecodeSpectrum(0, 0);
    EXPECT_EQ(q.decoder->nonzero_lines[0], 576);
    EXPECT_EQ(q.decoder->huffman_values[574], 1);
    EXPECT_EQ(q.decoder->huffman_values[575], 1);
    EXPECT_EQ(q.decoder->requantized[0][0], 42.0f);
}

TEST(Layer3Requantize, LongShortAndMixedBands) {
    // Version 1 with sampling frequency 0 uses band-table row 3.
    Harness h(1, 3);  // 44.1 kHz
    MpaLayer3Decoder& d = *h.decoder;
    MpaLayer3GranuleInfo& g = d.side_info->ch[0].gr[0];
    g = LongGranule();
    g.global_gain = 214;  // gain 2
    g.preflag = 1;
    // With scalefac_scale 1, the band exponent is −(scale factor + pretab), so scale factor 3 with
    // pretab 0 gives 1/8. Gain 214 adds 2^((214−210)/4) = 2.
    g.scalefac_scale = 1;
    for (int b = 0; b < 23; ++b) d.scale_factors[0].l[b] = b % 4;
    for (int i = 0; i < 576; ++i) d.huffman_values[i] = (i % 7) - 3;
    // The expectation applies the exact |v|^(4/3) to this value too, so values past the power
    // table must still requantise correctly.
    d.huffman_values[5] = 8206;  // beyond the power table
    d.nonzero_lines[0] = 500;
    float out[576];
    d.Requantize(out, 0, 0);
    const int* lb = kMpaSfBandIndex[3];
    for (int i = 0; i < 576; ++i) {
        int cb = 0;
        while (lb[cb + 1] <= i) ++cb;
        const int v = d.huffman_values[i];
        const double expect = i >= 500 ? 0.0
                                        : (v < 0 ? -1 : 1) * std::pow(std::abs(v), 4.0 / 3.0) * 2.0 *
                                              std::pow(2.0, -0.5 * ((d.scale_factors[0].l[cb] + kMpaPretab[cb]) << 1));
        ASSERT_NEAR(out[i], expect, std::abs(expect) * 1e-5) << "line " << i;
    }

    // Short blocks: window w of band b uses s[w][b] and subblock_gain[w].
    for (int mixed = 0; mixed < 2; ++mixed) {
        g = LongGranule();
        g.window_switching_flag = 1;
        g.block_type = 2;
        g.mixed_block_flag = static_cast<uint32_t>(mixed);
        // Window w has a subblock_gain of w, and each gain step scales by 2^−2. Together with
        // scale factor s at multiplier 0.5, this gives 2^(−0.5·(s + 4w)); window 2 with s 3 gives
        // 2^−5.5.
        g.subblock_gain[0] = 0;
        g.subblock_gain[1] = 1;
        g.subblock_gain[2] = 2;
        for (int w = 0; w < 3; ++w)
            for (int b = 0; b < 13; ++b) d.scale_factors[0].s[w][b] = (b + w) % 5;
        for (int b = 0; b < 23; ++b) d.scale_factors[0].l[b] = 1;
        for (int i = 0; i < 576; ++i) d.huffman_values[i] = 1;
        d.nonzero_lines[0] = 576;
        d.Requantize(out, 0, 0);
        const int* sb = kMpaSfBandIndex[3] + 23;
        for (int i = 0; i < 576; ++i) {
            double expect;
            // In mixed blocks the first 36 lines are long ones. Scale factor 1 at multiplier 0.5
            // gives 2^−0.5, and there is no pretab because preflag is 0 again.
            if (mixed && i < 36) {
                expect = std::pow(2.0, -0.5);
            } else {
                int b = 0;
                while (3 * sb[b + 1] <= i) ++b;
                const int width = sb[b + 1] - sb[b];
                const int w = (i - 3 * sb[b]) / width;
                expect = std::pow(2.0, -0.5 * (d.scale_factors[0].s[w][b] + 4 * w));
            }
            ASSERT_NEAR(out[i], expect, expect * 1e-5) << "mixed " << mixed << " line " << i;
        }
    }
}

namespace {

// A two-channel decoder whose channels hold the given spectra (long blocks).
void SetSpectra(MpaLayer3Decoder& d, const std::vector<float>& left, const std::vector<float>& right) {
    // Lines past a vector's length are set to 0. Both channels are marked full and both granules
    // are reset to long blocks.
    for (int i = 0; i < 576; ++i) {
        d.requantized[0][i] = i < static_cast<int>(left.size()) ? left[i] : 0.0f;
        d.requantized[1][i] = i < static_cast<int>(right.size()) ? right[i] : 0.0f;
    }
    d.nonzero_lines[0] = d.nonzero_lines[1] = 576;
    d.side_info->ch[0].gr[0] = LongGranule();
    d.side_info->ch[1].gr[0] = LongGranule();
}

}  // namespace

TEST(Layer3Stereo, MiddleSide) {
    Harness h(1, 1);
    // Mode 1 with mode_extension 2 is middle/side. With M = S, left = (M+S)/√2 = M·√2 and right =
    // (M−S)/√2 = 0.
    h.header.mode_extension = 2;
    std::vector<float> same(576);
    for (int i = 0; i < 576; ++i) same[i] = std::sin(0.1f * static_cast<float>(i));
    SetSpectra(*h.decoder, same, same);
    h.decoder->ProcessStereo(0);
    for (int i = 0; i < 576; ++i) {
        ASSERT_FLOAT_EQ(h.decoder->stereo_out[0][i], same[i] * 0.70710677f * 2);
        ASSERT_EQ(h.decoder->stereo_out[1][i], 0.0f);
    }
    // Plain stereo copies.
    h.header.mode = 0;
    std::vector<float> other(576, 0.25f);
    SetSpectra(*h.decoder, same, other);
    h.decoder->ProcessStereo(0);
    for (int i = 0; i < 576; ++i) {
        ASSERT_EQ(h.decoder->stereo_out[0][i], same[i]);
        ASSERT_EQ(h.decoder->stereo_out[1][i], 0.25f);
    }
}

TEST(Layer3Stereo, MpegOneIntensityLongBlocks) {
    // The right channel carries data up to line 40 (band 8 at 44.1 kHz): intensity
    // from band 9; bands 9-20 take their l values, band 21 that of band 20.
    Harness h(1, 1);
    h.header.mode_extension = 1;
    MpaLayer3Decoder& d = *h.decoder;
    std::vector<float> left(576, 1.0f), right(41, 0.5f);
    SetSpectra(d, left, right);
    const int positions[23] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 7, 3, 9, 0, 1, 2, 3, 4, 5, 5, 0, 0};
    for (int b = 0; b < 23; ++b) d.scale_factors[1].l[b] = positions[b];
    d.ProcessStereo(0);
    const int* lb = kMpaSfBandIndex[3];
    for (int i = 0; i < 576; ++i) {
        int cb = 0;
        while (lb[cb + 1] <= i) ++cb;
        const float m = d.requantized[0][i];
        float el = m, er = i < 41 ? 0.5f : 0.0f;
        const int p = cb >= 21 ? positions[20] : positions[cb];
        if (cb >= 9 && p < 7) {
            // Position p splits m in the ratio tan(pπ/12). Band 12 has p = 3, and tan(π/4) = 1
            // gives 0.5 to each channel. p = 6 is an infinite ratio, approximated here.
            const double ratio = p == 6 ? 1e11 : std::tan(p * 3.14159265358979 / 12);
            er = static_cast<float>(m / (1 + ratio));
            el = static_cast<float>(m * ratio / (1 + ratio));
        }
        ASSERT_NEAR(d.stereo_out[0][i], el, 1e-5) << "line " << i;
        ASSERT_NEAR(d.stereo_out[1][i], er, 1e-5) << "line " << i;
    }
    // Position 0: all in the right channel; 6: all in the left.
    EXPECT_NEAR(d.stereo_out[0][lb[9]], 0.0f, 1e-6);
    EXPECT_NEAR(d.stereo_out[1][lb[9]], 1.0f, 1e-6);
    EXPECT_NEAR(d.stereo_out[0][lb[10]], 1.0f, 1e-6);
    EXPECT_NEAR(d.stereo_out[1][lb[10]], 0.0f, 1e-6);
}

TEST(Layer3Stereo, LsfIntensityFactorsAndIllegalPositions) {
    Harness h(0, 1, 0);  // 22.05 kHz
    h.header.mode_extension = 3;  // intensity and middle/side
    MpaLayer3Decoder& d = *h.decoder;
    // The calls take a position, a step and a column. Step 0 is 2^−1/4 and step 1 is 2^−1/2. An
    // odd position p scales the left factor by step^((p+1)/2) and an even one scales the right by
    // step^(p/2). So (3, 0) gives a left factor of 2^−0.5, (4, 1) a right factor of 0.5, and 0
    // leaves both at 1.
    d.LsfIntensityRatios(3, 0, 0);
    EXPECT_FLOAT_EQ(d.intensity_factors[0][0], std::pow(2.0f, -0.5f));
    EXPECT_FLOAT_EQ(d.intensity_factors[1][0], 1.0f);
    d.LsfIntensityRatios(4, 1, 1);
    EXPECT_FLOAT_EQ(d.intensity_factors[0][1], 1.0f);
    EXPECT_FLOAT_EQ(d.intensity_factors[1][1], 0.5f);
    d.LsfIntensityRatios(0, 1, 2);
    EXPECT_FLOAT_EQ(d.intensity_factors[0][2], 1.0f);
    EXPECT_FLOAT_EQ(d.intensity_factors[1][2], 1.0f);

    // Right channel empty: every band is intensity-coded, except where the
    // position is the largest its width allows (then middle/side applies).
    std::vector<float> left(576, 2.0f);
    SetSpectra(d, left, {});
    // With the right channel empty, intensity covers every band from band 0. Bands 21 and 22 reuse
    // band 20's position, which is 4.
    for (int b = 0; b < 23; ++b) {
        d.scale_factors[1].l[b] = b % 8;
        d.intensity_max[1].l[b] = 7;  // 3-bit positions: 7 is not intensity-coded
    }
    // Band 4 is given a largest position of 3 to match its position 3. It is therefore not
    // intensity-coded and falls back to middle/side: 2/√2 on both sides.
    d.intensity_max[1].l[4] = 3;
    d.scale_factors[1].l[4] = 3;
    d.ProcessStereo(0);
    const int* lb = kMpaSfBandIndex[0];
    for (int i = 0; i < 576; ++i) {
        int cb = 0;
        while (lb[cb + 1] <= i) ++cb;
        const int p = cb >= 21 ? d.scale_factors[1].l[20] : d.scale_factors[1].l[cb];
        float el, er;
        if (p == 7 || cb == 4) {
            el = er = 2.0f * 0.70710677f;
        } else if (p == 0) {
            el = er = 2.0f;
        } else if (p & 1) {
            el = 2.0f * std::pow(2.0f, -0.25f * static_cast<float>((p + 1) / 2));
            er = 2.0f;
        } else {
            el = 2.0f;
            er = 2.0f * std::pow(2.0f, -0.25f * static_cast<float>(p / 2));
        }
        ASSERT_NEAR(d.stereo_out[0][i], el, 1e-5) << "line " << i;
        ASSERT_NEAR(d.stereo_out[1][i], er, 1e-5) << "line " << i;
    }
    // The right channel's scalefac_compress bit 0 selects the 2^(-p/2) steps
    // (band 1 has position 1: left factor 2^(-1/2)).
    d.side_info->ch[1].gr[0].scalefac_compress = 1;
    d.ProcessStereo(0);
    EXPECT_NEAR(d.stereo_out[0][lb[1]], 2.0f * std::pow(2.0f, -0.5f), 1e-5);
    EXPECT_NEAR(d.stereo_out[1][lb[1]], 2.0f, 1e-5);
}

TEST(Layer3Stereo, IntensityShortBlocksPerWindow) {
    // 44.1 kHz short blocks: window 1 of the right channel has data in band 5, the
    // other windows none. Window 1 is intensity-coded from band 6, the others from 0.
    Harness h(1, 1);
    h.header.mode_extension = 1;
    MpaLayer3Decoder& d = *h.decoder;
    std::vector<float> left(576, 1.0f);
    SetSpectra(d, left, {});
    const int* sb = kMpaSfBandIndex[3] + 23;
    const int w5 = sb[6] - sb[5];
    // This line lies in the second window's slice of band 5 in the unreordered layout. Right data
    // is therefore present only in window 1, at band 5.
    d.requantized[1][3 * sb[5] + w5 + 1] = 0.5f;
    for (int ch = 0; ch < 2; ++ch) {
        d.side_info->ch[ch].gr[0].window_switching_flag = 1;
        d.side_info->ch[ch].gr[0].block_type = 2;
    }
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 13; ++b) d.scale_factors[1].s[w][b] = 0;  // all to the right
    d.ProcessStereo(0);
    for (int b = 0; b < 13; ++b) {
        const int width = sb[b + 1] - sb[b];
        for (int w = 0; w < 3; ++w) {
            const bool coded = w != 1 || b >= 6;
            const int line = 3 * sb[b] + w * width;
            EXPECT_NEAR(d.stereo_out[0][line], coded ? 0.0f : 1.0f, 1e-6) << "band " << b << " window " << w;
        }
    }
}

namespace {

void ExpectAliasBoundary(const float* before, const float* after, int sb) {
    static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
        const double cs = 1 / std::sqrt(1 + c[i] * c[i]), ca = c[i] / std::sqrt(1 + c[i] * c[i]);
        const double a = before[18 * sb + 17 - i], b = before[18 * (sb + 1) + i];
        EXPECT_NEAR(after[18 * sb + 17 - i], a * cs - b * ca, 1e-3) << "boundary " << sb;
        EXPECT_NEAR(after[18 * (sb + 1) + i], b * cs + a * ca, 1e-3) << "boundary " << sb;
    }
}

}  // namespace

TEST(Layer3Alias, LongBlocksReduceEveryBoundary) {
    Harness h(1, 3);
    MpaLayer3Decoder& d = *h.decoder;
    d.side_info->ch[0].gr[0] = LongGranule();
    float* buf = &d.hybrid_buffer[0][0];
    float before[576];
    for (int i = 0; i < 576; ++i) before[i] = buf[i] = std::cos(0.37f * static_cast<float>(i));
    d.ReduceAliasing(0, 0);
    // There are 31 boundaries between the 32 subbands.
    for (int sb = 0; sb < 31; ++sb) {
        // Each boundary sees values already changed by the previous one only at
        // lines it does not touch, so the original values are its inputs.
        ExpectAliasBoundary(before, buf, sb);
    }
    for (int sb = 0; sb < 32; ++sb)
        for (int i = 8; i < 10; ++i) EXPECT_EQ(buf[18 * sb + i], before[18 * sb + i]);
}

TEST(Layer3Reorder, ShortAndMixedBlocks) {
    for (int rate = 0; rate < 6; ++rate) {
        for (int mixed = 0; mixed < 2; ++mixed) {
            // Rates 0–2 are version 0 and rates 3–5 are version 1, each cycling the
            // sampling-frequency index.
            Harness h(rate < 3 ? 0 : 1, 3, rate % 3);
            MpaLayer3Decoder& d = *h.decoder;
            MpaLayer3GranuleInfo& g = d.side_info->ch[0].gr[0];
            g = LongGranule();
            g.window_switching_flag = 1;
            g.block_type = 2;
            g.mixed_block_flag = static_cast<uint32_t>(mixed);
            float in[576];
            // in[i] = i, so each output value names the input line it came from.
            for (int i = 0; i < 576; ++i) in[i] = static_cast<float>(i);
            d.ReorderShortBlocks(in, 0, 0);
            const float* out = &d.hybrid_buffer[0][0];
            const int* s = kMpaSfBandIndex[d.rate_index] + 23;
            for (int b = 0; b < 13; ++b) {
                const int width = s[b + 1] - s[b];
                for (int f = 0; f < width; ++f)
                    for (int k = 0; k < 3; ++k) {
                        const int line = 3 * s[b] + 3 * f + k;
                        const float expect = (mixed && line < 36) ? static_cast<float>(line)
                                                                  : static_cast<float>(3 * s[b] + k * width + f);
                        ASSERT_EQ(out[line], expect) << "rate " << rate << " line " << line;
                    }
            }
            // Alias reduction: none for short blocks, one boundary for mixed ones.
            float before[576];
            std::copy(out, out + 576, before);
            d.ReduceAliasing(0, 0);
            for (int i = 0; i < 576; ++i) {
                const bool touched = mixed && i >= 10 && i <= 25;
                if (!touched) {
                    ASSERT_EQ(out[i], before[i]) << "line " << i;
                }
            }
            if (mixed) ExpectAliasBoundary(before, out, 0);
        }
    }
}

namespace {

// The windowed inverse transform as the standard writes it.
void DirectImdct(const float* in, double* out, int block_type) {
    // Long types apply a 36-point transform and a window. Type 1 is flat from 18 to 23, a sine
    // tail from 24 to 29 and 0 after that, and type 3 mirrors it.
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 36; ++i) out[i] = 0;
    if (block_type == 2) {
        // For short blocks, three 12-point transforms read every third input (in[w+3k]). Each is
        // windowed and added at offset 6 + 6w, which leaves outputs 0–5 and 30–35 at zero.
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 12; ++i) {
                double y = 0;
                for (int k = 0; k < 6; ++k) y += in[w + 3 * k] * std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1));
                out[6 + 6 * w + i] += y * std::sin(pi / 12 * (i + 0.5));
            }
        return;
    }
    for (int i = 0; i < 36; ++i) {
        double x = 0;
        for (int k = 0; k < 18; ++k) x += in[k] * std::cos(pi / 72 * (2 * i + 19) * (2 * k + 1));
        double win = std::sin(pi / 36 * (i + 0.5));
        if (block_type == 1) {
            if (i >= 18 && i < 24) win = 1;
            if (i >= 24 && i < 30) win = std::sin(pi / 12 * (i - 18 + 0.5));
            if (i >= 30) win = 0;
        }
        if (block_type == 3) {
            if (i < 6) win = 0;
            if (i >= 6 && i < 12) win = std::sin(pi / 12 * (i - 6 + 0.5));
            if (i >= 12 && i < 18) win = 1;
        }
        out[i] = x * win;
    }
}

}  // namespace

TEST(Layer3Imdct, EqualsTheDirectSums) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    for (int trial = 0; trial < 50; ++trial)
        for (int bt = 0; bt < 4; ++bt) {
            float in[18], out[36];
            double expect[36];
            for (float& v : in) v = dist(rng);
            if (trial == 0)
                for (int k = 0; k < 18; ++k) in[k] = k == bt ? 1000.0f : 0.0f;  // single lines
            MpaInverseMdct(in, out, bt);
            DirectImdct(in, expect, bt);
            // The tolerance of 0.02 is absolute, applied to inputs as large as ±1000.
            for (int i = 0; i < 36; ++i) ASSERT_NEAR(out[i], expect[i], 0.02) << "type " << bt << " output " << i;
        }
}

TEST(Layer3Imdct, HybridFilterOverlapsGranules) {
    // Subband by subband against MpaInverseMdct, for long, short and mixed granules,
    // with the upper subbands silent (they must still emit the previous overlap).
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    struct Kind {
        uint32_t ws, bt, mixed;
    };
    for (const Kind k : {Kind{0, 0, 0}, Kind{1, 1, 0}, Kind{1, 2, 0}, Kind{1, 2, 1}, Kind{1, 3, 0}}) {
        Harness h(1, 3);
        MpaLayer3Decoder& d = *h.decoder;
        MpaLayer3GranuleInfo& g = d.side_info->ch[0].gr[0];
        g = LongGranule();
        g.window_switching_flag = k.ws;
        g.block_type = k.bt;
        g.mixed_block_flag = k.mixed;
        float overlap[32][18];
        float input[32][18];
        for (int sb = 0; sb < 32; ++sb)
            for (int i = 0; i < 18; ++i) {
                overlap[sb][i] = d.overlap[0][sb][i] = dist(rng);
                // Subbands 20 and up get zero input. They must still return their stored overlap.
                input[sb][i] = d.hybrid_buffer[sb][i] = sb < 20 ? dist(rng) : 0.0f;
            }
        d.HybridSynthesis(0, 0);
        for (int sb = 0; sb < 32; ++sb) {
            float out[36];
            // Mixed blocks use the long transform (type 0) in subbands 0 and 1, and every other
            // subband uses the granule's block type.
            MpaInverseMdct(input[sb], out, (k.mixed && sb < 2) ? 0 : static_cast<int>(k.bt));
            for (int i = 0; i < 18; ++i) {
                // The first 18 outputs are this transform's first half plus the old overlap. The
                // second half becomes the new overlap.
                ASSERT_NEAR(d.hybrid_buffer[sb][i], out[i] + overlap[sb][i], 1e-5) << "sb " << sb << " i " << i;
                ASSERT_NEAR(d.overlap[0][sb][i], out[18 + i], 1e-5) << "sb " << sb << " i " << i;
            }
        }
    }
}

// Polyphase synthesis: against a direct evaluation of the standard's filter.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "mpa_sink.h"
#include "mpa_synthesis.h"

namespace {

// Keeps every sample in call order, whatever its channel.
class CollectSink : public MpaSampleSink {
public:
    void PutSample(int, int16_t value) override { out.push_back(value); }
    void CommitFrame(int) override {}
    void RequestStop() override {}
    std::vector<int16_t> out;
};

// The standard's synthesis in double precision: 1024-value V shift register, U, window.
class ReferenceSynthesis {
public:
    // One step shifts V by 64, fills V[0..63] by matrixing the 32 subband samples, then sums 16
    // windowed V values for each of the 32 outputs.
    std::vector<double> Step(const float* s) {
        // Shifting from the top down moves each value before its slot is overwritten.
        for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64) * s[k];
            v_[i] = sum;
        }
        std::vector<double> out(32, 0.0);
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 8; ++i) {
                // For output j, window taps 64i + j and 64i + 32 + j pair with V at 128i + j and
                // 128i + 96 + j.
                out[j] += v_[128 * i + j] * D(64 * i + j);
                out[j] += v_[128 * i + 96 + j] * D(64 * i + 32 + j);
            }
        return out;
    }

private:
    // The window table keeps the 16 taps of each position side by side: tap i sits at 16 * (i %
    // 32) + i / 32, so i = 65 reads entry 16 * 1 + 2 = 18.
    static double D(int i) { return kMpaSynthesisWindow[16 * (i % 32) + i / 32]; }
    double v_[1024] = {};
};

TEST(Synthesis, ZeroInputGivesSilence) {
    // 32768 matches the factor the later tests multiply the reference output by.
    MpaPolyphaseSynthesis f(0, 32768.0f);
    CollectSink sink;
    for (int step = 0; step < 4; ++step) f.ProduceSamples(&sink);
    // Four steps of 32 samples each.
    ASSERT_EQ(sink.out.size(), 128u);
    for (int16_t v : sink.out) EXPECT_EQ(v, 0);
}

TEST(Synthesis, ImpulseResponseLastsSixteenSteps) {
    MpaPolyphaseSynthesis f(0, 32768.0f);
    CollectSink sink;
    // The impulse enters V once; V holds 1024 values, 16 steps of 64, so after 16 steps (512
    // outputs) it has shifted out and only zeros remain.
    f.samples[3] = 0.5f;
    for (int step = 0; step < 20; ++step) f.ProduceSamples(&sink);
    bool early = false;
    for (int i = 0; i < 512; ++i) early |= sink.out[i] != 0;
    EXPECT_TRUE(early);
    for (size_t i = 512; i < sink.out.size(); ++i) ASSERT_EQ(sink.out[i], 0) << "sample " << i;
    // ProduceSamples leaves the input samples zeroed, so the impulse is not fed in again.
    for (float s : f.samples) EXPECT_EQ(s, 0.0f);
}

TEST(Synthesis, MatchesTheStandardFilterAndCutsTowardZero) {
    MpaPolyphaseSynthesis f(1, 32768.0f);
    ReferenceSynthesis ref;
    CollectSink sink;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.15f, 0.15f);
    int checked = 0;
    for (int step = 0; step < 64; ++step) {
        float s[32];
        // The same random values go to the filter under test and to the reference.
        for (int k = 0; k < 32; ++k) s[k] = f.samples[k] = dist(rng);
        const std::vector<double> expected = ref.Step(s);
        sink.out.clear();
        f.ProduceSamples(&sink);
        for (int j = 0; j < 32; ++j) {
            const double x = expected[j] * 32768.0;
            const double cut = std::trunc(x);
            // Values within 0.01 of an integer are skipped since float rounding may move them
            // across the truncation point; values beyond 16 bits are left to the clipping test.
            if (std::fabs(x - std::round(x)) < 0.01 || std::fabs(x) > 32767) continue;  // too close to call
            // Truncation goes toward zero: x = -3.7 must give -3, not -4.
            ASSERT_EQ(sink.out[j], static_cast<int16_t>(cut)) << "step " << step << " sample " << j << " x " << x;
            ++checked;
        }
    }
    // At least 1500 of the 2048 outputs must have been clear enough to check.
    EXPECT_GT(checked, 1500);
}

TEST(Synthesis, ClipsToSixteenBits) {
    MpaPolyphaseSynthesis f(0, 32768.0f);
    ReferenceSynthesis ref;
    CollectSink sink;
    for (int step = 0; step < 24; ++step) {
        float s[32] = {};
        // Bands 0 and 1 at plus or minus 2.0, flipping sign each step, drive the output far past
        // 16 bits.
        s[0] = s[1] = (step % 2) ? 2.0f : -2.0f;
        std::copy(s, s + 32, f.samples);
        const std::vector<double> expected = ref.Step(s);
        sink.out.clear();
        f.ProduceSamples(&sink);
        for (int j = 0; j < 32; ++j) {
            const double x = expected[j] * 32768.0;
            // The margins keep truncation out of it: anything above 32768 or below -32769 can only
            // end up clipped.
            if (x > 32768.0) {
                EXPECT_EQ(sink.out[j], 32767);
            }
            if (x < -32769.0) {
                EXPECT_EQ(sink.out[j], -32768);
            }
        }
    }
    bool high = false, low = false;
    for (int16_t v : sink.out) {
        high |= v == 32767;
        low |= v == -32768;
    }
    // Only the last step's output is still in sink.out here.
    EXPECT_TRUE(high || low);
}

TEST(Synthesis, MatrixingRows) {
    MpaPolyphaseSynthesis f(0, 32768.0f);
    const int p = f.write_pos;
    float* cur = f.current;
    // `other` is whichever of v[0] and v[1] is not the current buffer.
    float* other = cur == f.v[0] ? f.v[1] : f.v[0];
    f.samples[0] = 0.25f;
    f.DctIntoV();
    // The expected values are the reference's V[i] and V[32 + i]: for k = 0, i = 0 gives cos(pi/4)
    // and i = 32 gives cos(3pi/4), its negative.
    EXPECT_NEAR(f.At(cur, 0, p), std::cos(M_PI / 4) * 0.25, 1e-6);
    EXPECT_NEAR(f.At(other, 0, p), -std::cos(M_PI / 4) * 0.25, 1e-6);
    float sum = 0;
    // sum adds up the values as they are stored.
    for (int k = 0; k < 32; ++k) sum += f.samples[k] = 0.01f * static_cast<float>(k - 7);
    f.DctIntoV();
    // At i = 16 every cosine is cos((2k + 1) pi / 2) = 0, and at i = 48 every cosine is cos((2k +
    // 1) pi) = -1, so row 16 reads zero in the current buffer and minus the sum in the other.
    EXPECT_NEAR(f.At(other, 16, p), -sum, 1e-5);
    EXPECT_EQ(f.At(cur, 16, p), 0.0f);
}

}  // namespace

namespace {

class ChannelSink : public MpaSampleSink {
public:
    // The channel is kept with each sample so the order of channels is compared too.
    void PutSample(int channel, int16_t value) override { out.push_back({channel, value}); }
    void CommitFrame(int) override {}
    void RequestStop() override {}
    std::vector<std::pair<int, int16_t>> out;
};

}  // namespace

// The two-channel step (vectorised side by side) gives what two one-channel steps give.
TEST(Synthesis, PairOfChannelsEqualsTwoSingleSteps) {
    // Separate filters for the single and pair paths, so both start from the same empty history.
    MpaPolyphaseSynthesis a1(0, 32768.0f), b1(1, 32768.0f), a2(0, 32768.0f), b2(1, 32768.0f);
    ChannelSink single, pair;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-0.6f, 0.6f);  // clipping included
    for (int step = 0; step < 40; ++step) {
        // The inputs are 32-byte aligned as they are handed to the vectorised pair step.
        alignas(32) float in_a[32], in_b[32];
        for (int k = 0; k < 32; ++k) {
            in_a[k] = a1.samples[k] = dist(rng);
            in_b[k] = b1.samples[k] = dist(rng);
        }
        a1.ProduceSamples(&single);
        b1.ProduceSamples(&single);
        MpaPolyphaseSynthesis::ProducePair(&a2, &b2, in_a, in_b, &pair);
    }
    // Channel tags and values must match in the same order, so the pair step must emit what the
    // two single steps emit, one after the other.
    EXPECT_EQ(pair.out, single.out);
}

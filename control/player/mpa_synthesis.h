// Polyphase synthesis filter: 32 subband samples of one channel to 32 PCM samples.
#pragma once

class MpaSampleSink;

// D[32t + j] of the standard's synthesis window at entry 16j + t.
extern const float kMpaSynthesisWindow[512];

class MpaPolyphaseSynthesis {
public:
    MpaPolyphaseSynthesis(int channel, float scale);

    void Reset();
    // One synthesis step: 32 PutSample calls on the sink, then the inputs are zeroed.
    void ProduceSamples(MpaSampleSink* sink);
    // ProduceSamples of a and then of b (two channels) with in_a and in_b as their inputs,
    // the two transforms side by side; the filters' own inputs stay as they are.
    static void ProducePair(MpaPolyphaseSynthesis* a, MpaPolyphaseSynthesis* b, const float* in_a, const float* in_b,
                            MpaSampleSink* sink);
    void DctIntoV();
    void WindowToPcm(MpaSampleSink* sink);
    // Stores a transform's output X as column write_pos of both V buffers.
    void StoreV(const float* X);
    // Moves on to the next step and zeroes the inputs.
    void Advance();

    // Two V buffers of 32 rows by 16 columns, stored column by column (entry
    // 32 * column + row) so that one step writes and each tap reads contiguous values.
    alignas(32) float v[2][512];
    float* current;
    int write_pos;
    // Input: subband sample k at index k; 0 after every step.
    alignas(16) float samples[32];
    int channel;
    float scale;

    float* Other() { return current == v[0] ? v[1] : v[0]; }
    // Column write_pos of a V buffer.
    float* Column(float* buffer) const { return buffer + 32 * write_pos; }

    // V value of a buffer at (row, column).
    float At(const float* buffer, int row, int column) const { return buffer[32 * column + row]; }
};

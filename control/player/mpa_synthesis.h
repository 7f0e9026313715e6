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
    void DctIntoV();
    void WindowToPcm(MpaSampleSink* sink);

    // Two V buffers of 32 rows by 16 columns, stored column by column (entry
    // 32 * column + row) so that one step writes and each tap reads contiguous values.
    alignas(16) float v[2][512];
    float* current;
    int write_pos;
    // Input: subband sample k at index k; 0 after every step.
    alignas(16) float samples[32];
    int channel;
    float scale;

    // V value of a buffer at (row, column).
    float At(const float* buffer, int row, int column) const { return buffer[32 * column + row]; }
};

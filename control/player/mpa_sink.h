// Output sinks of the MPEG player: the wave device, a WAV file, raw PCM.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "platform/kernel/sync.h"
#include "platform/winmm/mmio.h"
#include "platform/winmm/waveout.h"

struct MpaPlayerArgs;

static_assert(std::endian::native == std::endian::little, "PCM is written in host order");

// Abstract output: signed 16-bit samples, channels interleaved with channel 0 first.
class MpaSampleSink {
public:
    virtual ~MpaSampleSink() = default;
    virtual void PutSample(int channel, int16_t value) = 0;
    // Called once per decoded frame; the callers pass 1.
    virtual void CommitFrame(int descriptor) = 0;
    virtual void RequestStop() = 0;
    // The 32 samples of one synthesis step of one channel.
    virtual void PutSamples(int channel, const int16_t* values) {
        for (int i = 0; i < 32; ++i) PutSample(channel, values[i]);
    }

    // Set when the output can no longer be written; the decode loop then ends.
    bool failed = false;
};

using platform::winmm::HWAVEOUT;
using platform::winmm::WAVEHDR;

// Stores a sample, low byte first, at *offset of an interleaved buffer of `bytes` bytes and
// moves *offset on by `step`; a sample that does not fit is dropped.
inline void MpaStorePcm(char* data, int bytes, int* offset, int step, int16_t value) {
    const int off = *offset;
    if (off + 2 > bytes) return;
    data[off] = static_cast<char>(value & 0xFF);
    data[off + 1] = static_cast<char>((value >> 8) & 0xFF);
    *offset = off + step;
}
// The same for the 32 samples of one synthesis step.
void MpaStorePcm32(char* data, int bytes, int* offset, int step, const int16_t* values);

// Plays through the wave device: three buffers of 32 frames, two on the device while
// the third is filled.
class MpaWaveOutSink : public MpaSampleSink {
public:
    MpaWaveOutSink(int channels, MpaPlayerArgs* args);
    ~MpaWaveOutSink() override;
    MpaWaveOutSink(const MpaWaveOutSink&) = delete;
    MpaWaveOutSink& operator=(const MpaWaveOutSink&) = delete;

    // A frame longer than the first one finds no room for its last samples.
    void PutSample(int channel, int16_t value) override {
        MpaStorePcm(ring[2]->lpData, buffer_bytes, &write_offset[channel], 2 * channels, value);
    }
    void PutSamples(int channel, const int16_t* values) override {
        MpaStorePcm32(ring[2]->lpData, buffer_bytes, &write_offset[channel], 2 * channels, values);
    }
    void CommitFrame(int descriptor) override;
    void RequestStop() override { stopping = true; }

    bool HasBuffers() const { return ring != nullptr && ring[0] != nullptr; }

    int write_offset[2] = {0, 2};
    int channels;
    platform::winmm::WAVEFORMATEX* format = nullptr;
    WAVEHDR** ring = nullptr;
    HWAVEOUT* wave_out = nullptr;
    int frame_count = 0;
    int primed = 0;
    int buffer_bytes = 0;
    bool stopping = false;
    // Counts the buffers the device has played; one per sink.
    platform::kernel::Semaphore* semaphore = nullptr;

private:
    void WriteBuffer(WAVEHDR* hdr);
    void WaitBuffer(WAVEHDR* hdr);
    void Rotate();
    void ResetOffsets();
};

// Device completion callback: for WOM_DONE releases the sink's semaphore by one.
void MpaWaveOutCallback(HWAVEOUT device, unsigned message, uintptr_t instance, uintptr_t param1,
                        uintptr_t param2);

// Raw PCM to a file descriptor (the standard output).
class MpaRawPcmSink : public MpaSampleSink {
public:
    explicit MpaRawPcmSink(int channels);
    void PutSample(int channel, int16_t value) override {
        int16_t* p = write_pointer[channel];
        if (p >= buffer + 2304) return;
        *p = value;
        write_pointer[channel] = p + channels;
    }
    void PutSamples(int channel, const int16_t* values) override;
    void CommitFrame(int descriptor) override;
    void RequestStop() override {}

    int16_t buffer[2304];
    int16_t* write_pointer[2];
    int channels;
    // Where CommitFrame(1) writes: the standard output unless the play says otherwise.
    int descriptor = 1;
};

// Writes a RIFF WAVE file (through a temporary file renamed when the sink is destroyed).
class MpaWaveFileSink : public MpaSampleSink {
public:
    MpaWaveFileSink(int channels, MpaPlayerArgs* args);
    ~MpaWaveFileSink() override;
    MpaWaveFileSink(const MpaWaveFileSink&) = delete;
    MpaWaveFileSink& operator=(const MpaWaveFileSink&) = delete;

    void PutSample(int channel, int16_t value) override {
        MpaStorePcm(buffer, buffer_bytes, &write_offset[channel], 2 * channels, value);
    }
    void PutSamples(int channel, const int16_t* values) override {
        MpaStorePcm32(buffer, buffer_bytes, &write_offset[channel], 2 * channels, values);
    }
    void CommitFrame(int descriptor) override;
    void RequestStop() override {}

    int write_offset[2] = {0, 2};
    int channels;
    int buffer_bytes;  // room for the longest frame
    char* buffer = nullptr;
    platform::winmm::HMMIO mmio = nullptr;
    platform::winmm::MMCKINFO riff_chunk{};
    platform::winmm::MMCKINFO data_chunk{};
    std::string file_name;

private:
    // Says once on the standard error stream why the file cannot be written.
    void Fail();
};

// Channels of the output: 1 for a single-channel first frame or a channel choice, else 2.
int MpaOutputChannels(const MpaPlayerArgs* args);
MpaSampleSink* MpaCreateWaveOutSink(MpaPlayerArgs* args);
MpaSampleSink* MpaCreateWaveFileSink(MpaPlayerArgs* args);
MpaSampleSink* MpaCreateRawPcmSink(MpaPlayerArgs* args);

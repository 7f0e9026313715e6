// One-shot WAV file player: a PCM WAV file played once on the wave device.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/winmm/waveout.h"

class CWaveFilePlayer {
public:
    CWaveFilePlayer() = default;
    CWaveFilePlayer(const CWaveFilePlayer&) = delete;
    CWaveFilePlayer& operator=(const CWaveFilePlayer&) = delete;

    // 1 when the sound is playing, 0 on any failure (then call Stop).
    int Play(const char* path);
    // Stops a sound still playing and releases the device and the memory.
    void Stop();

    // The header block and the data block of the sound (plain allocations).
    platform::winmm::WAVEHDR* header_block = nullptr;
    char* data_block = nullptr;
    platform::winmm::HWAVEOUT wave_out = nullptr;
    platform::winmm::WAVEHDR* wave_header = nullptr;
    char* data = nullptr;
    // Set on the device's thread when the buffer has been played.
    std::atomic<bool> done{false};
};

void WavePlayerCallback(platform::winmm::HWAVEOUT device, unsigned message, uintptr_t instance, uintptr_t param1,
                        uintptr_t param2);

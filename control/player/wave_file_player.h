// One-shot WAV file player: a PCM WAV file played once on the wave device.
//
// The player's own thread opens and checks the file, opens the device and then reads the
// sound a few kilobytes at a time as the device plays it, so neither the caller's time nor
// the memory held depends on the size of the file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/winmm/mmio.h"
#include "platform/winmm/waveout.h"

class CWaveFilePlayer {
public:
    static constexpr int kBuffers = 4;
    static constexpr uint32_t kBufferBytes = 16384;

    CWaveFilePlayer() = default;
    ~CWaveFilePlayer() { Stop(); }
    CWaveFilePlayer(const CWaveFilePlayer&) = delete;
    CWaveFilePlayer& operator=(const CWaveFilePlayer&) = delete;

    // Starts the play and returns at once: 1 when the player's thread runs, 0 when it could
    // not be started (then call Stop). Called once per object.
    int Play(const char* path);
    // Waits until the file has been opened and checked: 1 when the sound plays or has played,
    // 0 when it was refused (not a PCM WAV file, no device...).
    int WaitOpened();
    // Stops a sound still playing and releases the device, the file and the buffers.
    void Stop();

    platform::winmm::HWAVEOUT wave_out = nullptr;
    // Set when the play is over: the device has played the whole sound, or it was refused.
    std::atomic<bool> done{false};

    // The device has returned a buffer (from its completion callback).
    void BufferDone(platform::winmm::WAVEHDR* header);

private:
    void Run(const std::string& path);
    bool Open(const char* path);
    void Feed();
    // Reads the next piece of the sound into the buffer and hands it to the device.
    bool Refill(platform::winmm::WAVEHDR* header);

    std::unique_ptr<platform::kernel::Thread> thread_;
    platform::winmm::HMMIO file_ = nullptr;
    uint64_t remaining_ = 0;  // bytes of the sound not read yet
    std::vector<char> data_;  // the buffers' bytes
    platform::winmm::WAVEHDR headers_[kBuffers] = {};
    std::mutex lock_;
    std::condition_variable wake_;
    // Guarded by lock_.
    int opened_ = -1;  // -1 while the file is being opened, then 1 or 0
    bool stop_ = false;
    int queued_ = 0;  // buffers on the device
    std::vector<platform::winmm::WAVEHDR*> free_;
};

void WavePlayerCallback(platform::winmm::HWAVEOUT device, unsigned message, uintptr_t instance, uintptr_t param1,
                        uintptr_t param2);

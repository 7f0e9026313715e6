// One-shot WAV file player: a PCM WAV file played once on the wave device.
//
// The player's own thread opens and checks the file, opens the device and then reads the
// sound a few kilobytes at a time as the device plays it, so neither the caller's time nor
// the memory held depends on the size of the file. The play's state is shared by the player
// and its thread: a thread that a stop gave up on (a read held by a hung file system) ends
// by itself later, releases the device and the file, and never touches freed memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/kernel/thread.h"
#include "platform/winmm/waveout.h"

class CWaveFilePlayer {
public:
    static constexpr int kBuffers = 4;
    static constexpr uint32_t kBufferBytes = 16384;
    // How long a stop waits for the player's thread before it leaves it to end by itself.
    static constexpr uint32_t kStopWaitMs = 5000;

    // The play: what the player and its thread share (wave_file_player.cpp).
    struct Playback;

    CWaveFilePlayer();
    // Stops the sound without waiting: a thread still running releases everything itself.
    ~CWaveFilePlayer() { Stop(0); }
    CWaveFilePlayer(const CWaveFilePlayer&) = delete;
    CWaveFilePlayer& operator=(const CWaveFilePlayer&) = delete;

    // Starts the play and returns at once: 1 when the player's thread runs, 0 when it could
    // not be started (then call Stop). Called once per object.
    int Play(const char* path);
    // Waits until the file has been opened and checked: 1 when the sound plays or has played,
    // 0 when it was refused (not a PCM WAV file, no device...) or stopped first.
    int WaitOpened();
    // Stops a sound still playing and waits up to `wait_ms` for the player's thread: true
    // when it has ended, and the device, the file and the buffers are released. False when
    // it has not (a read that does not return): it is left to end by itself, opens no device
    // any more and releases everything then; Stop may be called again to wait for it.
    bool Stop(uint32_t wait_ms = kStopWaitMs);

private:
    std::shared_ptr<Playback> play_;
    std::unique_ptr<platform::kernel::Thread> thread_;

public:
    // Set when the play is over: the device has played the whole sound, or it was refused.
    // (The play's own flag, which its thread sets.)
    std::atomic<bool>& done;
};

// The device's completion callback; the instance data is the player's Playback.
void WavePlayerCallback(platform::winmm::HWAVEOUT device, unsigned message, uintptr_t instance, uintptr_t param1,
                        uintptr_t param2);

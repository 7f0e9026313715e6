// For the latency benchmarks: notes when the first sounding block is handed to the audio output
// after it was armed (install FirstSampleTap with SetAudioOutputTap); the MIDI file they play.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline std::atomic<bool> g_armed{false};
inline std::atomic<Clock::rep> g_heard{0};  // when the first sounding block was handed out

inline void FirstSampleTap(const int16_t* s, int frames) {
  if (!g_armed) return;
  for (int i = 0; i < 2 * frames; ++i)
    if (s[i] != 0) {
      g_heard = Clock::now().time_since_epoch().count();
      g_armed = false;
      return;
    }
}

// A MIDI file of one quarter note from the very first tick.
inline std::string QuarterNoteMidi() {
  const std::string track = std::string("\x00\xC0\x00\x00\x90\x3C\x64\x83\x60\x80\x3C\x00\x00\xFF\x2F\x00", 16);
  return std::string("MThd\0\0\0\6\0\0\0\1\1\xE0", 14) + "MTrk" + std::string("\0\0\0", 3) + char(track.size()) + track;
}

}  // namespace bench

// For the latency benchmarks: notes when the first sounding block is handed to the audio output
// after it was armed (install FirstSampleTap with SetAudioOutputTap).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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

}  // namespace bench

// Small sound files made by the tests, and a window that records MCI notifications.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/forms/forms.h"
#include "platform/forms/window.h"
#include "platform/winmm/mci.h"

namespace fixtures {

// Seconds a call on the host's thread may take before a test calls it blocked: the calls
// themselves take milliseconds; the faults this catches held the host for seconds to minutes.
// Sanitized builds on a loaded machine run many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kHostCallBound = 5.0;
#else
inline constexpr double kHostCallBound = 2.0;
#endif

inline void Put16(std::string& s, unsigned v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A PCM WAV file of `frames` frames, every sample `value` (8-bit: unsigned, 16-bit: signed).
inline std::string Wav(int bits, int channels, std::uint32_t rate, int frames, int value) {
  std::string data;
  for (int i = 0; i < frames * channels; ++i) {
    if (bits == 8)
      data += char(value);
    else
      Put16(data, static_cast<unsigned>(value) & 0xFFFF);
  }
  const unsigned align = static_cast<unsigned>(channels * bits / 8);
  std::string s = "RIFF";
  Put32(s, static_cast<std::uint32_t>(36 + data.size()));
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, 1);
  Put16(s, static_cast<unsigned>(channels));
  Put32(s, rate);
  Put32(s, rate * align);
  Put16(s, align);
  Put16(s, static_cast<unsigned>(bits));
  s += "data";
  Put32(s, static_cast<std::uint32_t>(data.size()));
  return s + data;
}

// A WAV file of any coding: its format chunk (`extra` after the 16 common bytes, with its
// size first when not empty) and its samples as given.
inline std::string WavOf(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, unsigned block_align,
                         const std::string& extra, const std::string& data) {
  std::string fmt;
  Put16(fmt, tag);
  Put16(fmt, channels);
  Put32(fmt, rate);
  Put32(fmt, rate * block_align);
  Put16(fmt, block_align);
  Put16(fmt, bits);
  if (!extra.empty()) {
    Put16(fmt, static_cast<unsigned>(extra.size()));
    fmt += extra;
  }
  std::string s = "RIFF";
  Put32(s, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  s += "WAVEfmt ";
  Put32(s, static_cast<std::uint32_t>(fmt.size()));
  s += fmt + "data";
  Put32(s, static_cast<std::uint32_t>(data.size()));
  return s + data;
}

// Microsoft ADPCM's format extra: samples per block, then the predictor pairs (by default the
// seven standard ones).
inline std::string MsAdpcmExtra(unsigned samples_per_block,
                                const std::vector<int>& coefs = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) {
  std::string e;
  Put16(e, samples_per_block);
  Put16(e, static_cast<unsigned>(coefs.size() / 2));
  for (int c : coefs) Put16(e, static_cast<unsigned>(c) & 0xFFFF);
  return e;
}

// A mono Microsoft ADPCM block of `size` bytes: predictor, step, the two first samples (the
// second first), then the bytes of nibbles repeated.
inline std::string MsAdpcmBlock(int predictor, int delta, int sample1, int sample2, char nibbles, std::size_t size) {
  std::string b(1, char(predictor));
  for (int v : {delta, sample1, sample2}) Put16(b, static_cast<unsigned>(v) & 0xFFFF);
  b.resize(size, nibbles);
  return b;
}

inline std::string Chunk(const std::string& id, const std::string& body) {
  std::string s = id;
  for (int shift = 24; shift >= 0; shift -= 8) s += char((body.size() >> shift) & 0xFF);
  return s + body;
}

// A standard MIDI file of one track: 480 ticks per quarter note at 120 beats per minute; one
// note from tick 0 to `note_ticks`, the end of the track at `end_ticks`.
inline std::string Midi(int note_ticks = 240, int end_ticks = 480) {
  auto varlen = [](int v) {
    std::string r(1, char(v & 0x7F));
    while (v >>= 7) r.insert(r.begin(), char(0x80 | (v & 0x7F)));
    return r;
  };
  std::string track;
  track += std::string("\x00\xC0\x00", 3);          // program 0
  track += std::string("\x00\x90\x3C\x64", 4);      // note on
  track += varlen(note_ticks) + std::string("\x80\x3C\x00", 3);
  track += varlen(end_ticks - note_ticks) + std::string("\xFF\x2F\x00", 3);
  return Chunk("MThd", std::string("\x00\x00\x00\x01\x01\xE0", 6)) + Chunk("MTrk", track);
}

// A file of `size` bytes that starts with `head` and holds nothing else (no disk space taken).
inline std::string Sparse(const std::string& path, const std::string& head, off_t size) {
  std::ofstream(path, std::ios::binary) << head;
  if (::truncate(path.c_str(), size) != 0) return "";
  return path;
}

inline std::string VarLen(std::uint32_t v) {
  std::string r(1, char(v & 0x7F));
  while (v >>= 7) r.insert(r.begin(), char(0x80 | (v & 0x7F)));
  return r;
}

// A standard MIDI file of one track with the events given (ending with the end of the track),
// with a header of `header_bytes` bytes (6 in the standard).
inline std::string MidiOf(const std::string& events, unsigned division = 480, unsigned header_bytes = 6) {
  std::string header = {0, 0, 0, 1, char(division >> 8), char(division & 0xFF)};
  header.resize(header_bytes, '\0');
  return Chunk("MThd", header) + Chunk("MTrk", events + std::string("\x00\xFF\x2F\x00", 4));
}

// About `bytes` bytes of MIDI with every event at tick 0: notes on and off, three bytes each.
inline std::string NoteBurstMidi(std::size_t bytes) {
  std::string events = std::string("\x00\x90\x3C\x64", 4);
  events.reserve(bytes + 16);
  while (events.size() < bytes) events += std::string("\x00\x3C\x00\x00\x3C\x64", 6);
  return MidiOf(events + std::string("\x00\x3C\x00", 3));
}

// 1 µs per quarter note and 32767 ticks to it: about 74 ms long, and more than 2^31 ticks.
inline std::string TickOverflowMidi() {
  std::string events = std::string("\x00\xFF\x51\x03\x00\x00\x01\x00\x90\x3C\x64", 11);
  for (int i = 0; i < 9; ++i) events += VarLen(0x0FFFFFFF) + std::string("\x3C\x64", 2);
  return MidiOf(events + std::string("\x00\x80\x3C\x00", 4), 0x7FFF);
}

inline std::string WriteFile(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Lets pending events run until the condition holds; false after `seconds`.
inline bool PumpUntil(const std::function<bool()>& done, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::forms::Application::DoEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A hidden window that keeps every MM_MCINOTIFY as (wParam, lParam).
class NotifyWindow {
 public:
  NotifyWindow() {
    handle_ = platform::forms::CreateWindow({}, [this](platform::win::HWND, platform::win::UINT m,
                                                      platform::forms::WPARAM w, platform::forms::LPARAM l) {
      if (m == platform::winmm::MM_MCINOTIFY) seen.emplace_back(unsigned(w), unsigned(l));
      return platform::forms::LRESULT(0);
    });
  }
  ~NotifyWindow() { platform::forms::DestroyWindow(handle_); }
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;
  platform::winmm::DWORD_PTR callback() const { return reinterpret_cast<platform::winmm::DWORD_PTR>(handle_); }
  std::vector<std::pair<unsigned, unsigned>> seen;  // (notification, device id)

 private:
  platform::win::HWND handle_;
};

}  // namespace fixtures

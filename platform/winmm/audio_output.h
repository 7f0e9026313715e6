// The process's one audio output: an SDL audio device opened at first need and kept to the
// end of the run, mixing every sound that plays (wave devices, waveaudio and sequencer plays).
// Mixing is in float, clipped to 16 bits on the way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/winmm/waveout.h"

struct _SDL_AudioStream;

namespace platform::winmm {

inline constexpr int kOutputRate = 44100;
inline constexpr int kOutputChannels = 2;
inline constexpr int kOutputFrames = 512;  // frames per device buffer

// Something that plays through the output.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Audio thread, with the output locked: adds `frames` frames of interleaved stereo float at
  // kOutputRate into `mix`. Returns false when it has nothing more to give; the source is then
  // taken out and Finished() runs on the audio thread, outside the lock.
  virtual bool Mix(float* mix, int frames) = 0;
  virtual void Finished() {}
};

// Opens the device at the first call; false when no output can be opened, and from the
// moment the output has closed at the end of the process.
bool AudioOutputOpen();
// The output closes at the end of the process (from the first open on). Calling this sets
// that close now: what is set to run at the end of the process after the call (a static
// object built later) runs before the output closes, and can still stop its sounds.
void AudioOutputCloseAtExit();
// True once the output has closed at the end of the process: nothing opens a device then.
bool AudioOutputClosedForExit();
// Adds a source (opening the output when needed); false when the output cannot be opened.
bool AudioOutputAdd(std::shared_ptr<AudioSource> source);
// Takes a source out; once this returns its Mix never runs again. Finished() is not called.
// False when it was not (or no longer) in the output.
bool AudioOutputRemove(const AudioSource* source);
// Sources playing now.
int AudioOutputSources();

// Sees every block of 16-bit stereo samples as it is handed to the device, on the audio
// thread (for tests and benchmarks); null for none.
using AudioOutputTap = void (*)(const int16_t* samples, int frames);
void SetAudioOutputTap(AudioOutputTap tap);

// Converts PCM of one format (8-bit unsigned, 16- or 32-bit signed or 32-bit float, any
// number of channels SDL converts, any rate) to the output's and adds it into a mix. Not thread-safe: used by one source under the output's
// lock.
class PcmConverter {
 public:
  // `format`: PCM with 8, 16 or 32 bits, or IEEE float with 32; at least one channel.
  explicit PcmConverter(const WAVEFORMATEX& format);
  ~PcmConverter();
  PcmConverter(const PcmConverter&) = delete;
  PcmConverter& operator=(const PcmConverter&) = delete;
  bool ok() const { return stream_ != nullptr; }

  // Adds up to `frames` output frames into `mix`, taking source bytes from `pull(data, max)`
  // (whole source frames; it answers the bytes it gave, 0 for none now) as needed. When `pull`
  // has nothing and `ended` is true, the rest of what was taken comes out to its last sample.
  // Answers the frames added.
  template <class Pull>
  int Mix(float* mix, int frames, bool ended, Pull&& pull) {
    if (!draining_) {
      const std::size_t want = static_cast<std::size_t>(frames) * kOutputChannels * sizeof(float);
      while (Available() < want) {
        const std::size_t n = pull(input_, sizeof input_ - sizeof input_ % block_);
        if (n == 0) {
          if (ended) Drain();
          break;
        }
        Put(input_, n);
      }
    }
    return Take(mix, frames);
  }
  // Source frames taken so far whose sound has come out (or been dropped by Clear).
  std::uint64_t FramesDone() const;
  // Everything taken has come out.
  bool Empty() const { return !draining_ && in_frames_ == 0; }
  // Drops what is inside (a reset of the device).
  void Clear();

 private:
  std::size_t Available() const;
  void Put(const char* data, std::size_t bytes);
  void Drain();
  int Take(float* mix, int frames);

  _SDL_AudioStream* stream_ = nullptr;
  std::uint32_t rate_ = 0;
  std::size_t block_ = 1;
  char silence_ = 0;
  std::uint64_t done_before_ = 0;  // frames done before the current run
  std::uint64_t in_frames_ = 0;    // source frames put in the current run
  std::uint64_t out_frames_ = 0;   // output frames taken in the current run
  std::uint64_t out_limit_ = 0;    // while draining: the output frames the run makes
  bool draining_ = false;
  char input_[4096];
  float output_[1024 * kOutputChannels];
};

}  // namespace platform::winmm

/*
 * Mixes any number of AudioSource objects into one SDL playback device, and converts wave formats
 * to the device's float layout. The first AudioOutputAdd or AudioOutputOpen opens the device. SDL
 * then calls Fill on its own thread, which mixes every registered source, turns the sum into
 * 16-bit samples and removes sources whose Mix reports them done. A single process-wide Output
 * holds the shared state: open_lock orders opening and closing, and lock guards the source list
 * and the mix buffers. The close is tied to process exit, and after it the device is never opened
 * again. PcmConverter pushes a source's bytes through an SDL audio stream and counts frames in and
 * out, to report progress and to cut off the padding at the end of a run.
 */
#include "platform/winmm/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::winmm {

namespace {

struct Output {
  std::mutex open_lock;   // opening the device
  std::mutex lock;        // the sources; held while mixing
  SDL_AudioDeviceID device = 0;
  // Read without open_lock on the fast path of AudioOutputOpen, so it is atomic; it is only
  // changed under open_lock.
  std::atomic<bool> open{false};
  bool close_set = false;                 // the close at exit is set (under open_lock)
  std::atomic<bool> closed_for_exit{false};
  std::vector<std::shared_ptr<AudioSource>> sources;
  std::vector<float> mix;
  std::vector<int16_t> out;
  // Atomic because SetAudioOutputTap can change it while Fill runs on the device's thread.
  std::atomic<AudioOutputTap> tap{nullptr};
};

Output& O() {
  static auto* output = new Output;  // kept to the end: the device's thread uses it
  return *output;
}

void SDLCALL Fill(void*, Uint8* stream, int len) {
  Output& o = O();
  // len is in bytes: with kOutputChannels at 2, 4096 bytes give 1024 frames.
  const int frames = len / static_cast<int>(kOutputChannels * sizeof(int16_t));
  std::vector<std::shared_ptr<AudioSource>> finished;
  {
    std::lock_guard guard(o.lock);
    const std::size_t n = static_cast<std::size_t>(frames) * kOutputChannels;
    // The buffers only grow, so after the first callbacks mixing does not allocate.
    if (o.mix.size() < n) o.mix.resize(n), o.out.resize(n);
    std::fill_n(o.mix.begin(), n, 0.0f);
    for (auto it = o.sources.begin(); it != o.sources.end();) {
      // Mix adds into the float buffer and returns false when the source has nothing more. Such
      // sources are moved out here and told after the lock is released, so Finished can take
      // o.lock, for instance through AudioOutputAdd, without deadlocking.
      if ((*it)->Mix(o.mix.data(), frames)) {
        ++it;
      } else {
        finished.push_back(std::move(*it));
        it = o.sources.erase(it);
      }
    }
    // The scale of SDL's 16-bit to float conversion, so that 16-bit sound comes back unchanged.
    for (std::size_t i = 0; i < n; ++i)
      o.out[i] = static_cast<int16_t>(std::clamp(std::lrint(o.mix[i] * 32768.0f), -32768l, 32767l));
    // Sums past full scale were clipped above: 0.8 + 0.5 = 1.3 scales to 42598 and becomes 32767
    // rather than wrapping.
    std::memcpy(stream, o.out.data(), n * sizeof(int16_t));
    // The tap sees exactly the samples handed to the device, still under the lock.
    if (AudioOutputTap tap = o.tap) tap(o.out.data(), frames);
  }
  for (auto& source : finished) source->Finished();
}

void CloseAtExit() {
  Output& o = O();
  std::lock_guard guard(o.open_lock);
  // Set under open_lock, so an AudioOutputOpen that runs afterwards sees it and refuses. The
  // exchange closes the device at most once.
  o.closed_for_exit = true;
  if (o.open.exchange(false)) SDL_CloseAudioDevice(o.device);  // stops the device's thread
}

// With open_lock held.
void SetCloseAtExit(Output& o) {
  // close_set keeps the atexit registration to a single one, however often this is reached.
  if (o.close_set) return;
  o.close_set = true;
  std::atexit(CloseAtExit);  // runs before the audio subsystem is shut down
}

}  // namespace

bool AudioOutputOpen() {
  Output& o = O();
  // The flag is checked again under the lock because another thread may have opened the device in
  // between.
  if (o.open) return true;
  std::lock_guard guard(o.open_lock);
  if (o.open) return true;
  // Once closed for exit, the device stays closed.
  if (o.closed_for_exit || !EnsureSdlAudio()) return false;
  SDL_AudioSpec want{};
  want.freq = kOutputRate;
  want.format = AUDIO_S16SYS;
  want.channels = kOutputChannels;
  want.samples = kOutputFrames;
  want.callback = Fill;
  SDL_AudioSpec have{};
  // With no allowed changes, SDL converts to the requested spec itself, so Fill can rely on want's
  // layout; have is not read.
  o.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (o.device == 0) return false;
  SetCloseAtExit(o);
  o.open = true;
  // The device starts paused; unpausing starts the Fill callbacks.
  SDL_PauseAudioDevice(o.device, 0);
  return true;
}

void AudioOutputCloseAtExit() {
  SdlAudioQuitAtExit();  // after the close
  Output& o = O();
  std::lock_guard guard(o.open_lock);
  // When the device is already open the close is already set, and SetCloseAtExit then adds
  // nothing.
  if (!o.closed_for_exit) SetCloseAtExit(o);
}

bool AudioOutputClosedForExit() { return O().closed_for_exit; }

bool AudioOutputAdd(std::shared_ptr<AudioSource> source) {
  // A null source or a failed open gives false, and nothing is stored.
  if (!source || !AudioOutputOpen()) return false;
  Output& o = O();
  std::lock_guard guard(o.lock);
  o.sources.push_back(std::move(source));
  return true;
}

bool AudioOutputRemove(const AudioSource* source) {
  Output& o = O();
  std::shared_ptr<AudioSource> keep;  // released outside the lock
  std::lock_guard guard(o.lock);
  auto it = std::find_if(o.sources.begin(), o.sources.end(), [&](const auto& s) { return s.get() == source; });
  if (it == o.sources.end()) return false;
  // keep is declared before the guard, so it is destroyed after the unlock, and a source's
  // destructor never runs under the mixing lock.
  keep = std::move(*it);
  o.sources.erase(it);
  return true;
}

int AudioOutputSources() {
  Output& o = O();
  std::lock_guard guard(o.lock);
  return static_cast<int>(o.sources.size());
}

void SetAudioOutputTap(AudioOutputTap tap) { O().tap = tap; }

// ---- PcmConverter ----
//
// SDL's stream keeps the last samples of its input back for its resampler and, depending on
// how the input was cut, its flush does not always hand them out. So the end of a run is
// pushed out with silence, and the output is cut where the run's own samples end.

PcmConverter::PcmConverter(const WAVEFORMATEX& f) {
  SDL_AudioFormat in = 0;
  if (f.wFormatTag == WAVE_FORMAT_PCM)
    in = f.wBitsPerSample == 8 ? AUDIO_U8 : f.wBitsPerSample == 16 ? AUDIO_S16LSB : f.wBitsPerSample == 32 ? AUDIO_S32LSB : 0;
  else if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f.wBitsPerSample == 32)
    in = AUDIO_F32LSB;
  // Unsupported input (for instance 24-bit PCM), zero channels or a zero rate leave stream_ null,
  // and the other methods then skip the stream.
  if (in == 0 || f.nChannels < 1 || f.nSamplesPerSec == 0) return;
  rate_ = f.nSamplesPerSec;
  // Bytes per frame: stereo 16-bit gives 4.
  block_ = static_cast<std::size_t>(f.nChannels) * f.wBitsPerSample / 8;
  // 8-bit PCM is unsigned, with silence at 0x80; the other formats are silent at zero bytes.
  silence_ = f.wBitsPerSample == 8 ? char(0x80) : 0;
  stream_ = SDL_NewAudioStream(in, static_cast<Uint8>(f.nChannels), static_cast<int>(f.nSamplesPerSec), AUDIO_F32SYS,
                               kOutputChannels, kOutputRate);
}

PcmConverter::~PcmConverter() {
  if (stream_) SDL_FreeAudioStream(stream_);
}

std::size_t PcmConverter::Available() const {
  // SDL reports errors as negative values, which count as nothing available.
  return stream_ ? static_cast<std::size_t>(std::max(0, SDL_AudioStreamAvailable(stream_))) : 0;
}

std::uint64_t PcmConverter::FramesDone() const {
  // Output frames are mapped back to the input rate and capped by what was put in, so the padding
  // from Drain never counts. With an output rate twice the input rate, 1000 frames taken count as
  // 500.
  return done_before_ + std::min(in_frames_, out_frames_ * rate_ / kOutputRate);
}

void PcmConverter::Put(const char* data, std::size_t bytes) {
  // Frames are counted only when SDL accepted the bytes; a partial frame at the end is not
  // counted.
  if (stream_ && SDL_AudioStreamPut(stream_, data, static_cast<int>(bytes)) == 0) in_frames_ += bytes / block_;
}

void PcmConverter::Drain() {
  if (!stream_ || in_frames_ == 0) return;
  std::memset(input_, silence_, sizeof input_);
  const std::size_t chunk = sizeof input_ - sizeof input_ % block_;
  // The pad is rate/20 + 64 frames: at 22050 Hz that is 1166 frames, or 4664 bytes of stereo
  // 16-bit. It is put in chunks of whole frames that fit in input_.
  for (std::size_t left = (rate_ / 20 + 64) * block_; left > 0;) {  // 50 ms
    const std::size_t n = std::min(left, chunk);
    SDL_AudioStreamPut(stream_, input_, static_cast<int>(n));
    left -= n;
  }
  SDL_AudioStreamFlush(stream_);
  // The run's own length at the output rate, rounded up: 1000 input frames at 22050 Hz give 2000
  // with kOutputRate at 44100.
  out_limit_ = (in_frames_ * kOutputRate + rate_ - 1) / rate_;
  draining_ = true;
}

void PcmConverter::Clear() {
  if (stream_) SDL_AudioStreamClear(stream_);
  // The frames of the dropped run count as done in full, so FramesDone keeps rising across runs
  // while every other counter restarts.
  done_before_ += in_frames_;
  in_frames_ = out_frames_ = out_limit_ = 0;
  draining_ = false;
}

int PcmConverter::Take(float* mix, int frames) {
  // While draining, Take stops at out_limit_, so the silence Drain pushed is never mixed.
  if (draining_) frames = static_cast<int>(std::min<std::uint64_t>(frames, out_limit_ - out_frames_));
  int done = 0;
  while (stream_ && done < frames) {
    const int chunk = std::min(frames - done, static_cast<int>(sizeof output_ / sizeof output_[0]) / kOutputChannels);
    const int got = SDL_AudioStreamGet(stream_, output_, chunk * kOutputChannels * static_cast<int>(sizeof(float)));
    const int got_frames = got > 0 ? got / (kOutputChannels * static_cast<int>(sizeof(float))) : 0;
    float* dst = mix + static_cast<std::size_t>(done) * kOutputChannels;
    // The samples are added to mix, so several sources sum rather than overwrite each other.
    for (int i = 0; i < got_frames * kOutputChannels; ++i) dst[i] += output_[i];
    done += got_frames;
    // A short read means the stream has nothing more for now.
    if (got_frames < chunk) break;
  }
  out_frames_ += static_cast<std::uint64_t>(done);
  // The run ends when the limit is reached or the stream is empty. Clear then folds the run into
  // done_before_ and readies the converter for the next one.
  if (draining_ && (out_frames_ >= out_limit_ || Available() == 0)) Clear();  // the run is out
  return done;
}

}  // namespace platform::winmm

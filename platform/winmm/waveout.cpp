/*
 * Implements a waveOut-style playback device whose state sits in WaveOutDevice under one mutex.
 * WaveOutWrite appends a prepared header to `queue`. On the SDL backend, a WaveOutSource added to
 * the shared audio output pulls bytes from `queue` into a PcmConverter and moves each fully pulled
 * header to `pulled`, tagged with the frame count at which it ends. Once the converter has played
 * that far, the header moves to `done`. A per-device worker thread then flags each done header and
 * calls the callback in order. On the Instant backend, buffers go to the tap and straight to
 * `done`. `completed` and `delivered` count these moves, so Reset and Close can wait until every
 * callback has run.
 */
#include "platform/winmm/waveout.h"

#include "platform/sdl/sdl_init.h"
#include "platform/winmm/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform::winmm {

// The queues, counters and flags are read and written under `lock`; a header goes queue, then
// pulled, then done, or straight to done on Reset, on the Instant backend or when empty.
struct WaveOutDevice {
    WaveOutBackend backend = WaveOutBackend::Sdl;
    std::shared_ptr<AudioSource> source;  // in the audio output while the device is open
    WaveOutProc callback = nullptr;
    uintptr_t instance = 0;
    WAVEFORMATEX format{};

    std::mutex lock;
    std::condition_variable cv;
    std::deque<WAVEHDR*> queue;  // written and not yet played
    size_t play_pos = 0;         // bytes of queue.front() already played
    // Wholly taken by the converter, with the source frame count at which each has played.
    std::deque<std::pair<WAVEHDR*, uint64_t>> pulled;
    std::deque<WAVEHDR*> done;   // played, callback not yet delivered
    uint64_t completed = 0;      // buffers moved to `done`
    uint64_t delivered = 0;      // callbacks delivered
    bool reset = false;          // the converter must drop what it holds
    bool quit = false;
    std::thread worker;
};

namespace {

std::atomic<WaveOutBackend> g_backend{WaveOutBackend::Sdl};
std::atomic<int> g_open_devices{0};
std::atomic<uint64_t> g_buffers_written{0};
std::atomic<WaveOutTap> g_tap{nullptr};

// The device's part of the audio output: its queued buffers in order, converted. A buffer is
// done once its last sample has been handed to the output.
class WaveOutSource : public AudioSource {
public:
    // WaveOutOpen builds this only after FormatSupported has passed, so block_ is at least 1.
    explicit WaveOutSource(WaveOutDevice* dev)
        : dev_(dev), block_(dev->format.nBlockAlign), converter_(dev->format) {}
    bool ok() const { return converter_.ok(); }

    bool Mix(float* mix, int frames) override {
        {
            std::lock_guard<std::mutex> guard(dev_->lock);
            // The reset request is taken before mixing, so samples from buffers that Reset already
            // marked done are dropped rather than played.
            if (dev_->reset) {
                converter_.Clear();
                // After the clear, frame counting restarts from what has played, so later end
                // counts stay comparable with FramesDone.
                pulled_ = converter_.FramesDone();
                dev_->reset = false;
            }
        }
        // Pull takes the device lock itself, so the lock is not held across the mix.
        converter_.Mix(mix, frames, true, [&](char* data, size_t max) { return Pull(data, max); });
        const uint64_t done = converter_.FramesDone();
        bool finished_any = false;
        {
            std::lock_guard<std::mutex> guard(dev_->lock);
            // E.g. a buffer tagged 4410 moves to done once the converter reports 4410 frames
            // played.
            while (!dev_->pulled.empty() && dev_->pulled.front().second <= done) {
                dev_->done.push_back(dev_->pulled.front().first);
                dev_->pulled.pop_front();
                ++dev_->completed;
                finished_any = true;
            }
        }
        if (finished_any) dev_->cv.notify_all();
        return true;
    }

private:
    // Whole frames from the queued buffers; a stray partial frame at the end is filled with
    // silence.
    size_t Pull(char* data, size_t max) {
        std::lock_guard<std::mutex> guard(dev_->lock);
        size_t pos = 0;
        while (pos < max && !dev_->queue.empty()) {
            WAVEHDR* hdr = dev_->queue.front();
            // Zero-length buffers never reach the queue (WaveOutWrite completes them), so normally
            // n > 0 here.
            const size_t n = std::min<size_t>(hdr->dwBufferLength - dev_->play_pos, max - pos);
            if (n > 0) std::memcpy(data + pos, hdr->lpData + dev_->play_pos, n);
            pos += n;
            dev_->play_pos += n;
            if (dev_->play_pos >= hdr->dwBufferLength) {
                dev_->queue.pop_front();
                dev_->play_pos = 0;
                // The end frame rounds up so that a trailing partial frame, padded below, counts:
                // with block 4, pulled_ 100 and pos 10 it is 100 + 3 = 103.
                dev_->pulled.emplace_back(hdr, pulled_ + (pos + block_ - 1) / block_);
            }
        }
        // E.g. with block 4 and pos 10, part is 2 and fill is 2; 8-bit PCM is unsigned with
        // silence at 0x80, and 16-bit is signed with silence at 0.
        if (const size_t part = pos % block_) {
            const size_t fill = block_ - part;
            if (pos + fill > max) {  // no room: give the partial frame back to its buffer
                pos -= part;
                dev_->play_pos = dev_->play_pos >= part ? dev_->play_pos - part : 0;
            } else {
                std::memset(data + pos, dev_->format.wBitsPerSample == 8 ? 0x80 : 0, fill);
                pos += fill;
            }
        }
        // pos is a multiple of block_ here, so pulled_ counts whole frames.
        pulled_ += pos / block_;
        return pos;
    }

    WaveOutDevice* dev_;
    const size_t block_;
    PcmConverter converter_;
    uint64_t pulled_ = 0;  // source frames handed to the converter
};

// The device's own thread: delivers the completion callbacks in order.
void DeliverCompletions(WaveOutDevice* dev) {
    // The lock is dropped around each callback so that the callback can call back into this
    // device; `delivered` rises only after the callback returns, which is what Reset and Close
    // wait on.
    std::unique_lock<std::mutex> lock(dev->lock);
    for (;;) {
        dev->cv.wait(lock, [&] { return dev->quit || !dev->done.empty(); });
        // A quit is honoured only once `done` is empty, so every pending callback is delivered
        // first.
        if (dev->done.empty()) return;  // quit with nothing left
        WAVEHDR* hdr = dev->done.front();
        dev->done.pop_front();
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        lock.unlock();
        if (dev->callback) dev->callback(dev, WOM_DONE, dev->instance, reinterpret_cast<uintptr_t>(hdr), 0);
        lock.lock();
        ++dev->delivered;
        dev->cv.notify_all();
    }
}

// For example, 2 channels of 16 bits need a block align of 4; anything other than 1 to 8 channels
// of 8- or 16-bit PCM at 1000 to 384000 Hz is refused.
bool FormatSupported(const WAVEFORMATEX* f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 8) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 384000) return false;
    return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

// Lets Reset and Close see a call made from inside a callback, where waiting for `delivered` would
// mean waiting on the calling thread itself.
bool IsWorker(const WaveOutDevice* dev) { return dev->worker.get_id() == std::this_thread::get_id(); }

std::mutex g_sdl_audio_lock;
bool g_sdl_quit_set = false;  // under g_sdl_audio_lock
std::atomic<bool> g_sdl_audio_ended{false};

// The flag makes the exit hook register only once per process.
void SetSdlAudioQuit() {  // with g_sdl_audio_lock held
    if (g_sdl_quit_set) return;
    g_sdl_quit_set = true;
    // Hands SDL's audio memory back at exit, unless a device is still in use (or a thread is
    // starting it: the process does not wait for it); nothing starts it again after that.
    std::atexit([] {
        // Set first, so any EnsureSdlAudio after this point fails instead of starting SDL audio
        // again.
        g_sdl_audio_ended = true;
        std::unique_lock<std::mutex> guard(g_sdl_audio_lock, std::try_to_lock);
        if (guard.owns_lock() && g_open_devices == 0 && SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    });
}

}  // namespace

// True if SDL audio was already running or starts now; false once exit has begun.
bool EnsureSdlAudio() {
    std::lock_guard<std::mutex> guard(g_sdl_audio_lock);
    if (g_sdl_audio_ended || AudioOutputClosedForExit()) return false;  // the process is ending
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    if (!sdl::InitSubSystem(SDL_INIT_AUDIO)) return false;
    SetSdlAudioQuit();
    return true;
}

void SdlAudioQuitAtExit() {
    std::lock_guard<std::mutex> guard(g_sdl_audio_lock);
    // Registers the exit hook even when SDL audio was started elsewhere; does nothing once the
    // hook has run.
    if (!g_sdl_audio_ended) SetSdlAudioQuit();
}

// Reads the little-endian fields of a format chunk at fixed offsets; 16 bytes are read whatever
// `size` is, and cbSize is read only when there are 18 or more, else it is 0.
WAVEFORMATEX WaveFormatOfChunk(const unsigned char* chunk, std::size_t size) {
    WAVEFORMATEX f{};
    f.wFormatTag = ReadLe16(chunk);
    f.nChannels = ReadLe16(chunk + 2);
    f.nSamplesPerSec = ReadLe32(chunk + 4);
    f.nAvgBytesPerSec = ReadLe32(chunk + 8);
    f.nBlockAlign = ReadLe16(chunk + 12);
    f.wBitsPerSample = ReadLe16(chunk + 14);
    f.cbSize = size >= 18 ? ReadLe16(chunk + 16) : 0;
    return f;
}

void SetWaveOutBackend(WaveOutBackend backend) { g_backend = backend; }
WaveOutBackend GetWaveOutBackend() { return g_backend; }
int OpenWaveOutDevices() { return g_open_devices; }
uint64_t WaveOutBuffersWritten() { return g_buffers_written; }
void SetWaveOutTap(WaveOutTap tap) { g_tap = tap; }

MMRESULT WaveOutOpen(HWAVEOUT* device, unsigned device_id, const WAVEFORMATEX* format,
                     WaveOutProc callback, uintptr_t instance, uint32_t flags) {
    // Only device 0 or WAVE_MAPPER exists.
    if (device_id != WAVE_MAPPER && device_id != 0) return MMSYSERR_BADDEVICEID;
    if (!FormatSupported(format)) return WAVERR_BADFORMAT;
    const WaveOutBackend backend = g_backend;
    if (backend == WaveOutBackend::Sdl && !EnsureSdlAudio()) return MMSYSERR_NODRIVER;
    // A query returns before any device is made, but only after the checks, so on SDL it still
    // starts the audio subsystem; no handle pointer is needed for it.
    if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (!device) return MMSYSERR_INVALPARAM;
    *device = nullptr;

    auto* dev = new WaveOutDevice;
    dev->backend = backend;
    // The callback is kept only when every bit of CALLBACK_FUNCTION is set; otherwise none is ever
    // called.
    dev->callback = (flags & CALLBACK_FUNCTION) == CALLBACK_FUNCTION ? callback : nullptr;
    dev->instance = instance;
    dev->format = *format;
    if (backend == WaveOutBackend::Sdl) {
        auto source = std::make_shared<WaveOutSource>(dev);
        // On failure no thread exists yet, so deleting the device is enough.
        if (!source->ok() || !AudioOutputOpen()) {
            delete dev;
            return MMSYSERR_NODRIVER;
        }
        dev->source = source;
    }
    dev->worker = std::thread(DeliverCompletions, dev);
    if (dev->source) AudioOutputAdd(dev->source);
    ++g_open_devices;
    *device = dev;
    // WOM_OPEN runs on the caller's thread before this returns.
    if (dev->callback) dev->callback(dev, WOM_OPEN, dev->instance, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutPrepareHeader(HWAVEOUT dev, WAVEHDR* hdr) {
    if (!dev) return MMSYSERR_INVALHANDLE;
    // Only a flag is set; the header is later used by pointer, so it and its data must stay valid
    // until its WOM_DONE.
    if (!hdr || (!hdr->lpData && hdr->dwBufferLength)) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(dev->lock);
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutWrite(HWAVEOUT dev, WAVEHDR* hdr) {
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (!hdr) return MMSYSERR_INVALPARAM;
    {
        std::lock_guard<std::mutex> guard(dev->lock);
        // A header already queued is refused; a write clears WHDR_DONE and sets WHDR_INQUEUE.
        if (!(hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (hdr->dwFlags & WHDR_INQUEUE) return MMSYSERR_INVALPARAM;
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        ++g_buffers_written;
        if (dev->backend == WaveOutBackend::Instant) {
            // The tap runs on the writer's thread with the device lock held.
            if (WaveOutTap tap = g_tap) tap(dev->format, hdr->lpData, hdr->dwBufferLength);
        }
        if (dev->backend == WaveOutBackend::Instant || hdr->dwBufferLength == 0) {
            dev->done.push_back(hdr);
            ++dev->completed;
        } else {
            dev->queue.push_back(hdr);
        }
    }
    dev->cv.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutReset(HWAVEOUT dev) {
    if (!dev) return MMSYSERR_INVALHANDLE;
    std::unique_lock<std::mutex> lock(dev->lock);
    // Pulled headers go first, then queued ones, so `done` keeps the order in which they were
    // written.
    for (auto& [hdr, end] : dev->pulled) {
        dev->done.push_back(hdr);
        ++dev->completed;
    }
    dev->pulled.clear();
    while (!dev->queue.empty()) {
        dev->done.push_back(dev->queue.front());
        dev->queue.pop_front();
        ++dev->completed;
    }
    dev->play_pos = 0;
    // The next Mix sees this and clears the converter of samples from these buffers.
    dev->reset = true;
    dev->cv.notify_all();
    // From the worker it returns at once; those callbacks run after the current one returns.
    if (!IsWorker(dev)) dev->cv.wait(lock, [&] { return dev->delivered == dev->completed; });
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutUnprepareHeader(HWAVEOUT dev, WAVEHDR* hdr) {
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (!hdr) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(dev->lock);
    // The worker clears WHDR_INQUEUE before calling WOM_DONE, so a header can be unprepared from
    // inside its own callback.
    if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutClose(HWAVEOUT dev) {
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (IsWorker(dev)) return MMSYSERR_ERROR;  // not from inside a completion callback
    {
        std::unique_lock<std::mutex> lock(dev->lock);
        // Buffers still queued or being played are refused, so a caller with buffers in flight
        // resets first.
        if (!dev->queue.empty() || !dev->pulled.empty()) return WAVERR_STILLPLAYING;
        dev->cv.wait(lock, [&] { return dev->delivered == dev->completed; });
        dev->quit = true;
    }
    dev->cv.notify_all();
    // The worker delivers any headers left in `done` before it ends, because the quit is honoured
    // only when `done` is empty.
    dev->worker.join();
    // The source is taken out of the output before the device it points to is deleted.
    if (dev->source) AudioOutputRemove(dev->source.get());
    if (dev->callback) dev->callback(dev, WOM_CLOSE, dev->instance, 0, 0);
    --g_open_devices;
    delete dev;
    return MMSYSERR_NOERROR;
}

}  // namespace platform::winmm

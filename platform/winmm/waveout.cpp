#include "platform/winmm/waveout.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::winmm {

struct WaveOutDevice {
    WaveOutBackend backend = WaveOutBackend::Sdl;
    SDL_AudioDeviceID sdl = 0;
    WaveOutProc callback = nullptr;
    uintptr_t instance = 0;
    uint8_t silence = 0;
    WAVEFORMATEX format{};

    std::mutex lock;
    std::condition_variable cv;
    std::deque<WAVEHDR*> queue;  // written and not yet played
    size_t play_pos = 0;         // bytes of queue.front() already played
    std::deque<WAVEHDR*> done;   // played, callback not yet delivered
    uint64_t completed = 0;      // buffers moved to `done`
    uint64_t delivered = 0;      // callbacks delivered
    bool quit = false;
    std::thread worker;
};

namespace {

std::atomic<WaveOutBackend> g_backend{WaveOutBackend::Sdl};
std::atomic<int> g_open_devices{0};
std::atomic<uint64_t> g_buffers_written{0};
std::atomic<WaveOutTap> g_tap{nullptr};

// SDL's audio thread: copies queued buffers into the stream in order.
void SDLCALL FillStream(void* userdata, Uint8* stream, int len) {
    auto* dev = static_cast<WaveOutDevice*>(userdata);
    size_t pos = 0;
    const size_t want = static_cast<size_t>(len);
    bool finished_any = false;
    {
        std::lock_guard<std::mutex> guard(dev->lock);
        while (pos < want && !dev->queue.empty()) {
            WAVEHDR* hdr = dev->queue.front();
            const size_t left = hdr->dwBufferLength - dev->play_pos;
            const size_t n = std::min(left, want - pos);
            if (n > 0) std::memcpy(stream + pos, hdr->lpData + dev->play_pos, n);
            pos += n;
            dev->play_pos += n;
            if (dev->play_pos >= hdr->dwBufferLength) {
                dev->queue.pop_front();
                dev->play_pos = 0;
                dev->done.push_back(hdr);
                ++dev->completed;
                finished_any = true;
            }
        }
    }
    if (pos < want) std::memset(stream + pos, dev->silence, want - pos);
    if (finished_any) dev->cv.notify_all();
}

// The device's own thread: delivers the completion callbacks in order.
void DeliverCompletions(WaveOutDevice* dev) {
    std::unique_lock<std::mutex> lock(dev->lock);
    for (;;) {
        dev->cv.wait(lock, [&] { return dev->quit || !dev->done.empty(); });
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

bool FormatSupported(const WAVEFORMATEX* f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 8) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 384000) return false;
    return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

bool IsWorker(const WaveOutDevice* dev) { return dev->worker.get_id() == std::this_thread::get_id(); }

}  // namespace

bool EnsureSdlAudio() {
    static std::mutex init_lock;
    std::lock_guard<std::mutex> guard(init_lock);
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    static bool registered = false;
    if (!registered) {
        registered = true;
        // Hands SDL's audio memory back at exit, unless a device is still in use.
        std::atexit([] {
            if (g_open_devices == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        });
    }
    return true;
}

void SetWaveOutBackend(WaveOutBackend backend) { g_backend = backend; }
WaveOutBackend GetWaveOutBackend() { return g_backend; }
int OpenWaveOutDevices() { return g_open_devices; }
uint64_t WaveOutBuffersWritten() { return g_buffers_written; }
void SetWaveOutTap(WaveOutTap tap) { g_tap = tap; }

MMRESULT WaveOutOpen(HWAVEOUT* device, unsigned device_id, const WAVEFORMATEX* format,
                     WaveOutProc callback, uintptr_t instance, uint32_t flags) {
    if (device_id != WAVE_MAPPER && device_id != 0) return MMSYSERR_BADDEVICEID;
    if (!FormatSupported(format)) return WAVERR_BADFORMAT;
    const WaveOutBackend backend = g_backend;
    if (backend == WaveOutBackend::Sdl && !EnsureSdlAudio()) return MMSYSERR_NODRIVER;
    if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (!device) return MMSYSERR_INVALPARAM;
    *device = nullptr;

    auto* dev = new WaveOutDevice;
    dev->backend = backend;
    dev->callback = (flags & CALLBACK_FUNCTION) == CALLBACK_FUNCTION ? callback : nullptr;
    dev->instance = instance;
    dev->silence = format->wBitsPerSample == 8 ? 0x80 : 0;
    dev->format = *format;
    if (backend == WaveOutBackend::Sdl) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format->nSamplesPerSec);
        want.format = format->wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(format->nChannels);
        want.samples = 2048;
        want.callback = FillStream;
        want.userdata = dev;
        SDL_AudioSpec have{};
        dev->sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (dev->sdl == 0) {
            delete dev;
            return MMSYSERR_NODRIVER;
        }
    }
    dev->worker = std::thread(DeliverCompletions, dev);
    if (dev->sdl) SDL_PauseAudioDevice(dev->sdl, 0);
    ++g_open_devices;
    *device = dev;
    if (dev->callback) dev->callback(dev, WOM_OPEN, dev->instance, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutPrepareHeader(HWAVEOUT dev, WAVEHDR* hdr) {
    if (!dev) return MMSYSERR_INVALHANDLE;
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
        if (!(hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (hdr->dwFlags & WHDR_INQUEUE) return MMSYSERR_INVALPARAM;
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        ++g_buffers_written;
        if (dev->backend == WaveOutBackend::Instant) {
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
    while (!dev->queue.empty()) {
        dev->done.push_back(dev->queue.front());
        dev->queue.pop_front();
        ++dev->completed;
    }
    dev->play_pos = 0;
    dev->cv.notify_all();
    if (!IsWorker(dev)) dev->cv.wait(lock, [&] { return dev->delivered == dev->completed; });
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutUnprepareHeader(HWAVEOUT dev, WAVEHDR* hdr) {
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (!hdr) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(dev->lock);
    if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutClose(HWAVEOUT dev) {
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (IsWorker(dev)) return MMSYSERR_ERROR;  // not from inside a completion callback
    {
        std::unique_lock<std::mutex> lock(dev->lock);
        if (!dev->queue.empty()) return WAVERR_STILLPLAYING;
        dev->cv.wait(lock, [&] { return dev->delivered == dev->completed; });
        dev->quit = true;
    }
    dev->cv.notify_all();
    dev->worker.join();
    if (dev->sdl) SDL_CloseAudioDevice(dev->sdl);
    if (dev->callback) dev->callback(dev, WOM_CLOSE, dev->instance, 0, 0);
    --g_open_devices;
    delete dev;
    return MMSYSERR_NOERROR;
}

}  // namespace platform::winmm

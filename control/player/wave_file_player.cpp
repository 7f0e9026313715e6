#include "wave_file_player.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/winmm/mmio.h"

using namespace platform::winmm;

struct CWaveFilePlayer::Playback {
    std::mutex lock;
    std::condition_variable wake;
    // Guarded by lock.
    int opened = -1;  // -1 while the file is being opened, then 1 or 0
    bool stop = false;
    int queued = 0;  // buffers on the device
    std::vector<WAVEHDR*> free;

    std::atomic<bool> done{false};

    // The thread's while it runs; then whoever releases the play.
    HMMIO file = nullptr;
    HWAVEOUT wave_out = nullptr;
    uint64_t remaining = 0;  // bytes of the sound not read yet
    std::vector<char> data;  // the buffers' bytes
    WAVEHDR headers[kBuffers] = {};

    void Run(const std::string& path);
    bool Open(const char* path);
    void Feed();
    // Reads the next piece of the sound into the buffer and hands it to the device.
    bool Refill(WAVEHDR* header);
    void BufferDone(WAVEHDR* header);
    // Cuts off a sound still playing and closes the device; frees the buffers.
    void Release();

    bool Stopping() {
        std::lock_guard<std::mutex> guard(lock);
        return stop;
    }
};

void WavePlayerCallback(HWAVEOUT, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    if (message == WOM_DONE)
        reinterpret_cast<CWaveFilePlayer::Playback*>(instance)->BufferDone(reinterpret_cast<WAVEHDR*>(param1));
}

CWaveFilePlayer::CWaveFilePlayer() : play_(std::make_shared<Playback>()), done(play_->done) {}

int CWaveFilePlayer::Play(const char* path) {
    try {
        thread_ = std::make_unique<platform::kernel::Thread>([play = play_, name = std::string(path)]() -> uint32_t {
            play->Run(name);
            return 0;
        });
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> guard(play_->lock);
        play_->opened = 0;
        play_->done = true;
        return 0;
    }
    return 1;
}

int CWaveFilePlayer::WaitOpened() {
    std::unique_lock<std::mutex> lock(play_->lock);
    play_->wake.wait(lock, [this] { return play_->opened != -1; });
    return play_->opened;
}

bool CWaveFilePlayer::Stop(uint32_t wait_ms) {
    {
        std::lock_guard<std::mutex> guard(play_->lock);
        play_->stop = true;
    }
    play_->wake.notify_all();
    if (thread_) {
        if (!thread_->Wait(wait_ms)) return false;  // it releases the play itself when it ends
        thread_.reset();
    }
    play_->Release();  // a sound that ended by itself keeps its device until now
    return true;
}

void CWaveFilePlayer::Playback::Run(const std::string& path) {
    const bool ok = Open(path.c_str());
    {
        std::lock_guard<std::mutex> guard(lock);
        opened = ok ? 1 : 0;
    }
    wake.notify_all();
    if (ok)
        Feed();
    else
        done = true;
    if (file) {
        MmioClose(file);
        file = nullptr;
    }
    // After a stop nobody else may be waiting to release the play.
    if (Stopping()) Release();
}

// The file's format and where its sound is, then the device: nothing of the sound is read.
bool CWaveFilePlayer::Playback::Open(const char* path) {
    file = MmioOpen(path, MMIO_READ | MMIO_ALLOCBUF);
    if (!file) return false;
    const long file_size = MmioFileSize(file);
    MMCKINFO riff{};
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    if (MmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) return false;
    MMCKINFO chunk{};
    chunk.ckid = MakeFourCC('f', 'm', 't', ' ');
    if (MmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return false;
    // The format record: at least the 16 bytes of PCM, at most what a 16-bit size holds.
    if (chunk.cksize < 16 || chunk.cksize > 0xFFFF) return false;
    std::vector<unsigned char> fmt_block(chunk.cksize);
    if (MmioRead(file, reinterpret_cast<char*>(fmt_block.data()), static_cast<long>(chunk.cksize)) !=
        static_cast<long>(chunk.cksize))
        return false;
    // A play stopped while its file was read opens no device (the output may be closing
    // with the process).
    if (Stopping()) return false;
    WAVEFORMATEX format = WaveFormatOfChunk(fmt_block.data(), fmt_block.size());
    if (format.wFormatTag != WAVE_FORMAT_PCM ||
        WaveOutOpen(nullptr, WAVE_MAPPER, &format, nullptr, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
        return false;
    MmioAscend(file, &chunk, 0);
    chunk = MMCKINFO{};
    chunk.ckid = MakeFourCC('d', 'a', 't', 'a');
    if (MmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || chunk.cksize == 0) return false;
    // A size beyond the end of the file is a short read: refused before anything plays.
    if (file_size < 0 || static_cast<uint64_t>(chunk.dwDataOffset) + chunk.cksize > static_cast<uint64_t>(file_size))
        return false;
    if (Stopping()) return false;
    if (WaveOutOpen(&wave_out, WAVE_MAPPER, &format, WavePlayerCallback, reinterpret_cast<uintptr_t>(this),
                    CALLBACK_FUNCTION | WAVE_ALLOWSYNC) != MMSYSERR_NOERROR) {
        wave_out = nullptr;
        return false;
    }
    remaining = chunk.cksize;
    // Whole sample frames in each buffer (a block is at most 8 channels of 16 bits).
    const uint32_t bytes = kBufferBytes - kBufferBytes % format.nBlockAlign;
    data.assign(static_cast<size_t>(kBuffers) * bytes, 0);
    for (int i = 0; i < kBuffers; ++i) {
        headers[i] = WAVEHDR{};
        headers[i].lpData = data.data() + static_cast<size_t>(i) * bytes;
        headers[i].dwBufferLength = bytes;
    }
    return true;
}

// Keeps every buffer that the sound still fills on the device until the last has played.
void CWaveFilePlayer::Playback::Feed() {
    std::unique_lock<std::mutex> guard(lock);
    for (WAVEHDR& header : headers) free.push_back(&header);
    for (;;) {
        while (!stop && remaining > 0 && !free.empty()) {
            WAVEHDR* header = free.back();
            free.pop_back();
            ++queued;  // before the write: the device may return it at once
            guard.unlock();
            const bool written = Refill(header);
            guard.lock();
            if (!written) {
                --queued;
                remaining = 0;  // a read or the device failed: the sound ends here
            }
        }
        if (stop) return;
        if (remaining == 0 && queued == 0) break;
        wake.wait(guard);
    }
    done = true;
}

bool CWaveFilePlayer::Playback::Refill(WAVEHDR* header) {
    const uint32_t room = static_cast<uint32_t>(data.size() / kBuffers);
    const long want = static_cast<long>(std::min<uint64_t>(remaining, room));
    const long got = MmioRead(file, header->lpData, want);
    if (got <= 0) return false;
    remaining = got < want ? 0 : remaining - static_cast<uint64_t>(got);  // a shorter file ends the sound
    WaveOutUnprepareHeader(wave_out, header);
    header->dwBufferLength = static_cast<uint32_t>(got);
    header->dwFlags = 0;
    if (WaveOutPrepareHeader(wave_out, header) != MMSYSERR_NOERROR) return false;
    if (WaveOutWrite(wave_out, header) != MMSYSERR_NOERROR) {
        WaveOutUnprepareHeader(wave_out, header);
        return false;
    }
    return true;
}

void CWaveFilePlayer::Playback::BufferDone(WAVEHDR* header) {
    {
        std::lock_guard<std::mutex> guard(lock);
        free.push_back(header);
        --queued;
    }
    wake.notify_all();
}

void CWaveFilePlayer::Playback::Release() {
    if (wave_out) {
        if (!done) WaveOutReset(wave_out);
        for (WAVEHDR& header : headers) {
            while (WaveOutUnprepareHeader(wave_out, &header) == WAVERR_STILLPLAYING) platform::kernel::Sleep(10);
        }
        WaveOutClose(wave_out);
        wave_out = nullptr;
    }
    data = std::vector<char>();
}

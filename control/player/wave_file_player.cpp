#include "wave_file_player.h"

#include <algorithm>
#include <system_error>

#include "platform/kernel/sync.h"

using namespace platform::winmm;

void WavePlayerCallback(HWAVEOUT, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    if (message == WOM_DONE)
        reinterpret_cast<CWaveFilePlayer*>(instance)->BufferDone(reinterpret_cast<WAVEHDR*>(param1));
}

int CWaveFilePlayer::Play(const char* path) {
    try {
        thread_ = std::make_unique<platform::kernel::Thread>([this, name = std::string(path)]() -> uint32_t {
            Run(name);
            return 0;
        });
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> guard(lock_);
        opened_ = 0;
        done = true;
        return 0;
    }
    return 1;
}

int CWaveFilePlayer::WaitOpened() {
    std::unique_lock<std::mutex> lock(lock_);
    wake_.wait(lock, [this] { return opened_ != -1; });
    return opened_;
}

void CWaveFilePlayer::Run(const std::string& path) {
    const bool opened = Open(path.c_str());
    {
        std::lock_guard<std::mutex> guard(lock_);
        opened_ = opened ? 1 : 0;
    }
    wake_.notify_all();
    if (opened)
        Feed();
    else
        done = true;
    if (file_) {
        MmioClose(file_);
        file_ = nullptr;
    }
}

// The file's format and where its sound is, then the device: nothing of the sound is read.
bool CWaveFilePlayer::Open(const char* path) {
    file_ = MmioOpen(path, MMIO_READ | MMIO_ALLOCBUF);
    if (!file_) return false;
    const long file_size = MmioFileSize(file_);
    MMCKINFO riff{};
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    if (MmioDescend(file_, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) return false;
    MMCKINFO chunk{};
    chunk.ckid = MakeFourCC('f', 'm', 't', ' ');
    if (MmioDescend(file_, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return false;
    // The format record: at least the 16 bytes of PCM, at most what a 16-bit size holds.
    if (chunk.cksize < 16 || chunk.cksize > 0xFFFF) return false;
    std::vector<unsigned char> fmt_block(chunk.cksize);
    if (MmioRead(file_, reinterpret_cast<char*>(fmt_block.data()), static_cast<long>(chunk.cksize)) !=
        static_cast<long>(chunk.cksize))
        return false;
    WAVEFORMATEX format = WaveFormatOfChunk(fmt_block.data(), fmt_block.size());
    if (format.wFormatTag != WAVE_FORMAT_PCM ||
        WaveOutOpen(nullptr, WAVE_MAPPER, &format, nullptr, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR)
        return false;
    MmioAscend(file_, &chunk, 0);
    chunk = MMCKINFO{};
    chunk.ckid = MakeFourCC('d', 'a', 't', 'a');
    if (MmioDescend(file_, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || chunk.cksize == 0) return false;
    // A size beyond the end of the file is a short read: refused before anything plays.
    if (file_size < 0 || static_cast<uint64_t>(chunk.dwDataOffset) + chunk.cksize > static_cast<uint64_t>(file_size))
        return false;
    if (WaveOutOpen(&wave_out, WAVE_MAPPER, &format, WavePlayerCallback, reinterpret_cast<uintptr_t>(this),
                    CALLBACK_FUNCTION | WAVE_ALLOWSYNC) != MMSYSERR_NOERROR) {
        wave_out = nullptr;
        return false;
    }
    remaining_ = chunk.cksize;
    // Whole sample frames in each buffer (a block is at most 8 channels of 16 bits).
    const uint32_t bytes = kBufferBytes - kBufferBytes % format.nBlockAlign;
    data_.assign(static_cast<size_t>(kBuffers) * bytes, 0);
    for (int i = 0; i < kBuffers; ++i) {
        headers_[i] = WAVEHDR{};
        headers_[i].lpData = data_.data() + static_cast<size_t>(i) * bytes;
        headers_[i].dwBufferLength = bytes;
    }
    return true;
}

// Keeps every buffer that the sound still fills on the device until the last has played.
void CWaveFilePlayer::Feed() {
    std::unique_lock<std::mutex> lock(lock_);
    for (WAVEHDR& header : headers_) free_.push_back(&header);
    for (;;) {
        while (!stop_ && remaining_ > 0 && !free_.empty()) {
            WAVEHDR* header = free_.back();
            free_.pop_back();
            ++queued_;  // before the write: the device may return it at once
            lock.unlock();
            const bool written = Refill(header);
            lock.lock();
            if (!written) {
                --queued_;
                remaining_ = 0;  // a read or the device failed: the sound ends here
            }
        }
        if (stop_) return;
        if (remaining_ == 0 && queued_ == 0) break;
        wake_.wait(lock);
    }
    done = true;
}

bool CWaveFilePlayer::Refill(WAVEHDR* header) {
    const uint32_t room = static_cast<uint32_t>(data_.size() / kBuffers);
    const long want = static_cast<long>(std::min<uint64_t>(remaining_, room));
    const long got = MmioRead(file_, header->lpData, want);
    if (got <= 0) return false;
    remaining_ = got < want ? 0 : remaining_ - static_cast<uint64_t>(got);  // a shorter file ends the sound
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

void CWaveFilePlayer::BufferDone(WAVEHDR* header) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        free_.push_back(header);
        --queued_;
    }
    wake_.notify_all();
}

void CWaveFilePlayer::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_) {
        thread_->Wait(UINT32_MAX);  // at most a read of a few kilobytes away
        thread_.reset();
    }
    if (wave_out) {
        if (!done) WaveOutReset(wave_out);
        for (WAVEHDR& header : headers_) {
            while (WaveOutUnprepareHeader(wave_out, &header) == WAVERR_STILLPLAYING) platform::kernel::Sleep(10);
        }
        WaveOutClose(wave_out);
        wave_out = nullptr;
    }
    data_ = std::vector<char>();
}

#include "wave_file_player.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/winmm/mmio.h"

using namespace platform::winmm;

void WavePlayerCallback(HWAVEOUT, unsigned message, uintptr_t instance, uintptr_t, uintptr_t) {
    if (message == WOM_DONE) reinterpret_cast<CWaveFilePlayer*>(instance)->done = true;
}

int CWaveFilePlayer::Play(const char* path) {
    HMMIO file = MmioOpen(path, MMIO_READ | MMIO_ALLOCBUF);
    if (!file) return 0;
    const long file_size = MmioFileSize(file);
    MMCKINFO riff{};
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    if (MmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) {
        MmioClose(file);
        return 0;
    }
    MMCKINFO chunk{};
    chunk.ckid = MakeFourCC('f', 'm', 't', ' ');
    if (MmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
        MmioClose(file);
        return 0;
    }
    // The format record: at least the 16 bytes of PCM, at most what a 16-bit size holds.
    if (chunk.cksize < 16 || chunk.cksize > 0xFFFF) {
        MmioClose(file);
        return 0;
    }
    std::vector<unsigned char> fmt_block(chunk.cksize);
    if (MmioRead(file, reinterpret_cast<char*>(fmt_block.data()), static_cast<long>(chunk.cksize)) !=
        static_cast<long>(chunk.cksize)) {
        MmioClose(file);
        return 0;
    }
    WAVEFORMATEX format = WaveFormatOfChunk(fmt_block.data(), fmt_block.size());
    if (format.wFormatTag != WAVE_FORMAT_PCM ||
        WaveOutOpen(nullptr, WAVE_MAPPER, &format, nullptr, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR) {
        MmioClose(file);
        return 0;
    }
    MmioAscend(file, &chunk, 0);
    chunk = MMCKINFO{};
    chunk.ckid = MakeFourCC('d', 'a', 't', 'a');
    if (MmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || chunk.cksize == 0) {
        MmioClose(file);
        return 0;
    }
    if (WaveOutOpen(&wave_out, WAVE_MAPPER, &format, WavePlayerCallback, reinterpret_cast<uintptr_t>(this),
                    CALLBACK_FUNCTION | WAVE_ALLOWSYNC) != MMSYSERR_NOERROR) {
        wave_out = nullptr;
        MmioClose(file);
        return 0;
    }
    // A size beyond the end of the file is a short read: refused before allocating it.
    if (file_size < 0 || static_cast<uint64_t>(chunk.dwDataOffset) + chunk.cksize > static_cast<uint64_t>(file_size)) {
        MmioClose(file);
        return 0;
    }
    data = new (std::nothrow) char[chunk.cksize];
    if (!data) {
        MmioClose(file);
        return 0;
    }
    if (MmioRead(file, data, static_cast<long>(chunk.cksize)) != static_cast<long>(chunk.cksize)) {
        delete[] data;
        data = nullptr;
        MmioClose(file);
        return 0;
    }
    MmioClose(file);
    header_block = new WAVEHDR{};
    wave_header = header_block;
    wave_header->lpData = data;
    wave_header->dwBufferLength = chunk.cksize;
    // A failure from here on frees both blocks; the device stays open for Stop.
    auto free_blocks = [this] {
        delete[] data;
        data = nullptr;
        delete header_block;
        header_block = wave_header = nullptr;
    };
    if (WaveOutPrepareHeader(wave_out, wave_header) != MMSYSERR_NOERROR) {
        free_blocks();
        return 0;
    }
    done = false;
    if (WaveOutWrite(wave_out, wave_header) != MMSYSERR_NOERROR) {
        WaveOutUnprepareHeader(wave_out, wave_header);
        free_blocks();
        return 0;
    }
    data_block = data;
    return 1;
}

void CWaveFilePlayer::Stop() {
    if (wave_out) {
        if (!done) WaveOutReset(wave_out);
        if (wave_header) {
            while (WaveOutUnprepareHeader(wave_out, wave_header) == WAVERR_STILLPLAYING) platform::kernel::Sleep(10);
        }
        WaveOutClose(wave_out);
        wave_out = nullptr;
    }
    delete[] data;
    data = data_block = nullptr;
    delete header_block;
    header_block = wave_header = nullptr;
}

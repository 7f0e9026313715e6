/*
 * Three output sinks take 16-bit samples from the decoder, interleave them (channel 0 first,
 * channel 1 one sample later) and flush them on CommitFrame. The wave-device sink fills one of
 * three rotating buffers and submits it. Once two buffers are queued, it waits on a semaphore that
 * the device callback releases for each finished buffer, and its destructor drains or resets the
 * device. The raw sink writes each frame to a descriptor, and the WAV-file sink appends each frame
 * inside a data chunk whose sizes are completed when it is destroyed.
 */
#include "mpa_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mpa_frame.h"
#include "mpa_player.h"

using namespace platform::winmm;

int MpaOutputChannels(const MpaPlayerArgs* args) {
    // Mode 3 counts as a one-channel stream, and any channel choice (left, right or mixed) also
    // gives one output channel.
    return (args->header->mode == 3 || args->channel_choice != 0) ? 1 : 2;
}

void MpaStorePcm32(char* data, int bytes, int* offset, int step, const int16_t* values) {
    int off = *offset;
    // The fast path runs only when the 32nd sample, at off + 31 * step, still has room for its 2
    // bytes: with step 4 and 4608 bytes, off 4480 needs 4606 and fits.
    if (off + 31 * step + 2 > bytes) {  // not all fit: one by one, the rest dropped
        for (int i = 0; i < 32; ++i) MpaStorePcm(data, bytes, offset, step, values[i]);
        return;
    }
    for (int i = 0; i < 32; ++i, off += step) std::memcpy(data + off, &values[i], 2);
    *offset = off;
}

// ---- Wave device ----

void MpaWaveOutCallback(HWAVEOUT, unsigned message, uintptr_t instance, uintptr_t, uintptr_t) {
    if (message != WOM_DONE) return;
    // instance is the `this` passed to WaveOutOpen, so each finished buffer adds one to this
    // sink's count.
    auto* sink = reinterpret_cast<MpaWaveOutSink*>(instance);
    sink->semaphore->Release(1);
}

MpaWaveOutSink::MpaWaveOutSink(int channels_, MpaPlayerArgs* args) : channels(channels_) {
    const MpaFrameHeader* header = args->header;
    // Room for 32 frames of 16-bit samples per channel: with 1152 samples per frame in stereo this
    // is 32 * 1152 * 2 * 2 = 147456 bytes.
    buffer_bytes = 32 * header->SamplesPerFrame() * 2 * channels;
    // The entries stay null when the device does not open, so HasBuffers is false and the
    // destructor leaves the device alone.
    ring = new WAVEHDR*[3]{nullptr, nullptr, nullptr};
    wave_out = args->wave_out;
    const uint32_t rate = static_cast<uint32_t>(header->SampleRate());
    format = new WAVEFORMATEX{WAVE_FORMAT_PCM,
                              static_cast<uint16_t>(channels),
                              rate,
                              rate * static_cast<uint32_t>(channels) * 2,
                              static_cast<uint16_t>(channels * 2),
                              16,
                              0};
    semaphore = new platform::kernel::Semaphore(0, 1024);
    if (!wave_out ||
        WaveOutOpen(wave_out, WAVE_MAPPER, format, MpaWaveOutCallback, reinterpret_cast<uintptr_t>(this),
                    CALLBACK_FUNCTION | WAVE_ALLOWSYNC) != MMSYSERR_NOERROR) {
        if (wave_out) *wave_out = nullptr;
        std::fprintf(stderr, "\nCould not open wave device.\n");
        return;
    }
    frame_count = 0;
    for (int i = 0; i < 3; ++i) {
        auto* hdr = new WAVEHDR{};
        hdr->lpData = new char[static_cast<size_t>(buffer_bytes)]();
        hdr->dwBufferLength = static_cast<uint32_t>(buffer_bytes);
        ring[i] = hdr;
    }
    // Channel 0 starts at byte 0 and channel 1 at byte 2, and each advances by 2 * channels.
    ResetOffsets();
    stopping = false;
}

void MpaWaveOutSink::ResetOffsets() {
    write_offset[0] = 0;
    write_offset[1] = 2;
}

void MpaWaveOutSink::Rotate() {
    // The just-filled ring[2] moves to the front, and the old ring[1] becomes the next buffer to
    // fill.
    WAVEHDR* e0 = ring[0];
    WAVEHDR* e1 = ring[1];
    ring[0] = ring[2];
    ring[1] = e0;
    ring[2] = e1;
}

void MpaWaveOutSink::WriteBuffer(WAVEHDR* hdr) {
    WaveOutPrepareHeader(*wave_out, hdr);
    // dwUser 1 marks a buffer as queued, and only marked buffers are waited for.
    if (WaveOutWrite(*wave_out, hdr) == MMSYSERR_NOERROR) hdr->dwUser = 1;
}

// Waits for the oldest buffer on the device and takes it back.
void MpaWaveOutSink::WaitBuffer(WAVEHDR* hdr) {
    // The semaphore counts finished buffers rather than this particular one, and the wait gives up
    // after its timeout.
    semaphore->Wait(10000);
    hdr->dwUser = 0;
    WaveOutUnprepareHeader(*wave_out, hdr);
}

void MpaWaveOutSink::CommitFrame(int) {
    ++frame_count;
    // A buffer is full after 32 frames, or earlier when frames grew longer than the first.
    if (frame_count < 32 && write_offset[0] < buffer_bytes) return;
    frame_count = 0;
    // With ring [A, B, C], C is filled first and state 0 only rotates to [C, A, B]. When B is
    // full, state 1 queues C and then B, which leaves A to fill. From then on each full buffer is
    // queued, and the oldest queued one (now ring[2]) is waited for before it is refilled, so two
    // buffers stay on the device.
    switch (primed) {
        case 0:
            primed = 1;
            Rotate();
            break;
        case 1:
            primed = 2;
            WriteBuffer(ring[0]);
            Rotate();
            WriteBuffer(ring[0]);
            break;
        default:
            WriteBuffer(ring[2]);
            Rotate();
            if (ring[2]->dwUser) WaitBuffer(ring[2]);
            break;
    }
    ResetOffsets();
}

MpaWaveOutSink::~MpaWaveOutSink() {
    if (HasBuffers()) {
        if (stopping) {
            WaveOutReset(*wave_out);
        } else {
            // Without a stop, a filled but unsent buffer is queued, and a partly filled one is
            // padded with silence so that its whole length plays.
            if (primed == 1) WriteBuffer(ring[0]);
            if (frame_count != 0) {
                std::memset(ring[2]->lpData + write_offset[0], 0, static_cast<size_t>(buffer_bytes - write_offset[0]));
                WriteBuffer(ring[2]);
                Rotate();
            }
        }
        // Each queued buffer is taken back: normally by waiting for the device, and after a stop
        // by polling every 256 ms until unprepare no longer reports it still playing.
        for (int i = 2; i >= 0; --i) {
            WAVEHDR* hdr = ring[i];
            if (hdr->dwUser) {
                if (!stopping) {
                    WaitBuffer(hdr);
                } else {
                    while (WaveOutUnprepareHeader(*wave_out, hdr) == WAVERR_STILLPLAYING) platform::kernel::Sleep(256);
                    hdr->dwUser = 0;
                }
            }
            // Never free a buffer the device still holds (a wait that gave up).
            if (WaveOutUnprepareHeader(*wave_out, hdr) == WAVERR_STILLPLAYING) {
                WaveOutReset(*wave_out);
                WaveOutUnprepareHeader(*wave_out, hdr);
            }
            delete[] hdr->lpData;
            delete hdr;
        }
        // Close is retried every 256 ms, and from the ninth try on (tries 8 and up) each retry
        // also resets the device.
        for (int tries = 0; WaveOutClose(*wave_out) == WAVERR_STILLPLAYING; ++tries) {
            platform::kernel::Sleep(256);
            if (tries >= 8) WaveOutReset(*wave_out);
        }
        *wave_out = nullptr;
    }
    delete[] ring;
    delete format;
    delete semaphore;
}

// ---- Raw PCM ----

MpaRawPcmSink::MpaRawPcmSink(int channels_) : channels(channels_) {
    // Channel 1 starts one sample after channel 0, and each pointer moves by `channels` samples.
    write_pointer[0] = buffer;
    write_pointer[1] = buffer + 1;
}

void MpaRawPcmSink::PutSamples(int channel, const int16_t* values) {
    int16_t* p = write_pointer[channel];
    // The index of the 32nd store must stay below the 2304-sample buffer; otherwise the base class
    // stores the samples one by one through PutSample, which drops what does not fit.
    if ((p - buffer) + 31 * channels >= 2304) {
        MpaSampleSink::PutSamples(channel, values);
        return;
    }
    for (int i = 0; i < 32; ++i, p += channels) *p = values[i];
    write_pointer[channel] = p;
}

void MpaRawPcmSink::CommitFrame(int fd) {
    // A descriptor of 1 means the sink's own descriptor, and any other value is written to as
    // given.
    if (fd == 1) fd = descriptor;
    const char* data = reinterpret_cast<const char*>(buffer);
    // Channel 0's pointer has passed every interleaved sample: 1152 samples per channel in stereo
    // leave it at 2304, which is 4608 bytes.
    size_t left = static_cast<size_t>(write_pointer[0] - buffer) * sizeof(int16_t);
    // A partial write continues from where it stopped, and EINTR retries. Any other error is
    // reported once and sets failed, after which commits only reset the pointers.
    while (left > 0 && !failed) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::perror("write");
            failed = true;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    write_pointer[0] = buffer;
    write_pointer[1] = buffer + 1;
}

// ---- WAV file ----

MpaWaveFileSink::MpaWaveFileSink(int channels_, MpaPlayerArgs* args)
    : channels(channels_), buffer_bytes(1152 * 2 * channels_) {
    buffer = new char[static_cast<size_t>(buffer_bytes)]();
    const uint32_t rate = static_cast<uint32_t>(args->header->SampleRate());
    file_name = args->output_file_name;
    // errno is cleared so that Fail reports the open's own errno, or EIO when none was set.
    errno = 0;
    mmio = MmioOpen(args->output_file_name, MMIO_WRITE | MMIO_CREATE | MMIO_ALLOCBUF);
    if (!mmio) {
        Fail();
        return;
    }
    riff_chunk.fccType = MakeFourCC('W', 'A', 'V', 'E');
    MMCKINFO fmt{};
    fmt.ckid = MakeFourCC('f', 'm', 't', ' ');
    // The record is 18 bytes: the PCM format fields plus a zero extra-size field, stored low byte
    // first in rec.
    fmt.cksize = 18;
    const uint16_t ch = static_cast<uint16_t>(channels);
    const uint32_t bytes_per_sec = rate * ch * 2;
    const uint16_t align = static_cast<uint16_t>(ch * 2);
    unsigned char rec[18];
    auto put16 = [&](int at, uint16_t v) {
        rec[at] = static_cast<unsigned char>(v);
        rec[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, static_cast<uint16_t>(v));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    };
    // For example, 44100 Hz stereo gives 176400 bytes per second and a block of 4 bytes.
    put16(0, WAVE_FORMAT_PCM);
    put16(2, ch);
    put32(4, rate);
    put32(8, bytes_per_sec);
    put16(12, align);
    put16(14, 16);
    put16(16, 0);
    data_chunk.ckid = MakeFourCC('d', 'a', 't', 'a');
    // The order matters: the RIFF chunk comes first, then the fmt chunk with its 18 bytes, then
    // the ascent out of fmt that fixes its size, and last the data chunk, which stays open for the
    // frames. The first failure stops the chain.
    if (MmioCreateChunk(mmio, &riff_chunk, MMIO_CREATERIFF) != MMSYSERR_NOERROR ||
        MmioCreateChunk(mmio, &fmt, 0) != MMSYSERR_NOERROR ||
        MmioWrite(mmio, reinterpret_cast<const char*>(rec), 18) != 18 ||
        MmioAscend(mmio, &fmt, 0) != MMSYSERR_NOERROR || MmioCreateChunk(mmio, &data_chunk, 0) != MMSYSERR_NOERROR)
        Fail();
}

void MpaWaveFileSink::Fail() {
    if (failed) return;
    failed = true;
    if (file_name.empty())
        std::fprintf(stderr, "Could not write the WAV file: no file name given.\n");
    else
        std::fprintf(stderr, "Could not write %s: %s\n", file_name.c_str(), std::strerror(errno ? errno : EIO));
}

void MpaWaveFileSink::CommitFrame(int) {
    // Channel 0's offset lies past the last interleaved sample, so it is the frame's byte count,
    // and an empty frame writes nothing.
    const long n = write_offset[0];
    errno = 0;
    if (!failed && n > 0 && MmioWrite(mmio, buffer, n) != n) Fail();
    write_offset[0] = 0;
    write_offset[1] = 2;
}

MpaWaveFileSink::~MpaWaveFileSink() {
    if (mmio) {
        errno = 0;
        // Ascending out of the data chunk and then the RIFF chunk completes their sizes; a failed
        // sink skips this and closes the file with MMIO_DISCARD.
        if (!failed && (MmioAscend(mmio, &data_chunk, 0) != MMSYSERR_NOERROR ||
                        MmioAscend(mmio, &riff_chunk, 0) != MMSYSERR_NOERROR))
            Fail();
        const bool discard = failed;
        errno = 0;
        if (MmioClose(mmio, discard ? MMIO_DISCARD : 0) != MMSYSERR_NOERROR && !discard)  // a failed file is not kept
            Fail();
    }
    delete[] buffer;
}

// ---- Creation ----

MpaSampleSink* MpaCreateWaveOutSink(MpaPlayerArgs* args) {
    // The channel count comes from the record's header, and a failed device open still returns a
    // sink, one without buffers.
    return new (std::nothrow) MpaWaveOutSink(MpaOutputChannels(args), args);
}

MpaSampleSink* MpaCreateWaveFileSink(MpaPlayerArgs* args) {
    return new (std::nothrow) MpaWaveFileSink(MpaOutputChannels(args), args);
}

MpaSampleSink* MpaCreateRawPcmSink(MpaPlayerArgs* args) {
    return new (std::nothrow) MpaRawPcmSink(MpaOutputChannels(args));
}

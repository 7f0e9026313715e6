// The wave output device: PCM buffers played in order, each returned through a
// completion callback that runs on the device's own thread.
//
// Devices play through the one audio output (audio_output.h), each converted to its format.
// For tests a stand-in back end "plays" every buffer at once (SetWaveOutBackend).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::winmm {

using MMRESULT = unsigned;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr unsigned WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001;
inline constexpr uint32_t WAVE_ALLOWSYNC = 0x0002;
inline constexpr uint32_t CALLBACK_NULL = 0x00000000;
inline constexpr uint32_t CALLBACK_FUNCTION = 0x00030000;
inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_ADPCM = 2;  // Microsoft ADPCM
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x11;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

inline constexpr unsigned WOM_OPEN = 0x3BB;
inline constexpr unsigned WOM_CLOSE = 0x3BC;
inline constexpr unsigned WOM_DONE = 0x3BD;

inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

struct WAVEHDR {
    char* lpData;
    uint32_t dwBufferLength;
    uint32_t dwBytesRecorded;
    uintptr_t dwUser;
    uint32_t dwFlags;  // WHDR_*; written by the device
    uint32_t dwLoops;
    WAVEHDR* lpNext;
    uintptr_t reserved;
};

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;
// (device, message, instance data, parameter 1, parameter 2); for WOM_DONE parameter 1
// is the WAVEHDR* that was played.
using WaveOutProc = void (*)(HWAVEOUT, unsigned, uintptr_t, uintptr_t, uintptr_t);

// Opens the default device (WAVE_MAPPER) for 8- or 16-bit PCM. With WAVE_FORMAT_QUERY
// only checks that the format can be played and opens nothing.
MMRESULT WaveOutOpen(HWAVEOUT* device, unsigned device_id, const WAVEFORMATEX* format,
                     WaveOutProc callback, uintptr_t instance, uint32_t flags);
MMRESULT WaveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header);
// Queues the buffer behind those already written.
MMRESULT WaveOutWrite(HWAVEOUT device, WAVEHDR* header);
// Stops playing and returns every queued buffer (marked done, callbacks delivered)
// before it returns.
MMRESULT WaveOutReset(HWAVEOUT device);
// WAVERR_STILLPLAYING while the buffer is queued.
MMRESULT WaveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header);
// WAVERR_STILLPLAYING while buffers are queued; otherwise frees the device.
MMRESULT WaveOutClose(HWAVEOUT device);

enum class WaveOutBackend {
    Sdl,      // SDL2 audio (its driver chosen by SDL_AUDIODRIVER)
    Instant,  // every buffer counts as played as soon as it is written
};
void SetWaveOutBackend(WaveOutBackend backend);
WaveOutBackend GetWaveOutBackend();
// Devices currently open (for tests: leaks show here).
int OpenWaveOutDevices();
// Buffers written to any device since the program started.
uint64_t WaveOutBuffersWritten();
// Instant back end: sees each buffer's bytes as it is written (for tests); null for none.
using WaveOutTap = void (*)(const WAVEFORMATEX& format, const char* data, uint32_t bytes);
void SetWaveOutTap(WaveOutTap tap);

// Starts SDL's audio subsystem once; safe from any thread. False when it fails, and once the
// audio output has closed at the end of the process.
bool EnsureSdlAudio();
// Sets now the shutdown of SDL's audio subsystem at the end of the process, which the first
// EnsureSdlAudio sets otherwise (what is set to run at the end after this call runs before it).
void SdlAudioQuitAtExit();

// The little-endian fields of RIFF files.
inline uint16_t ReadLe16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const unsigned char* p) {
    return ReadLe16(p) | (static_cast<uint32_t>(ReadLe16(p + 2)) << 16);
}

// The format a WAV file's "fmt " chunk gives (little-endian), from its first `size` bytes,
// which are at least 16; cbSize is 0 when the chunk holds none.
WAVEFORMATEX WaveFormatOfChunk(const unsigned char* chunk, std::size_t size);

}  // namespace platform::winmm

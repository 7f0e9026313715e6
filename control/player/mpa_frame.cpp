#include "mpa_frame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

const int kMpaSampleRates[2][4] = {{22050, 24000, 16000, 1}, {44100, 48000, 32000, 1}};

const int kMpaBitrates[2][3][16] = {
    {
        {0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 176000, 192000, 224000,
         256000, 0},
        {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000,
         0},
        {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000,
         0},
    },
    {
        {0, 32000, 64000, 96000, 128000, 160000, 192000, 224000, 256000, 288000, 320000, 352000, 384000, 416000,
         448000, 0},
        {0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000,
         384000, 0},
        {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000,
         320000, 0},
    },
};

const uint32_t kMpaGetBitsMasks[18] = {0x0,   0x1,   0x3,    0x7,    0xF,    0x1F,   0x3F,   0x7F,   0xFF,
                                       0x1FF, 0x3FF, 0x7FF,  0xFFF,  0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF, 0x1FFFF};

namespace {

constexpr size_t kIoBufferSize = 1 << 18;

uint32_t LayerBits(uint32_t h) { return (h >> 17) & 3; }
uint32_t RateIndex(uint32_t h) { return (h >> 12) & 15; }

// A header that no frame may carry: reserved layer, bit-rate index 15, sample-rate index 3 or
// reserved emphasis.
bool IllegalHeader(uint32_t h) {
    return LayerBits(h) == 0 || RateIndex(h) == 15 || ((h >> 10) & 3) == 3 || (h & 3) == 2;
}

uint32_t FileOrderWord(const unsigned char* b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint32_t HeaderWord(const unsigned char* b) {
    return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

}  // namespace

int MpaFrameBytes(int version, int layer, int bitrate_index, int sampling_frequency, int padding) {
    const int li = layer >= 1 && layer <= 3 ? layer - 1 : 0;
    const uint32_t bitrate = static_cast<uint32_t>(kMpaBitrates[version & 1][li][bitrate_index & 15]);
    const uint32_t rate = static_cast<uint32_t>(kMpaSampleRates[version & 1][sampling_frequency & 3]);
    if (layer == 1) return static_cast<int>((12 * bitrate / rate + static_cast<uint32_t>(padding)) * 4);
    uint32_t s = 144 * bitrate / rate;
    // Low-sampling-frequency Layer III frames carry 576 samples, half of the others.
    if (version == 0 && layer == 3) s /= 2;
    return static_cast<int>(s) + padding;
}

MpaBitstream::MpaBitstream(const char* name) {
    if (name) {
        do {
            file = ::open(name, O_RDONLY | O_CLOEXEC);
        } while (file < 0 && errno == EINTR);
        struct stat info {};
        if (file >= 0 && (::fstat(file, &info) != 0 || S_ISDIR(info.st_mode))) {  // a folder is no file
            ::close(file);
            file = -1;
        }
    }
    if (file < 0) {
        std::fprintf(stderr, "Error opening file: %s\n", name ? name : "-");
        return;
    }
    io_buffer = new unsigned char[kIoBufferSize];
}

MpaBitstream::~MpaBitstream() {
    if (file >= 0) ::close(file);
    delete[] io_buffer;
}

// Makes at least `want` bytes available from io_pos when the file still has them;
// returns how many are available.
size_t MpaBitstream::Fill(size_t want) {
    if (file < 0) return 0;
    if (io_len - io_pos >= want || io_eof) return io_len - io_pos;
    std::memmove(io_buffer, io_buffer + io_pos, io_len - io_pos);
    io_len -= io_pos;
    io_pos = 0;
    while (io_len < want && !io_eof) {
        if (stop_reading && stop_reading->load(std::memory_order_relaxed)) {
            io_eof = true;
            break;
        }
        const ssize_t n = ::read(file, io_buffer + io_len, kIoBufferSize - io_len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            io_eof = true;  // end of file or a read error: nothing more comes
            break;
        }
        io_len += static_cast<size_t>(n);
    }
    return io_len - io_pos;
}

namespace {

// The locked search's test of the 4 bytes at b against a lock taken from header h.
bool MatchesLock(const unsigned char* b, uint32_t sync_word, bool single_channel, bool free_format) {
    const uint32_t h = HeaderWord(b);
    return (FileOrderWord(b) & 0x000CF8FFu) == sync_word && ((b[3] & 0xC0) == 0xC0) == single_channel &&
           LayerBits(h) != 0 && RateIndex(h) != 15 && (RateIndex(h) != 0 || free_format);
}

// The locked pattern in file byte order: the sync, the version and the sample-rate index.
uint32_t SyncWordOf(uint32_t h) { return 0xFFu | (((h >> 16) & 0xF8) << 8) | (((h >> 8) & 0x0C) << 16); }

// The longest frame, header included: Layer II at 384 kbit/s and 32 kHz, padded.
constexpr size_t kLongestFrame = 1729;
// How far junk or damage after a first frame may run before the stream goes on behind it
// (four times what common decoders search).
constexpr size_t kResyncBytes = 4096;
// Junk that may end the data after a short stream, zero padding that counts as such even where
// the data goes on, and junk behind the frames at the start of the data.
constexpr size_t kTrailBytes = 1 << 16;
// What the test of a first header may look at: two frames, the junk or padding behind them and
// the three frames of a stream behind that.
constexpr size_t kLookAhead = 5 * kLongestFrame + kTrailBytes + 16;
static_assert(kLookAhead < kIoBufferSize / 2);

// The bytes ahead of the search; `ends`: the data ends after the last of them.
struct Ahead {
    const unsigned char* p;
    size_t have;
    bool ends;
    uint32_t sync_word;
    bool single_channel;

    bool Header(size_t at) const { return at + 4 <= have && MatchesLock(p + at, sync_word, single_channel, false); }
    bool Holds(size_t at, const char* text) const {
        const size_t n = std::strlen(text);
        return at + n <= have && std::memcmp(p + at, text, n) == 0;
    }
};

// Bytes of an ID3v2 tag at b (of n bytes), footer included; 0 when there is none.
size_t Id3v2Bytes(const unsigned char* b, size_t n) {
    if (n < 10 || std::memcmp(b, "ID3", 3) != 0 || ((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0) return 0;
    const size_t size = (static_cast<size_t>(b[6]) << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
    return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

// Whether a tag that streams carry after (or between) their frames begins at `at`.
bool TagAt(const Ahead& a, size_t at) {
    if (a.Holds(at, "APETAGEX") || a.Holds(at, "LYRICSBEGIN")) return true;
    if (Id3v2Bytes(a.p + at, a.have - std::min(at, a.have)) && a.p[at + 3] >= 2 && a.p[at + 3] <= 4) return true;
    if (!a.ends || at > a.have) return false;
    const size_t rest = a.have - at;
    if (rest == 128 && a.Holds(at, "TAG")) return true;  // ID3v1
    // An APE tag without a header, known by its footer at the end (before an ID3v1 tag): its
    // items begin where the footer's size says.
    for (const size_t tail : {size_t{0}, size_t{128}}) {
        if (rest < 32 + tail || (tail && !a.Holds(a.have - 128, "TAG"))) continue;
        const size_t footer = a.have - tail - 32;
        if (a.Holds(footer, "APETAGEX") && FileOrderWord(a.p + footer + 12) == footer + 32 - at) return true;
    }
    return false;
}

// How frames that follow one another from a header end.
enum class RunEnd {
    Long,     // two more headers followed
    DataEnd,  // the data ended (fewer than 4 bytes after the last frame)
    Tag,      // a tag began
    Cut,      // the data ended inside a frame
    Junk,     // anything else
};
struct Run {
    int frames = 0;  // frames whose header matched, the last one maybe cut
    size_t end = 0;  // where the last frame ends
    RunEnd how = RunEnd::Junk;
};

Run RunFrom(const Ahead& a, size_t at) {
    Run r;
    for (;;) {
        const uint32_t h = HeaderWord(a.p + at);
        ++r.frames;
        at += static_cast<size_t>(MpaFrameBytes(static_cast<int>((h >> 19) & 1), 4 - static_cast<int>(LayerBits(h)),
                                                static_cast<int>(RateIndex(h)), static_cast<int>((h >> 10) & 3),
                                                static_cast<int>((h >> 9) & 1)));
        r.end = at;
        if (at > a.have) {
            r.how = a.ends ? RunEnd::Cut : RunEnd::Junk;
            return r;
        }
        if (a.ends && a.have - at < 4) {
            r.how = RunEnd::DataEnd;
            return r;
        }
        if (!a.Header(at)) {
            r.how = TagAt(a, at) ? RunEnd::Tag : RunEnd::Junk;
            return r;
        }
        if (r.frames == 2) {
            r.how = RunEnd::Long;
            return r;
        }
    }
}

// A run that shows a stream by itself: random bytes hold two more headers at the right places
// about once in 10^10 candidates, a tag's signature or the exact end of the data rarer still.
bool Shows(const Run& r) {
    return r.how == RunEnd::Long || r.how == RunEnd::DataEnd || r.how == RunEnd::Tag ||
           (r.how == RunEnd::Cut && r.frames >= 2);
}

// Zero padding from `at` to the end of the data, or for longer than any junk between frames.
bool ZerosFrom(const Ahead& a, size_t at) {
    const size_t last = std::min(a.have, at + kTrailBytes);
    for (size_t i = at; i < last; ++i)
        if (a.p[i] != 0) return false;
    return a.ends || last == at + kTrailBytes;
}

// Whether the stream goes on behind junk or damage at `at`, within `reach` bytes: a header
// begins a run that shows it.
bool GoesOnAfterJunk(const Ahead& a, size_t at, size_t reach) {
    const size_t last = std::min(a.have, at + reach);
    for (size_t q = at + 1; q + 4 <= last; ++q) {
        const void* ff = std::memchr(a.p + q, 0xFF, last - q);
        if (!ff) break;
        q = static_cast<size_t>(static_cast<const unsigned char*>(ff) - a.p);
        if (a.Header(q) && Shows(RunFrom(a, q))) return true;
    }
    return false;
}

// Whether a stream of its own begins before `end`, after the header at the start of `a`: a run
// from a legal header there that shows a stream by itself.
bool StreamBefore(const Ahead& a, size_t end) {
    const size_t last = std::min(a.have, end);
    for (size_t q = 1; q + 4 <= last; ++q) {
        const void* ff = std::memchr(a.p + q, 0xFF, last - q);
        if (!ff) break;
        q = static_cast<size_t>(static_cast<const unsigned char*>(ff) - a.p);
        if (q + 4 > last) break;
        const uint32_t h = HeaderWord(a.p + q);
        if ((h >> 20) != 0xFFF || IllegalHeader(h) || RateIndex(h) == 0) continue;
        Ahead own = a;
        own.sync_word = SyncWordOf(h);
        own.single_channel = (h & 0xC0) == 0xC0;
        if (Shows(RunFrom(own, q))) return true;
    }
    return false;
}

}  // namespace

bool MpaBitstream::Confirm(uint32_t h, bool at_start) {
    const int version = static_cast<int>((h >> 19) & 1);
    const int layer = 4 - static_cast<int>(LayerBits(h));
    const int rate = static_cast<int>((h >> 10) & 3);
    const int padding = static_cast<int>((h >> 9) & 1);
    const uint32_t word = SyncWordOf(h);
    const bool single_channel = (h & 0xC0) == 0xC0;
    if (RateIndex(h) != 0) {
        // The frame must be followed by two more or by a tag; or by one more and then the end of
        // the data, zero padding, or junk or damage behind which the stream goes on within a few
        // kilobytes. Random bytes pass one following header about once in 10^5 candidates (a
        // 200 MB file in four then played as noise), so one alone is never enough.
        const size_t available = Fill(kLookAhead + 1);
        const Ahead a{io_buffer + io_pos, std::min(available, kLookAhead), available <= kLookAhead, word,
                      single_channel};
        const Run r = RunFrom(a, 0);
        // A lone frame that ends the data is a stream only at its start: random bytes end in
        // such a frame about once in five thousand files.
        if (Shows(r)) return r.frames >= 2 || r.how != RunEnd::DataEnd || at_start;
        if (r.how != RunEnd::Junk) return false;
        // At the start of the data nothing comes before the frame that a false header could
        // belong to: two frames may be followed by any short ending, and the stream may go on
        // behind a lone frame and junk, damage or zeros as long as the padding that may end it.
        const bool followed = (r.frames >= 2 && ZerosFrom(a, r.end)) ||
                              (r.frames >= 2 && at_start && a.ends && a.have - r.end <= kTrailBytes) ||
                              (at_start ? GoesOnAfterJunk(a, r.end, kTrailBytes)
                                        : r.frames >= 2 && GoesOnAfterJunk(a, r.end, kResyncBytes));
        // A stream that begins inside the frame shows the header to be a false one in the junk
        // before it, its frame length pointing into the stream.
        const int bytes = MpaFrameBytes(version, layer, static_cast<int>(RateIndex(h)), rate, padding);
        return followed && !StreamBefore(a, static_cast<size_t>(bytes));
    }
    // Free format: the next header of the stream within the longest frame that the layer's
    // highest bit rate gives; their distance is the frame length. Quiet or tonal PCM holds such
    // patterns at its zero crossings, often at steady distances, so the header must repeat the
    // first one's layer, bit rate and mode as well as the locked fields, and keep doing so frame
    // after frame for kFreeFormatRun frames or up to the end of the file.
    constexpr int kFreeFormatRun = 8;
    const int slot = layer == 1 ? 4 : 1;
    const auto longest = static_cast<size_t>(MpaFrameBytes(version, layer, 14, rate, 1));
    const size_t have = Fill(kFreeFormatRun * longest + 4);
    const unsigned char* p = io_buffer + io_pos;
    const auto repeats = [&](size_t at) { return ((HeaderWord(p + at) ^ h) & 0xFFFEFCC0u) == 0; };
    for (size_t n = 5; n <= longest && n + 4 <= have; ++n) {
        if (!repeats(n)) continue;
        const int bytes = static_cast<int>(n) - padding * slot;
        if (bytes <= 4) return false;
        // A run of frames equal byte for byte is a periodic signal, not a stream.
        bool varied = false;
        size_t at = n;
        for (int k = 1; k < kFreeFormatRun && at + 4 <= have; ++k) {
            if (!repeats(at)) return false;
            const auto length = static_cast<size_t>(bytes);
            varied = varied || (at + length <= have && std::memcmp(p, p + at, length) != 0);
            at += length + static_cast<size_t>(((p[at + 2] >> 1) & 1) * slot);
        }
        if (have < at || !varied) return false;  // the file ends inside a frame, or a tone
        free_format_bytes = bytes;
        return true;
    }
    return false;
}

bool MpaBitstream::Resumes() {
    constexpr size_t kAhead = 2 * kLongestFrame + 4;
    const size_t available = Fill(kAhead + 1);
    const Ahead a{io_buffer + io_pos, std::min(available, kAhead), available <= kAhead, sync_word,
                  sync_single_channel};
    const Run r = RunFrom(a, 0);
    return r.frames >= 2 || r.how == RunEnd::Tag || r.how == RunEnd::Cut;
}

bool MpaBitstream::FindHeader(uint32_t* header_word, bool locked) {
    // The data starts where the search does, or behind an ID3v2 tag there.
    const size_t head = locked ? 0 : Fill(10);
    const size_t tag = head ? Id3v2Bytes(io_buffer + io_pos, head) : 0;
    for (size_t skipped = 0;; ++skipped) {
        const size_t have = Fill(4);
        if (have < 4) return false;
        const unsigned char* b = io_buffer + io_pos;
        if (b[0] != 0xFF) {
            // No header begins before the next 0xFF.
            const void* ff = std::memchr(b + 1, 0xFF, have - 1);
            const size_t step = ff ? static_cast<size_t>(static_cast<const unsigned char*>(ff) - b) : have;
            io_pos += step;
            skipped += step - 1;
            continue;
        }
        const uint32_t h = HeaderWord(b);
        // Confirm and Resumes may move the buffered bytes: b is not used after them.
        const bool match = locked ? MatchesLock(b, sync_word, sync_single_channel, free_format_bytes > 0) &&
                                        (skipped == 0 || free_format_bytes > 0 || Resumes())
                                  : (b[1] & 0xF0) == 0xF0 && !IllegalHeader(h) &&
                                        Confirm(h, skipped == 0 || skipped == tag);
        if (match) {
            io_pos += 4;
            *header_word = h;
            return true;
        }
        ++io_pos;  // try again one byte further on
    }
}

void MpaBitstream::SetSyncWord(uint32_t h) {
    sync_word = SyncWordOf(h);
    sync_single_channel = (h & 0xC0) == 0xC0;
}

bool MpaBitstream::ReadFrame(int n) {
    word_index = 0;
    bit_offset = 0;
    if (n < 0 || n > kBufferWords * 4) return false;
    const size_t got = Fill(static_cast<size_t>(n));
    const size_t take = got < static_cast<size_t>(n) ? got : static_cast<size_t>(n);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer);
    std::memcpy(bytes, io_buffer ? io_buffer + io_pos : bytes, take);
    std::memset(bytes + take, 0, sizeof(buffer) - take);
    io_pos += take;
    const int words = (n + 3) / 4;
    for (int i = 0; i < words; ++i) {
        const unsigned char* p = bytes + 4 * i;
        buffer[i] = (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    }
    return take == static_cast<size_t>(n);
}

void MpaFrameHeader::Parse(uint32_t h) {
    protection_bit = (h >> 16) & 1;
    padding_bit = (h >> 9) & 1;
    layer = 4 - static_cast<int>((h >> 17) & 3);
    bitrate_index = (h >> 12) & 15;
    mode = (h >> 6) & 3;
    mode_extension = (h >> 4) & 3;
    intensity_bound = mode == 1 ? mode_extension * 4 + 4 : 0;
    if (layer == 1) {
        subband_count = 32;
    } else if (version == 0) {
        subband_count = 30;
    } else {
        unsigned b;
        if (mode == 3)
            b = static_cast<unsigned>(bitrate_index);
        else if (bitrate_index == 4)
            b = 1;
        else
            b = static_cast<unsigned>(bitrate_index) - 4u;
        if (b == 1 || b == 2)
            subband_count = sampling_frequency == 2 ? 12 : 8;
        else if (sampling_frequency == 1 || (b >= 3 && b <= 5))
            subband_count = 27;
        else
            subband_count = 30;
    }
    if (intensity_bound > subband_count) intensity_bound = subband_count;
}

void MpaFrameHeader::ComputeFrameSize() {
    const int slot = layer == 1 ? 4 : 1;
    const int s = bitrate_index == 0 && free_format_bytes > 0
                      ? free_format_bytes + padding_bit * slot
                      : MpaFrameBytes(version, layer, bitrate_index, sampling_frequency, padding_bit);
    frame_size = s - 4;
    main_data_bytes = 0;
    if (layer == 3) {
        const int side = version == 1 ? (mode == 3 ? 17 : 32) : (mode == 3 ? 9 : 17);
        const int crc_bytes = protection_bit == 0 ? 2 : 0;
        main_data_bytes = s - side - crc_bytes - 4;
        if (main_data_bytes < 0) main_data_bytes = 0;
    }
}

bool MpaFrameHeader::Read(MpaBitstream* stream, MpaFrameCrc** crc_out) {
    if (crc_out) *crc_out = nullptr;
    uint32_t h = 0;
    if (!synced) {
        if (!stream->FindHeader(&h, false)) return false;
        version = (h >> 19) & 1;
        sampling_frequency = (h >> 10) & 3;
        if (sampling_frequency == 3) {
            std::fprintf(stderr, "Unknown sample frequency!\n");
            return false;
        }
        stream->SetSyncWord(h & 0xFFF80CC0u);
        free_format_bytes = stream->free_format_bytes;
        synced = true;
    } else if (!stream->FindHeader(&h, true)) {
        return false;
    }
    Parse(h);
    ComputeFrameSize();
    if (frame_size < 0 || !stream->ReadFrame(frame_size)) return false;
    if (protection_bit == 0) {
        checksum = static_cast<uint16_t>(stream->GetBits(16));
        if (!crc) crc = new MpaFrameCrc;
        crc->reg = 0xFFFF;  // each frame's check starts afresh
        crc->AddBits(h, 16);
        if (crc_out) *crc_out = crc;
    }
    return true;
}

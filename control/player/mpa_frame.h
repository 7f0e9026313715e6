// MPEG audio frames: the header, the bitstream reader and the CRC-16 register.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Sample rates by version (0 low sampling frequencies, 1 MPEG-1) and rate index.
extern const int kMpaSampleRates[2][4];
// Bit rates in bit/s by version, layer - 1 and bit-rate index (0 for free format and 15).
extern const int kMpaBitrates[2][3][16];
// Entry n = 2^n - 1.
extern const uint32_t kMpaGetBitsMasks[18];

// Bytes of a frame, header included, from its header fields (bit-rate index 1-14).
int MpaFrameBytes(int version, int layer, int bitrate_index, int sampling_frequency, int padding);

// CRC-16 register (x^16 + x^15 + x^2 + 1), 0xFFFF when created.
class MpaFrameCrc {
public:
    // Feeds the n low bits of value, most significant first.
    void AddBits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            const uint32_t data = (value >> i) & 1u;
            const uint32_t out = (reg >> 15) & 1u;
            reg = static_cast<uint16_t>(reg << 1);
            if (out != data) reg ^= 0x8005;
        }
    }

    uint16_t reg = 0xFFFF;
};

// The input file: header search, frame bodies and bit fields.
class MpaBitstream {
public:
    static constexpr int kBufferWords = 433;  // 1732 bytes: the longest frame body and more

    // Opens the named file; a null name (standard input) is not opened. A stream that
    // could not be opened finds no header.
    explicit MpaBitstream(const char* name);
    ~MpaBitstream();
    MpaBitstream(const MpaBitstream&) = delete;
    MpaBitstream& operator=(const MpaBitstream&) = delete;

    bool IsOpen() const { return file >= 0; }

    // Next header at or after the current position; false at the end of the file.
    // Unlocked, a candidate counts only when it is a legal header and its frame is followed as a
    // stream's is: by two more headers that the locked search would take, by a tag, or by one
    // more and then the end of the data, zero padding, or junk or damage behind which the stream
    // goes on within a few kilobytes. At the start of the data, where no false header can come
    // before, a lone frame may end the data or be followed by junk, damage or zeros of up to
    // 64 KB behind which the stream goes on, and two by junk that ends the data. A candidate
    // counts on none of these weaker grounds when a stream begins inside its frame.
    // Locked, candidates with the reserved layer or bit-rate index 15 are skipped, and so is
    // free format unless the stream was locked on a free-format header. Behind junk or damage in
    // a stream locked on a fixed-rate header, a candidate counts only when its frame is followed
    // by one more header or by a tag, or is cut by the end of the data.
    bool FindHeader(uint32_t* header_word, bool locked);
    // Locks the search on the first header (h = header word AND 0xFFF80CC0).
    void SetSyncWord(uint32_t h);
    // Reads the next n bytes as the frame body; bits past them read as zeros.
    bool ReadFrame(int n);

    // Next n bits of the body, most significant first (0 <= n <= 16).
    uint32_t GetBits(int n) {
        if (n == 0 || word_index >= kBufferWords) return 0;  // past the body: zeros
        // The field within the current word and the next (the spare word past the end is 0).
        const uint64_t pair = (static_cast<uint64_t>(buffer[word_index]) << 32) | buffer[word_index + 1];
        const uint32_t r = static_cast<uint32_t>((pair << bit_offset) >> (64 - n));
        bit_offset += static_cast<uint32_t>(n);
        word_index += static_cast<int>(bit_offset >> 5);
        bit_offset &= 31;
        return r;
    }

    int file = -1;
    // Body words in host order; one spare zero word so that a field may span past the end.
    uint32_t buffer[kBufferWords + 1] = {};
    int word_index = 0;
    uint32_t bit_offset = 0;
    uint32_t sync_word = 0;
    bool sync_single_channel = false;
    // Free-format streams: bytes of an unpadded frame, header included, found when the first
    // header was confirmed; 0 for other streams.
    int free_format_bytes = 0;
    // Set by the player: once true, the reading ends as at the end of the file.
    const std::atomic<bool>* stop_reading = nullptr;

private:
    // Whether the unlocked candidate h at the current position is followed as a frame must be;
    // `at_start`: nothing of the data comes before it.
    bool Confirm(uint32_t h, bool at_start);
    // Whether the locked candidate at the current position, found behind junk or damage, is
    // followed as a frame must be.
    bool Resumes();
    // Buffered reading of the file, so the header search can step back cheaply.
    size_t Fill(size_t want);
    unsigned char* io_buffer = nullptr;
    size_t io_pos = 0;
    size_t io_len = 0;
    bool io_eof = false;
};

class MpaFrameHeader {
public:
    MpaFrameHeader() = default;
    ~MpaFrameHeader() { delete crc; }
    MpaFrameHeader(const MpaFrameHeader&) = delete;
    MpaFrameHeader& operator=(const MpaFrameHeader&) = delete;

    // Finds and parses the next frame and reads its body. *crc_out receives the CRC
    // register (started with the header's 16 low bits) for a protected frame, else null.
    bool Read(MpaBitstream* stream, MpaFrameCrc** crc_out);
    void ComputeFrameSize();
    // Parses the fields of one header word (version and rate index kept).
    void Parse(uint32_t header_word);

    // PCM samples per channel that this frame decodes to.
    int SamplesPerFrame() const { return layer == 1 ? 384 : (layer == 3 && version == 0) ? 576 : 1152; }
    int SampleRate() const { return kMpaSampleRates[version][sampling_frequency]; }

    int layer = 0;
    int protection_bit = 1;
    int bitrate_index = 0;
    int padding_bit = 0;
    int mode_extension = 0;
    int version = 1;
    int mode = 0;
    int sampling_frequency = 0;
    int subband_count = 0;
    int intensity_bound = 0;
    bool synced = false;
    MpaFrameCrc* crc = nullptr;
    uint16_t checksum = 0;
    int frame_size = 0;
    int main_data_bytes = 0;
    // Free-format frame length taken from the stream on the first header (0: not free format).
    int free_format_bytes = 0;
};

// Helpers of the Layer III tests: bit writing and a decoder on in-memory frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mpa_frame.h"
#include "mpa_layer3.h"
#include "mpa_sink.h"

namespace layer3_test {

// MSB-first bit writer.
class BitWriter {
public:
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits_ % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1u) bytes.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
            ++bits_;
        }
    }
    void Put(const std::string& code) {
        for (char c : code) Put(c == '1' ? 1u : 0u, 1);
    }
    int bits() const { return bits_; }
    std::vector<uint8_t> bytes;

private:
    int bits_ = 0;
};

// Counts what the decoder hands to its sink.
class CaptureSink : public MpaSampleSink {
public:
    void PutSample(int channel, int16_t value) override { samples[channel & 1].push_back(value); }
    void CommitFrame(int) override { ++commits; }
    void RequestStop() override {}
    std::vector<int16_t> samples[2];
    int commits = 0;
};

// Fills a reservoir with bytes.
inline void Fill(MpaBitReservoir& r, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) r.PutByte(b);
}

// A Layer III decoder reading frames that the test puts into an unopened bitstream.
struct Harness {
    explicit Harness(int version, int mode, int sampling_frequency = 0, int channel_choice = 0) {
        header.layer = 3;
        header.version = version;
        header.mode = mode;
        header.sampling_frequency = sampling_frequency;
        decoder = std::make_unique<MpaLayer3Decoder>(&stream, &header, nullptr, nullptr, &sink, channel_choice);
    }
    // Side information bytes (padded to the standard length) then main data.
    void LoadFrame(const std::vector<uint8_t>& side, const std::vector<uint8_t>& main_data) {
        const size_t side_len = header.version == 1 ? (header.mode == 3 ? 17 : 32) : (header.mode == 3 ? 9 : 17);
        std::vector<uint8_t> body(side);
        body.resize(side_len, 0);
        body.insert(body.end(), main_data.begin(), main_data.end());
        for (uint32_t& w : stream.buffer) w = 0;
        for (size_t i = 0; i < body.size() && i / 4 < MpaBitstream::kBufferWords; ++i)
            stream.buffer[i / 4] |= static_cast<uint32_t>(body[i]) << (24 - 8 * (i % 4));
        stream.word_index = 0;
        stream.bit_offset = 0;
        header.main_data_bytes = static_cast<int>(main_data.size());
    }
    MpaBitstream stream{nullptr};
    MpaFrameHeader header;
    CaptureSink sink;
    std::unique_ptr<MpaLayer3Decoder> decoder;
};

}  // namespace layer3_test

// Helpers of the player tests: bit writing, temporary files, in-memory decoding.
#pragma once

#include <filesystem>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mpa_frame.h"
#include "mpa_player.h"
#include "mpa_sink.h"
#include "test_data.h"

namespace player_test {

// A conformance stream or reference decoding; a missing or short one ends the test.
inline std::string VectorPath(const std::string& name) { return test_data::Path("mpeg-audio/" + name); }
inline std::vector<uint8_t> ReadVector(const std::string& name, size_t min_size = 1) {
    return test_data::Read("mpeg-audio/" + name, min_size);
}

// The whole file is read through stream-buffer iterators; a file that cannot be opened yields an
// empty vector, not an error.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Opening with trunc drops any earlier contents, so a shorter write leaves no stale tail
    // behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder, removed with its files at the end of the test.
class TempDir {
public:
    TempDir() {
        // mkdtemp fills in the six trailing X characters in place, which is why the template lives
        // in a writable std::string and is passed through data().
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillo-player-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    // The single quotes keep a temporary path that contains spaces as one argument to rm.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // Only joins the names; the file itself is created by whoever writes to it.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A RIFF WAVE file from its parts.
inline std::vector<uint8_t> WaveBytes(uint16_t tag, uint16_t channels, uint32_t rate, const std::vector<uint8_t>& pcm,
                               bool with_data = true, uint32_t claimed_data = 0) {
    // Every multi-byte field below is written little-endian, low byte first, as RIFF lays them
    // out.
    std::vector<uint8_t> b;
    auto put = [&](const char* s) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s[i]));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    put("RIFF");
    // Placeholder for the RIFF size, patched once the whole buffer is known.
    u32(0);
    put("WAVE");
    put("fmt ");
    u32(16);
    u16(tag);
    u16(channels);
    u32(rate);
    // Byte rate and block align assume 16-bit samples: 44100 Hz stereo gives 176400 bytes per
    // second and a block of 4 bytes.
    u32(rate * channels * 2);
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    // Leaving out the data chunk lets a test build a file that ends after the fmt chunk.
    if (with_data) {
        put("data");
        // A non-zero claimed_data replaces the real length, so a header can claim more or fewer
        // bytes than the chunk holds; zero means the true PCM size.
        u32(claimed_data ? claimed_data : static_cast<uint32_t>(pcm.size()));
        b.insert(b.end(), pcm.begin(), pcm.end());
    }
    // The RIFF size counts everything after its own 8-byte preamble: 100 PCM bytes give 4 + 24 + 8
    // + 100 = 136 in a 144-byte buffer.
    const uint32_t size = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return b;
}

// Big-endian bit writer, as the frames lay out their fields.
class BitWriter {
public:
    // Writes the low `bits` bits of value, most significant first, filling each byte from its top
    // bit: Put(5, 3) then Put(1, 1) gives 1011 0000, the single byte 0xB0.
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            // A new zero byte starts only when the previous one is full, so an unfinished last
            // byte is padded with zero bits on the right.
            if (bit_ == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> bit_);
            bit_ = (bit_ + 1) & 7;
        }
    }
    std::vector<uint8_t> bytes;

private:
    int bit_ = 0;
};

// Loads bytes as the body of the stream's current frame.
inline void LoadBody(MpaBitstream& stream, const std::vector<uint8_t>& body) {
    // Clearing first matters because the body may be shorter than the buffer, and bits of an
    // earlier frame must not remain.
    for (auto& w : stream.buffer) w = 0;
    // Bytes are packed big-endian, four per 32-bit word: body[0] lands in bits 31-24 of word 0 and
    // body[5] in bits 23-16 of word 1; bytes past the buffer's size are dropped.
    for (size_t i = 0; i < body.size() && i < sizeof(stream.buffer); ++i)
        stream.buffer[i / 4] |= static_cast<uint32_t>(body[i]) << (24 - 8 * (i % 4));
    // Reading restarts at the top bit of the first word.
    stream.word_index = 0;
    stream.bit_offset = 0;
}

// Collects the interleaved PCM that a play produces.
class MemorySink : public MpaSampleSink {
public:
    explicit MemorySink(int channels) : channels_(channels) {}
    // channel indexes a two-entry array, so only channels 0 and 1 can be stored.
    void PutSample(int channel, int16_t value) override { frame_[channel].push_back(value); }
    void CommitFrame(int) override {
        ++frames;
        // Channel 0 sets the frame length: a shorter channel 1 is padded with zeros, extra channel
        // 1 samples are dropped, and with channels_ of 1 only channel 0 is copied.
        const size_t n = frame_[0].size();
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels_; ++c) pcm.push_back(i < frame_[c].size() ? frame_[c][i] : 0);
        // Both lists are emptied so the next frame starts from nothing, even when only one channel
        // was copied out.
        frame_[0].clear();
        frame_[1].clear();
    }
    void RequestStop() override { stopped = true; }

    std::vector<int16_t> pcm;
    int frames = 0;
    bool stopped = false;

private:
    int channels_;
    std::vector<int16_t> frame_[2];
};

// When parsing fails only parsed stays false; the other fields keep their zero values.
struct Decoded {
    bool parsed = false;
    int channels = 0;
    int frames = 0;
    std::vector<int16_t> pcm;
};

// Parses the argument list (argv[0] is a program name) and decodes the whole stream.
inline Decoded DecodeArgs(std::vector<std::string> args_list) {
    Decoded d;
    MpaPlayerArgs args;
    args.pace = false;
    // The global input name is emptied before parsing so a name from an earlier decode cannot
    // carry over.
    g_szMpaInputName[0] = '\0';
    std::vector<const char*> argv;
    // The pointers refer into args_list, the by-value parameter, which lives until the function
    // returns.
    for (auto& a : args_list) argv.push_back(a.c_str());
    if (!MpaParseCommandLine(static_cast<int>(argv.size()), argv.data(), &args)) {
        // Whatever the parser allocated before refusing is released here; deleting a null pointer
        // does nothing.
        delete args.stream;
        delete args.header;
        return d;
    }
    d.parsed = true;
    d.channels = MpaOutputChannels(&args);
    // A local class cannot use the enclosing function's locals, so the result slots reach the sink
    // as plain pointers.
    std::vector<int16_t>* out = &d.pcm;
    int* frames = &d.frames;
    // The loop deletes its sink: hand the result out before that.
    struct OwnedSink : MemorySink {
        using MemorySink::MemorySink;
        // Runs when the loop deletes the sink, moving the collected PCM and frame count into d,
        // which is still alive on this function's stack.
        ~OwnedSink() override {
            *out = std::move(pcm);
            *count = frames;
        }
        std::vector<int16_t>* out = nullptr;
        int* count = nullptr;
    };
    auto* sink = new OwnedSink(d.channels);
    sink->out = out;
    sink->count = frames;
    args.sink = sink;
    MpaDecodeLoop(&args);
    delete args.stream;
    delete args.header;
    // d now holds what the sink's destructor moved into it.
    return d;
}

// "test" only fills the argv[0] slot.
inline Decoded Decode(const std::string& path) { return DecodeArgs({"test", path}); }

}  // namespace player_test

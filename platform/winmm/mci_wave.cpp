// The "waveaudio" device: WAV files streamed from the file as they play.
//
// The open reads the header only (a few hundred bytes, whatever the size of the file); each
// play keeps the file open and reads its samples on the audio thread, a few kilobytes at a
// time. PCM of 8, 16, 24 and 32 bits, 32-bit float (both also as WAVE_FORMAT_EXTENSIBLE),
// Microsoft ADPCM and IMA ADPCM play; 1 or 2 channels. Whatever the samples hold, decoding
// stays within 16 bits (ADPCM) or finite values (float).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/winmm/mci_internal.h"
#include "platform/winmm/mci_wave.h"
#include "platform/winmm/mmio.h"

namespace platform::winmm::mci {

namespace {

std::int16_t Clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// kAsIs and kFloat are read straight into the converter's buffer.
enum class Coding { kAsIs, kFloat, kPcm24, kImaAdpcm, kMsAdpcm };

// An open WAV file: where its samples are and how they are coded.
struct WaveFile {
  ~WaveFile() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  Coding coding = Coding::kAsIs;
  WAVEFORMATEX format{};   // as in the file
  WAVEFORMATEX decoded{};  // what the converter takes
  std::uint64_t offset = 0;  // of the samples in the file
  std::uint64_t bytes = 0;   // of the samples
  std::uint32_t frames_per_block = 1;  // ADPCM: as the format says, at most what a block holds
  std::uint64_t frames = 0;
  std::vector<std::array<int, 2>> coefs;  // Microsoft ADPCM's predictor pairs

  bool Adpcm() const { return coding == Coding::kImaAdpcm || coding == Coding::kMsAdpcm; }
  // Frames that `n` bytes of ADPCM can hold.
  std::uint32_t Capacity(std::size_t n) const {
    const std::size_t ch = format.nChannels;
    if (coding == Coding::kImaAdpcm) return n < 4 * ch ? 0 : static_cast<std::uint32_t>(1 + (n - 4 * ch) / (4 * ch) * 8);
    return n < 7 * ch ? 0 : static_cast<std::uint32_t>(2 + (n - 7 * ch) * 2 / ch);
  }
  // Frames in a block of `n` bytes (the last block of a file may be cut short).
  std::uint32_t FramesIn(std::size_t n) const {
    return Adpcm() ? std::min(frames_per_block, Capacity(n)) : static_cast<std::uint32_t>(n / format.nBlockAlign);
  }
};

// ---- Decoders: one block of the file to 16-bit (ADPCM) or 32-bit (24-bit PCM) samples ----

constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// IMA ADPCM: per channel a header (first sample, step index), then groups of 4 bytes per
// channel in turn, 8 samples each, low nibble first.
void DecodeIma(const WaveFile& w, const unsigned char* in, std::size_t n, std::int16_t* out, std::uint32_t frames) {
  const std::size_t ch = w.format.nChannels;
  for (std::size_t c = 0; c < ch; ++c) {
    int sample = static_cast<std::int16_t>(ReadLe16(in + 4 * c));
    int index = std::clamp<int>(in[4 * c + 2], 0, 88);
    out[c] = static_cast<std::int16_t>(sample);
    std::uint32_t f = 1;
    for (std::size_t group = 4 * ch + 4 * c; group + 4 <= n && f < frames; group += 4 * ch) {
      for (int i = 0; i < 8 && f < frames; ++i, ++f) {
        const int nibble = (in[group + static_cast<std::size_t>(i / 2)] >> (i % 2 ? 4 : 0)) & 0xF;
        const int step = kImaSteps[index];
        int diff = step >> 3;
        if (nibble & 1) diff += step >> 2;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 4) diff += step;
        sample = Clamp16(nibble & 8 ? sample - diff : sample + diff);
        index = std::clamp(index + kImaIndex[nibble & 7], 0, 88);
        out[f * ch + c] = static_cast<std::int16_t>(sample);
      }
    }
  }
}

constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// The step never grows past what 16-bit samples need: nibbles that keep asking for a larger
// one (noise, or a file that is no ADPCM) stay at full scale.
constexpr int kMsMaxDelta = 32767;

// Microsoft ADPCM: per channel a predictor, a step and the first two samples (the second
// first), then nibbles, high one first, the channels in turn. The prediction is computed wide
// and clamped to 16 bits, as coefficients and samples of -32768 take it past 32 bits.
void DecodeMs(const WaveFile& w, const unsigned char* in, std::size_t n, std::int16_t* out, std::uint32_t frames) {
  const std::size_t ch = w.format.nChannels;
  int delta[2], s1[2], s2[2], c1[2], c2[2];
  for (std::size_t c = 0; c < ch; ++c) {
    const std::size_t pred = std::min<std::size_t>(in[c], w.coefs.size() - 1);
    c1[c] = w.coefs[pred][0];
    c2[c] = w.coefs[pred][1];
    delta[c] = static_cast<std::int16_t>(ReadLe16(in + ch + 2 * c));
    s1[c] = static_cast<std::int16_t>(ReadLe16(in + 3 * ch + 2 * c));
    s2[c] = static_cast<std::int16_t>(ReadLe16(in + 5 * ch + 2 * c));
    out[c] = static_cast<std::int16_t>(s2[c]);
    if (frames > 1) out[ch + c] = static_cast<std::int16_t>(s1[c]);
  }
  std::size_t sample = 2 * ch;  // the next sample out, all channels counted
  for (std::size_t i = 7 * ch; i < n && sample < frames * ch; ++i) {
    for (int shift : {4, 0}) {
      if (sample >= frames * ch) break;
      const std::size_t c = sample % ch;
      const int nibble = (in[i] >> shift) & 0xF;
      const std::int64_t predicted = ((std::int64_t{s1[c]} * c1[c] + std::int64_t{s2[c]} * c2[c]) >> 8) +
                                     std::int64_t{nibble >= 8 ? nibble - 16 : nibble} * delta[c];
      s2[c] = s1[c];
      s1[c] = Clamp16(predicted);
      delta[c] = std::clamp((kMsAdapt[nibble] * delta[c]) >> 8, 16, kMsMaxDelta);
      out[sample++] = static_cast<std::int16_t>(s1[c]);
    }
  }
}

// Float samples that are no number or out of all proportion would poison the whole mix.
void SanitizeFloat(char* data, std::size_t bytes) {
  for (std::size_t at = 0; at + 4 <= bytes; at += 4) {
    float v;
    std::memcpy(&v, data + at, 4);
    const float kept = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    if (kept != v) std::memcpy(data + at, &kept, 4);
  }
}

// ---- Reading ----

// The decoded samples of a file from a frame on, read a block at a time.
class WaveReader {
 public:
  WaveReader(std::shared_ptr<const WaveFile> file, std::uint64_t from) : file_(std::move(file)) {
    block_ = from / file_->frames_per_block;
    skip_ = static_cast<std::uint32_t>(from % file_->frames_per_block);
  }

  // Whole decoded frames, at most `max` bytes; 0 at the end of the file.
  std::size_t Pull(char* out, std::size_t max) {
    const std::size_t frame_bytes = file_->decoded.nBlockAlign;
    std::size_t given = 0;
    while (given + frame_bytes <= max) {
      if (decoded_pos_ >= decoded_.size() && !Decode()) break;
      const std::size_t n = std::min(decoded_.size() - decoded_pos_, (max - given) / frame_bytes * frame_bytes);
      std::memcpy(out + given, decoded_.data() + decoded_pos_, n);
      decoded_pos_ += n;
      given += n;
    }
    return given;
  }
  bool ended() const { return ended_; }

 private:
  // Reads and decodes the next piece of the file; false at its end.
  bool Decode() {
    const WaveFile& w = *file_;
    const std::uint64_t read_at = block_ * w.format.nBlockAlign;
    if (ended_ || read_at >= w.bytes) {
      ended_ = true;
      return false;
    }
    // PCM in pieces of about 4 KB; ADPCM a block at a time.
    const std::size_t blocks = w.Adpcm() ? 1 : std::max<std::size_t>(1, 4096 / w.format.nBlockAlign);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blocks * w.format.nBlockAlign, w.bytes - read_at));
    // Samples the converter takes as they are go straight where it reads them.
    const bool as_is = w.coding == Coding::kAsIs || w.coding == Coding::kFloat;
    std::vector<char>& read_into = as_is ? decoded_ : raw_;
    read_into.resize(want);
    const ssize_t got = ::pread(w.fd, read_into.data(), want, static_cast<off_t>(w.offset + read_at));
    const std::uint32_t frames = got > 0 ? w.FramesIn(static_cast<std::size_t>(got)) : 0;
    if (frames == 0) {  // the file was cut since the open, or cannot be read
      ended_ = true;
      return false;
    }
    block_ += (static_cast<std::size_t>(got) + w.format.nBlockAlign - 1) / w.format.nBlockAlign;
    const std::size_t frame_bytes = w.decoded.nBlockAlign;
    decoded_.resize(std::size_t(frames) * frame_bytes);
    const auto* in = reinterpret_cast<const unsigned char*>(raw_.data());
    switch (w.coding) {
      case Coding::kAsIs:
        break;
      case Coding::kFloat:
        SanitizeFloat(decoded_.data(), decoded_.size());
        break;
      case Coding::kPcm24:
        for (std::size_t i = 0; i < decoded_.size() / 4; ++i) {
          const std::uint32_t v = (std::uint32_t(in[3 * i]) << 8) | (std::uint32_t(in[3 * i + 1]) << 16) | (std::uint32_t(in[3 * i + 2]) << 24);
          std::memcpy(decoded_.data() + 4 * i, &v, 4);
        }
        break;
      case Coding::kImaAdpcm:
        DecodeIma(w, in, static_cast<std::size_t>(got), reinterpret_cast<std::int16_t*>(decoded_.data()), frames);
        break;
      case Coding::kMsAdpcm:
        DecodeMs(w, in, static_cast<std::size_t>(got), reinterpret_cast<std::int16_t*>(decoded_.data()), frames);
        break;
    }
    decoded_pos_ = std::min<std::size_t>(std::size_t(skip_) * frame_bytes, decoded_.size());  // counted in `from`
    skip_ = 0;
    return decoded_pos_ < decoded_.size() || Decode();
  }

  std::shared_ptr<const WaveFile> file_;
  std::uint64_t block_ = 0;  // the next block of the file to read
  std::uint32_t skip_ = 0;   // frames of that block already played
  bool ended_ = false;
  std::vector<char> raw_;
  std::vector<char> decoded_;
  std::size_t decoded_pos_ = 0;
};

// ---- The play ----

class WavePlay : public Play {
 public:
  WavePlay(MCIDEVICEID id, std::shared_ptr<const WaveFile> file, std::uint64_t from)
      : Play(id), reader_(file, from), converter_(file->decoded), frame_bytes_(file->decoded.nBlockAlign), frame_(from) {}
  bool ok() const { return converter_.ok(); }
  std::uint64_t position() const { return frame_; }

  bool Mix(float* mix, int frames) override {
    converter_.Mix(mix, frames, true, [&](char* out, std::size_t max) {
      const std::size_t n = reader_.Pull(out, max);
      frame_ += n / frame_bytes_;
      return n;
    });
    return !reader_.ended() || !converter_.Empty();
  }

 private:
  WaveReader reader_;  // audio thread only
  PcmConverter converter_;
  const std::size_t frame_bytes_;
  std::atomic<std::uint64_t> frame_;  // decoded frames handed to the converter
};

class WaveDevice : public Device {
 public:
  WaveDevice(MCIDEVICEID id, std::shared_ptr<const WaveFile> file) : Device(id), file_(std::move(file)) {}
  win::DWORD Type() const override { return MCI_DEVTYPE_WAVEFORM_AUDIO; }
  bool HasFile() const override { return file_ != nullptr; }

  std::shared_ptr<Play> Start(DWORD_PTR notify, MCIERROR* error) override {
    if (!file_) {
      *error = MCIERR_NONAPPLICABLE_FUNCTION;
      return nullptr;
    }
    std::uint64_t from = play ? static_cast<WavePlay&>(*play).position() : 0;
    if (from >= file_->frames) from = 0;  // played to the end: again from the start
    auto p = std::make_shared<WavePlay>(id, file_, from);
    p->Notify(notify);  // before it plays: a short sound may end at once
    if (!p->ok() || !AudioOutputAdd(p)) {
      *error = MCIERR_WAVE_OUTPUTSUNSUITABLE;
      return nullptr;
    }
    return p;
  }
  std::uint64_t LengthMs() const override { return file_ ? Ms(file_->frames) : 0; }
  std::uint64_t PositionMs() const override { return play ? Ms(static_cast<WavePlay&>(*play).position()) : 0; }

 private:
  std::uint64_t Ms(std::uint64_t frames) const { return frames * 1000ull / file_->format.nSamplesPerSec; }
  std::shared_ptr<const WaveFile> file_;
};

// ---- The header ----

constexpr std::uint32_t kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kData = MakeFourCC('d', 'a', 't', 'a');
constexpr int kMaxChunks = 4096;  // before "data": far beyond any real file

// The GUID of a WAVE_FORMAT_EXTENSIBLE subformat after its first two bytes (the format tag).
constexpr unsigned char kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The format chunk: which coding, and the format the converter takes. MCIERR_INVALID_FILE for
// a chunk that makes no sense, MCIERR_WAVE_OUTPUTSUNSUITABLE for a sound of a kind not played.
MCIERROR ReadFormat(const std::vector<unsigned char>& fmt, WaveFile* w) {
  if (fmt.size() < 16) return MCIERR_INVALID_FILE;
  WAVEFORMATEX& f = w->format;
  f = WaveFormatOfChunk(fmt.data(), fmt.size());
  const std::size_t extra = std::min<std::size_t>(f.cbSize, fmt.size() >= 18 ? fmt.size() - 18 : 0);
  if (f.nChannels < 1 || f.nBlockAlign == 0 || f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 384000)
    return MCIERR_INVALID_FILE;
  std::uint16_t tag = f.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (extra < 22 || !std::equal(std::begin(kSubformatTail), std::end(kSubformatTail), &fmt[26])) return MCIERR_WAVE_OUTPUTSUNSUITABLE;
    tag = ReadLe16(&fmt[24]);
    if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT) return MCIERR_WAVE_OUTPUTSUNSUITABLE;
  }
  WAVEFORMATEX& d = w->decoded;
  d = WAVEFORMATEX{WAVE_FORMAT_PCM, f.nChannels, f.nSamplesPerSec, 0, 0, 16, 0};
  const unsigned bits = f.wBitsPerSample;
  switch (tag) {
    case WAVE_FORMAT_PCM:
      if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || f.nBlockAlign != f.nChannels * bits / 8)
        return MCIERR_INVALID_FILE;
      w->coding = bits == 24 ? Coding::kPcm24 : Coding::kAsIs;
      d.wBitsPerSample = static_cast<std::uint16_t>(bits == 24 ? 32 : bits);
      break;
    case WAVE_FORMAT_IEEE_FLOAT:
      if (bits != 32 || f.nBlockAlign != f.nChannels * 4) return MCIERR_INVALID_FILE;
      w->coding = Coding::kFloat;
      d.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
      d.wBitsPerSample = 32;
      break;
    case WAVE_FORMAT_IMA_ADPCM:
      if (bits != 4 || f.nBlockAlign < 4 * f.nChannels + 4 * f.nChannels) return MCIERR_INVALID_FILE;
      w->coding = Coding::kImaAdpcm;
      break;
    case WAVE_FORMAT_ADPCM: {
      if (bits != 4 || f.nBlockAlign < 7 * f.nChannels || extra < 4) return MCIERR_INVALID_FILE;
      const std::size_t count = ReadLe16(&fmt[20]);
      if (count < 1 || extra < 4 + 4 * count) return MCIERR_INVALID_FILE;
      for (std::size_t i = 0; i < count; ++i)
        w->coefs.push_back({static_cast<std::int16_t>(ReadLe16(&fmt[22 + 4 * i])), static_cast<std::int16_t>(ReadLe16(&fmt[24 + 4 * i]))});
      w->coding = Coding::kMsAdpcm;
      break;
    }
    default:
      return MCIERR_WAVE_OUTPUTSUNSUITABLE;
  }
  if (f.nChannels > 2) return MCIERR_INVALID_FILE;  // for every coding played
  d.nBlockAlign = static_cast<std::uint16_t>(d.nChannels * d.wBitsPerSample / 8);
  d.nAvgBytesPerSec = d.nSamplesPerSec * d.nBlockAlign;
  if (w->Adpcm()) {
    // The samples per block that ADPCM formats give after cbSize: a block may hold fewer than
    // it could, never more.
    const std::uint32_t capacity = w->Capacity(f.nBlockAlign);
    w->frames_per_block = extra >= 2 ? ReadLe16(&fmt[18]) : capacity;
    if (w->frames_per_block < (w->coding == Coding::kMsAdpcm ? 2u : 1u) || w->frames_per_block > capacity)
      return MCIERR_INVALID_FILE;
  }
  return 0;
}

// Reads the header of a WAV file: its format and where its samples are. Only the chunks
// before the samples are read, each at most a few kilobytes, and no chunk past the end of
// the file. A data chunk that runs past the end of the file plays what is there.
MCIERROR ReadHeader(const std::string& path, WaveFile* w) {
  w->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a pipe does not block
  struct stat st {};
  if (w->fd < 0 || ::fstat(w->fd, &st) != 0 || !S_ISREG(st.st_mode)) return MCIERR_FILE_NOT_FOUND;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);  // 0 for /proc's files
  unsigned char head[12];
  if (size < 12 || ::pread(w->fd, head, 12, 0) != 12 || ReadLe32(head) != kRiff || ReadLe32(head + 8) != kWave)
    return MCIERR_INVALID_FILE;
  const std::uint64_t end = std::min<std::uint64_t>(size, 8 + std::uint64_t(ReadLe32(head + 4)));
  bool have_format = false;
  std::uint64_t at = 12;
  for (int chunk = 0; chunk < kMaxChunks && at + 8 <= end; ++chunk) {
    unsigned char h[8];
    if (::pread(w->fd, h, 8, static_cast<off_t>(at)) != 8) return MCIERR_INVALID_FILE;
    const std::uint32_t id = ReadLe32(h), length = ReadLe32(h + 4);
    const std::uint64_t body = at + 8;
    if (id == kFmt && !have_format) {
      std::vector<unsigned char> fmt(std::min<std::uint32_t>(length, 2048));
      if (body + fmt.size() > size ||
          ::pread(w->fd, fmt.data(), fmt.size(), static_cast<off_t>(body)) != static_cast<ssize_t>(fmt.size()))
        return MCIERR_INVALID_FILE;
      if (const MCIERROR e = ReadFormat(fmt, w)) return e;
      have_format = true;
    } else if (id == kData) {
      if (!have_format) return MCIERR_INVALID_FILE;
      w->offset = body;
      w->bytes = std::min<std::uint64_t>(length, size - std::min(body, size));
      if (!w->Adpcm()) w->bytes -= w->bytes % w->format.nBlockAlign;
      const std::uint64_t whole = w->bytes / w->format.nBlockAlign;
      w->frames = whole * w->frames_per_block;
      if (w->Adpcm()) w->frames += w->FramesIn(static_cast<std::size_t>(w->bytes % w->format.nBlockAlign));
      return 0;
    }
    at = body + length + (length & 1);
  }
  return MCIERR_INVALID_FILE;
}

}  // namespace

std::unique_ptr<Device> OpenWave(MCIDEVICEID id, const std::string& path, MCIERROR* error) {
  *error = 0;
  if (!EnsureSdlAudio()) {
    *error = MCIERR_CANNOT_LOAD_DRIVER;
    return nullptr;
  }
  if (path.empty()) return std::make_unique<WaveDevice>(id, nullptr);
  auto file = std::make_shared<WaveFile>();
  if ((*error = ReadHeader(path, file.get())) != 0) return nullptr;
  return std::make_unique<WaveDevice>(id, std::move(file));
}

MCIERROR DecodeWaveFile(const std::string& path, WaveFileInfo* info,
                        const std::function<void(const char* data, std::size_t bytes)>& samples) {
  auto file = std::make_shared<WaveFile>();
  if (const MCIERROR e = ReadHeader(path, file.get())) return e;
  *info = {file->decoded, file->frames};
  WaveReader reader(file, 0);
  std::vector<char> piece(16384);
  while (const std::size_t n = reader.Pull(piece.data(), piece.size())) samples(piece.data(), n);
  return 0;
}

}  // namespace platform::winmm::mci

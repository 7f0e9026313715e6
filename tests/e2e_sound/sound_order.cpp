// Finds WAV files' beginnings, one after the other, in what the audio output wrote.
//
//   sound_order OUTPUT.raw [?]FILE.wav...
//
// OUTPUT.raw is what SDL's disk audio driver wrote: 16-bit stereo at 44100 Hz. Each file is
// converted to that format as the output converts it, and its first frames (up to 2048, its
// leading silence skipped) are looked for after the place where the previous file was found,
// allowing a difference of a few steps for the conversion's rounding. Prints where each one
// starts; exit status 1 when one is missing from its place. A file marked "?" may be missing
// (a sound cut off by the next request before the output took a block of it).
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr std::size_t kCompared = 2048;  // frames of each file's beginning
constexpr int kTolerance = 3;

// The file as 16-bit stereo at the output's rate; empty when it cannot be read.
std::vector<std::int16_t> Converted(const char* path) {
  SDL_AudioSpec spec{};
  Uint8* data = nullptr;
  Uint32 bytes = 0;
  if (!SDL_LoadWAV(path, &spec, &data, &bytes)) return {};
  std::vector<std::int16_t> out;
  SDL_AudioStream* stream = SDL_NewAudioStream(spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 2, kRate);
  if (stream && SDL_AudioStreamPut(stream, data, int(bytes)) == 0 && SDL_AudioStreamFlush(stream) == 0) {
    out.resize(std::size_t(SDL_AudioStreamAvailable(stream)) / sizeof(std::int16_t));
    const int got = SDL_AudioStreamGet(stream, out.data(), int(out.size() * sizeof(std::int16_t)));
    out.resize(got > 0 ? std::size_t(got) / sizeof(std::int16_t) : 0);
  }
  if (stream) SDL_FreeAudioStream(stream);
  SDL_FreeWAV(data);
  return out;
}

bool Matches(const std::vector<std::int16_t>& output, std::size_t at, const std::vector<std::int16_t>& wanted,
             std::size_t from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const int d = int(output[at + i]) - int(wanted[from + i]);
    if (d > kTolerance || d < -kTolerance) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sound_order OUTPUT.raw FILE.wav...\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> output(raw.size() / 2);
  for (std::size_t i = 0; i < output.size(); ++i)
    output[i] = std::int16_t(std::uint8_t(raw[2 * i]) | (std::uint8_t(raw[2 * i + 1]) << 8));
  std::printf("output: %.2f s\n", double(output.size()) / 2 / kRate);

  std::size_t cursor = 0;  // in samples, at a frame
  int status = 0;
  for (int a = 2; a < argc; ++a) {
    const bool optional = argv[a][0] == '?';
    const char* path = argv[a] + (optional ? 1 : 0);
    const std::vector<std::int16_t> wanted = Converted(path);
    if (wanted.empty()) {
      std::printf("%s: cannot be read\n", path);
      return 1;
    }
    std::size_t lead = 0;  // its leading silence, in samples, at a frame
    while (lead + 1 < wanted.size() && wanted[lead] == 0 && wanted[lead + 1] == 0) lead += 2;
    const std::size_t count = std::min(wanted.size() - lead, 2 * kCompared);
    bool found = false;
    for (std::size_t at = cursor + lead; at + count <= output.size(); at += 2) {
      if (!Matches(output, at, wanted, lead, count)) continue;
      std::printf("%s: at %.3f s\n", path, double(at - lead) / 2 / kRate);
      cursor = at + 2;
      found = true;
      break;
    }
    if (!found) {
      std::printf("%s: not found after %.3f s%s\n", path, double(cursor) / 2 / kRate,
                  optional ? " (cut off before it could play)" : "");
      if (!optional) status = 1;
    }
  }
  return status;
}

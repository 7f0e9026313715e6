// Synthesises the game's six sounds as 16-bit PCM mono WAVE files at 44100 Hz.
//   sndgen <output folder>
// Every sound starts and ends at silence (short fades), peaks at -3 dBFS or below and is deterministic.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

using Buffer = std::vector<double>;

Buffer Silence(double seconds) { return Buffer(static_cast<std::size_t>(seconds * kRate), 0.0); }

struct Partial {
  double ratio;  // of the fundamental
  double level;
  double decay;  // seconds for the partial to fall by 1/e
};

// A struck note: short raised-cosine attack, then each partial decays on its own.
void Note(Buffer& b, double start, double freq, double amp, const std::vector<Partial>& partials,
          double attack = 0.004, double length = 2.0) {
  auto first = static_cast<std::size_t>(start * kRate);
  for (std::size_t i = first; i < b.size(); ++i) {
    double t = static_cast<double>(i - first) / kRate;
    if (t > length) break;
    double env = t < attack ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / attack) : 1.0;
    double v = 0;
    for (const Partial& p : partials) v += p.level * std::exp(-t / p.decay) * std::sin(kTwoPi * freq * p.ratio * t);
    b[i] += amp * env * v;
  }
}

// A tone whose pitch glides exponentially from f0 to f1, shaped by env(t / duration).
template <typename Env>
void Glide(Buffer& b, double start, double duration, double f0, double f1, double amp, double second, Env env) {
  auto first = static_cast<std::size_t>(start * kRate);
  double phase = 0;
  for (std::size_t i = first; i < b.size(); ++i) {
    double t = static_cast<double>(i - first) / kRate;
    if (t > duration) break;
    double u = t / duration;
    phase += kTwoPi * f0 * std::pow(f1 / f0, u) / kRate;
    b[i] += amp * env(u) * (std::sin(phase) + second * std::sin(2 * phase));
  }
}

// Deterministic white noise through a one-pole high-pass, decaying fast.
void Tick(Buffer& b, double start, double amp, double decay) {
  double length = 14 * decay;  // down to about -120 dB
  std::uint32_t seed = 0x2545F491u;
  auto first = static_cast<std::size_t>(start * kRate);
  double prevIn = 0, prevOut = 0;
  for (std::size_t i = first; i < b.size(); ++i) {
    double t = static_cast<double>(i - first) / kRate;
    if (t > length) break;
    seed = seed * 1664525u + 1013904223u;
    double in = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    double out = 0.7 * (prevOut + in - prevIn);
    prevIn = in;
    prevOut = out;
    b[i] += amp * std::exp(-t / decay) * out;
  }
}

// A small room: parallel feedback combs, mixed under the dry sound.
void Room(Buffer& b, double mix) {
  const int delays[] = {1116, 1188, 1277, 1356};
  Buffer wet(b.size(), 0.0);
  for (int d : delays) {
    Buffer line(b.size(), 0.0);
    for (std::size_t i = 0; i < b.size(); ++i) {
      double fb = i >= static_cast<std::size_t>(d) ? line[i - d] : 0.0;
      line[i] = b[i] + 0.72 * fb;
      wet[i] += fb / 4;
    }
  }
  for (std::size_t i = 0; i < b.size(); ++i) b[i] += mix * wet[i];
}

// Scales to the given peak, then fades at both ends so that the file starts and ends at zero.
void Finish(Buffer& b, double peakLevel, double fadeIn, double fadeOut) {
  double peak = 0;
  for (double v : b) peak = std::max(peak, std::abs(v));
  if (peak > 0)
    for (double& v : b) v *= peakLevel / peak;
  auto in = static_cast<std::size_t>(fadeIn * kRate), out = static_cast<std::size_t>(fadeOut * kRate);
  for (std::size_t i = 0; i < in && i < b.size(); ++i) b[i] *= static_cast<double>(i) / in;
  for (std::size_t i = 0; i < out && i < b.size(); ++i) b[b.size() - 1 - i] *= static_cast<double>(i) / out;
}

void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, static_cast<std::uint16_t>(v & 0xffff));
  Put16(s, static_cast<std::uint16_t>(v >> 16));
}

void WriteWave(const std::filesystem::path& path, const Buffer& b) {
  std::string data;
  for (double v : b) {
    long q = std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
    Put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(q)));
  }
  std::string file = "RIFF";
  Put32(file, static_cast<std::uint32_t>(36 + data.size()));
  file += "WAVEfmt ";
  Put32(file, 16);
  Put16(file, 1);  // PCM
  Put16(file, 1);  // mono
  Put32(file, kRate);
  Put32(file, kRate * 2);
  Put16(file, 2);
  Put16(file, 16);
  file += "data";
  Put32(file, static_cast<std::uint32_t>(data.size()));
  file += data;
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path);
}

const std::vector<Partial> kCelesta = {{1, 1.0, 0.45}, {2, 0.22, 0.18}, {3, 0.08, 0.08}, {4.2, 0.05, 0.05}};
const std::vector<Partial> kMallet = {{1, 1.0, 0.16}, {3, 0.18, 0.05}, {4.0, 0.06, 0.03}};
const std::vector<Partial> kSoft = {{1, 1.0, 0.09}, {2, 0.12, 0.04}};

// Success: a rising C major arpeggio on a celesta, ringing in a small room (about 1 s).
Buffer Success() {
  Buffer b = Silence(1.05);
  const double notes[] = {1046.50, 1318.51, 1567.98, 2093.00};
  for (int i = 0; i < 4; ++i) Note(b, 0.085 * i, notes[i], i == 3 ? 0.9 : 0.7, kCelesta);
  for (double f : {523.25, 659.26, 783.99}) Note(b, 0.255, f, 0.22, {{1, 1.0, 0.5}, {2, 0.1, 0.2}}, 0.03);
  Room(b, 0.35);
  Finish(b, 0.708, 0.002, 0.12);
  return b;
}

// Level shown: two mallet notes a fifth apart and a light octave on top (about 0.5 s).
Buffer LevelStart() {
  Buffer b = Silence(0.5);
  Note(b, 0.0, 783.99, 0.8, kMallet);
  Note(b, 0.09, 1174.66, 0.8, kMallet);
  Note(b, 0.18, 1567.98, 0.35, kMallet);
  Room(b, 0.2);
  Finish(b, 0.6, 0.002, 0.08);
  return b;
}

// Undo: a soft blip played backwards, swelling while it falls in pitch (about 0.2 s).
Buffer Undo() {
  Buffer b = Silence(0.2);
  Glide(b, 0.0, 0.19, 880, 440, 0.8, 0.15, [](double u) { return std::pow(u, 2.2) * (u < 0.88 ? 1.0 : (1 - u) / 0.12); });
  Finish(b, 0.42, 0.002, 0.01);
  return b;
}

// Dialog opens: two soft notes rising a fourth (about 0.25 s).
Buffer DialogOpen() {
  Buffer b = Silence(0.25);
  Note(b, 0.0, 659.25, 0.7, kSoft, 0.01);
  Note(b, 0.07, 880.00, 0.8, kSoft, 0.01);
  Room(b, 0.15);
  Finish(b, 0.5, 0.002, 0.05);
  return b;
}

// Dialog answer: a short wooden tick (about 0.1 s).
Buffer DialogClick() {
  Buffer b = Silence(0.1);
  Note(b, 0.0, 1480, 0.8, {{1, 1.0, 0.022}, {2.3, 0.25, 0.01}}, 0.001);
  Tick(b, 0.0, 0.25, 0.002);
  Finish(b, 0.55, 0.0005, 0.03);
  return b;
}

// Board click: a crisp high tap on a small body (about 0.08 s).
Buffer BoardClick() {
  Buffer b = Silence(0.08);
  Tick(b, 0.0, 0.6, 0.0025);
  Note(b, 0.0, 2350, 0.5, {{1, 1.0, 0.012}, {1.52, 0.4, 0.008}}, 0.0005);
  Note(b, 0.0, 620, 0.35, {{1, 1.0, 0.02}}, 0.001);
  Finish(b, 0.6, 0.0003, 0.025);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sndgen <output folder>\n");
    return 2;
  }
  try {
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    WriteWave(dir / "quillomo001.wav", Success());
    WriteWave(dir / "quillomo002.wav", LevelStart());
    WriteWave(dir / "quillomo007.wav", Undo());
    WriteWave(dir / "quillomo008.wav", DialogOpen());
    WriteWave(dir / "quillomo009.wav", DialogClick());
    WriteWave(dir / "quillomo010.wav", BoardClick());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sndgen: %s\n", e.what());
    return 1;
  }
  return 0;
}

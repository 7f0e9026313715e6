// Time from a play request to the new sound's first sample handed to the audio output, for
// waveaudio (200 plays) and sequencer plays (the first in the process, then 50 more).
//
//   mci_latency [plays]
//
// Runs under whatever SDL_AUDIODRIVER says (dummy when unset). Prints median and worst.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/winmm/audio_output.h"
#include "platform/winmm/mci.h"
#include "tools/bench/first_sample.h"
#include "tools/bench/usage.h"

using namespace platform::winmm;
using bench::Clock;
using bench::g_armed;
using bench::g_heard;

namespace {

std::string Le(unsigned v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
  return s;
}

// 50 ms at 22050 Hz, 16-bit mono: converted on its way, as most sounds are.
std::string Wav() {
  std::string data;
  for (int i = 0; i < 1102; ++i) data += Le(8000, 2);
  return "RIFF" + Le(36 + unsigned(data.size()), 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) + Le(22050, 4) +
         Le(44100, 4) + Le(2, 2) + Le(16, 2) + "data" + Le(unsigned(data.size()), 4) + data;
}

MCIDEVICEID Open(const char* type, const std::string& path) {
  MCI_OPEN_PARMS p{};
  p.lpstrDeviceType = type;
  p.lpstrElementName = path.c_str();
  const MCIERROR e = mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&p));
  if (e) {
    std::fprintf(stderr, "mci_latency: cannot open %s (%u)\n", path.c_str(), e);
    std::exit(1);
  }
  return p.wDeviceID;
}

// Milliseconds from the play request to the first sounding block; then stops and closes.
double PlayOnce(MCIDEVICEID id, Clock::time_point from) {
  g_heard = 0;
  g_armed = true;
  MCI_PLAY_PARMS play{};
  mciSendCommand(id, MCI_PLAY, 0, reinterpret_cast<DWORD_PTR>(&play));
  while (g_heard == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  const double ms = std::chrono::duration<double, std::milli>(Clock::duration(g_heard.load()) - from.time_since_epoch()).count();
  mciSendCommand(id, MCI_STOP, MCI_WAIT, 0);
  mciSendCommand(id, MCI_CLOSE, MCI_WAIT, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let the output fall silent
  return ms;
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s plays %4zu  median %6.2f ms  worst %6.2f ms\n", what, ms.size(), ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kUsage[] =
      "usage: mci_latency [PLAYS]\n"
      "Times waveaudio plays (PLAYS, 200 by default) and sequencer plays (the first, then 50)\n"
      "from the play command to the first sample handed to the audio output; prints the median\n"
      "and the worst. SDL_AUDIODRIVER is dummy unless set.\n";
  if (const int status = bench::AnswerUsage(argc, argv, kUsage, argc == 1 || (argc == 2 && std::atoi(argv[1]) > 0));
      status >= 0)
    return status;
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  const int plays = argc > 1 ? std::atoi(argv[1]) : 200;
  const auto dir = std::filesystem::temp_directory_path() / ("mci-latency-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string wav = (dir / "tone.wav").string(), mid = (dir / "tune.mid").string();
  std::ofstream(wav, std::ios::binary) << Wav();
  std::ofstream(mid, std::ios::binary) << bench::QuarterNoteMidi();
  SetAudioOutputTap(bench::FirstSampleTap);
  if (!AudioOutputOpen()) {
    std::fprintf(stderr, "mci_latency: no audio output\n");
    return 1;
  }
  std::printf("output: %d Hz, %d frames per device buffer (%.1f ms)\n", kOutputRate, kOutputFrames,
              1000.0 * kOutputFrames / kOutputRate);

  // The sequencer first, while nothing has loaded its sound font yet: timed from the open.
  const Clock::time_point first_open = Clock::now();
  const double first_midi = PlayOnce(Open("sequencer", mid), first_open);
  std::vector<double> midi;
  for (int i = 0; i < 50; ++i) {
    const MCIDEVICEID id = Open("sequencer", mid);
    midi.push_back(PlayOnce(id, Clock::now()));
  }
  std::vector<double> wave;
  for (int i = 0; i < plays; ++i) {
    const MCIDEVICEID id = Open("waveaudio", wav);
    wave.push_back(PlayOnce(id, Clock::now()));
  }
  Report("waveaudio play -> first sample", wave);
  std::printf("%-34s plays %4d  %6.2f ms (sound font loaded on the way)\n", "first sequencer open+play", 1, first_midi);
  Report("later sequencer play -> first sample", midi);
  SetAudioOutputTap(nullptr);
  std::filesystem::remove_all(dir);
  return 0;
}

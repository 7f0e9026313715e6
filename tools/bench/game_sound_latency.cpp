// The game's sounds through the control, timed:
//   - the game's start to its first frame: the main window made (with the control on it, its
//     window and its probe of the two devices), loaded, shown and presented once;
//   - modBase.PlayGameSound (7, let events run, 6) to the new sound's first sample handed to
//     the audio output, over 200 calls cycling through the six sounds;
//   - Action 4 to the MIDI file's first rendered sample, at the first play just after the first
//     frame (the sound font may still be loading) and over 50 later plays;
//   - the process's private memory (and resident set) once the control and its sound font are
//     loaded (the first MIDI sample has sounded), printed beside the start time. Private pages
//     are those no other process maps: a library that another running program also uses counts
//     as shared.
//
//   game_sound_latency [calls]      one start, then the sound timings
//   game_sound_latency --starts N   N fresh processes one after the other, each timing the
//                                   start, the first MIDI sample and the memory; prints every
//                                   run and the medians
//
// Runs from the program folder (the game's sounds are there) in a fresh prefix, with the
// control registered as the play command registers it; SDL_AUDIODRIVER defaults to dummy.
// Without a display the forms run headless and the first frame is not shown.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "control/quorvel_guids.h"
#include "game/frmFond.h"
#include "game/modBase.h"
#include "platform/afx/controlsite.h"
#include "platform/com/oleauto.h"
#include "platform/forms/forms.h"
#include "platform/paths/paths.h"
#include "platform/winmm/audio_output.h"
#include "tools/bench/first_sample.h"
#include "tools/bench/usage.h"

namespace com = platform::com;
namespace forms = platform::forms;
namespace mm = platform::winmm;
using bench::Clock;
using bench::g_armed;
using bench::g_heard;

namespace {

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Milliseconds from `from` to the first sounding block after `start` ran; lets events run
// meanwhile, as the game's loop does.
template <class Start>
double Heard(Start start) {
  g_heard = 0;
  g_armed = true;
  const Clock::time_point from = Clock::now();
  start();
  while (g_heard == 0) {
    forms::Application::DoEvents();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (Ms(from, Clock::now()) > 5000) return -1;
  }
  return Ms(from, Clock::time_point(Clock::duration(g_heard.load())));
}

// Lets events run until nothing plays (or a second has passed).
void Silence() {
  const Clock::time_point from = Clock::now();
  while (mm::AudioOutputSources() > 0 && Ms(from, Clock::now()) < 1000) {
    forms::Application::DoEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Private and resident memory of this process in MB, from /proc/self/smaps_rollup.
struct Memory {
  double privateMb = 0;
  double residentMb = 0;
};
Memory MemoryNow() {
  Memory m;
  std::ifstream in("/proc/self/smaps_rollup");
  char key[64];
  double kb = 0;
  for (std::string line; std::getline(in, line);) {
    if (std::sscanf(line.c_str(), "%63s %lf", key, &kb) != 2) continue;
    if (std::strcmp(key, "Rss:") == 0) m.residentMb += kb / 1024;
    if (std::strcmp(key, "Private_Clean:") == 0 || std::strcmp(key, "Private_Dirty:") == 0) m.privateMb += kb / 1024;
  }
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs this program `runs` times with --once, one after the other, from a shell that takes
// this process's place: a parent running this program would map the same libraries as each
// run, whose pages would then count as shared instead of private. The shell ends with
// --medians on the runs' lines.
int Starts(int runs) {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 1;
  exe[n] = '\0';
  const std::string results =
      (std::filesystem::temp_directory_path() / ("game-sound-latency-runs-" + std::to_string(::getpid()))).string();
  const char* script =
      "n=0; while [ $n -lt \"$1\" ]; do n=$((n + 1)); \"$0\" --once >>\"$2\" ||"
      " { echo \"game_sound_latency: run $n failed\" >&2; rm -f \"$2\"; exit 1; }; done;"
      " exec \"$0\" --medians \"$2\"";
  ::execl("/bin/sh", "sh", "-c", script, exe, std::to_string(runs).c_str(), results.c_str(), static_cast<char*>(nullptr));
  std::perror("game_sound_latency: /bin/sh");
  return 1;
}

// Prints each run's figures, from the lines the runs wrote into `results`, and their medians.
int Medians(const std::string& results) {
  std::ifstream in(results);
  std::vector<double> start, first, priv, rss;
  for (std::string line; std::getline(in, line);) {
    double s = 0, f = 0, p = 0, r = 0;
    if (std::sscanf(line.c_str(), "once %lf %lf %lf %lf", &s, &f, &p, &r) != 4) continue;
    std::printf("run %2zu:      start -> first frame %7.2f ms   private %6.1f MB   resident %6.1f MB   "
                "first MIDI sample %6.2f ms\n",
                start.size() + 1, s, p, r, f);
    start.push_back(s);
    first.push_back(f);
    priv.push_back(p);
    rss.push_back(r);
  }
  std::filesystem::remove(results);
  if (start.empty()) {
    std::fprintf(stderr, "game_sound_latency: no run's figures in %s\n", results.c_str());
    return 1;
  }
  std::printf("median of %2zu: start -> first frame %7.2f ms   private %6.1f MB   resident %6.1f MB   "
              "first MIDI sample %6.2f ms\n",
              start.size(), Median(start), Median(priv), Median(rss), Median(first));
  return 0;
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty() || ms.front() < 0) {
    std::printf("%-40s no sound heard\n", what);
    return;
  }
  std::printf("%-40s calls %4zu  median %6.2f ms  worst %6.2f ms\n", what, ms.size(), ms[ms.size() / 2], ms.back());
}

constexpr char kUsage[] =
    "usage: game_sound_latency [CALLS]\n"
    "       game_sound_latency --starts N\n"
    "Times the game's start to its first frame, Action 4 to the first MIDI sample (once just\n"
    "after the start, then 50 times) and PlayGameSound to the first sample (CALLS calls, 200 by\n"
    "default), with the private and resident memory once the sound font is loaded.\n"
    "--starts N makes N fresh starts, one after the other, and prints each and the medians.\n"
    "Runs from the program folder; SDL_AUDIODRIVER is dummy unless set.\n";

// A positive count, or 0.
int Count(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && n > 0 && n <= 1000000 ? static_cast<int>(n) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::string first_arg = argc > 1 ? argv[1] : "";
  if (first_arg == "--starts" && argc == 3 && Count(argv[2])) return Starts(Count(argv[2]));
  if (first_arg == "--medians" && argc == 3) return Medians(argv[2]);
  const bool once = first_arg == "--once" && argc == 2;
  if (const int status = bench::AnswerUsage(argc, argv, kUsage, argc == 1 || (argc == 2 && (once || Count(argv[1]))));
      status >= 0)
    return status;
  const int calls = argc == 2 && !once ? Count(argv[1]) : 200;
  const auto work = std::filesystem::temp_directory_path() / ("game-sound-latency-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work / "prefix");
  ::setenv("QUILLOMORPH_PREFIX", (work / "prefix").c_str(), 1);
  const std::string bin = platform::paths::ProgramFolder();
  const std::string regsvr = "'" + bin + "regsvr' -s '" + bin + "libquorvel.so'";
  if (std::system(regsvr.c_str()) != 0) {
    std::fprintf(stderr, "game_sound_latency: cannot register %slibquorvel.so\n", bin.c_str());
    return 1;
  }
  const std::string midi = (work / "tune.mid").string();
  std::ofstream(midi, std::ios::binary) << bench::QuarterNoteMidi();
  mm::SetAudioOutputTap(bench::FirstSampleTap);

  // ---- The game's start, as main() does it, to its first presented frame ----
  const Clock::time_point start = Clock::now();
  const bool shown = forms::Application::Init(forms::Application::Mode::Auto) && !forms::Application::Headless();
  double firstFrame = 0;
  {
    frmFond form;
    form.Form_Load();
    form.show();
    forms::Application::DoEvents();
    firstFrame = Ms(start, Clock::now());
    if (!modBase::Quorvel) {
      std::fprintf(stderr, "game_sound_latency: the control could not be placed on the form\n");
      return 1;
    }
    // ---- Action 4, right after the game's start: the sound font may still be loading ----
    {
      platform::afx::ControlSite site(form, quorvel::CLSID_Quorvel, {0, 0, 28, 28, false});
      if (com::FAILED(site.Load())) return 1;
      com::IDispatch* c = site.Dispatch();
      com::Variant file(com::MakeVariantString(midi));
      com::DispPutProperty(c, quorvel::dispidFichierMIDI, *file.get());
      const auto play = [c] { com::DispPutProperty(c, quorvel::dispidAction, com::MakeVariantI2(4)); };
      const auto stop = [c] { com::DispPutProperty(c, quorvel::dispidAction, com::MakeVariantI2(5)); };
      const double first = Heard(play);
      stop();
      if (first < 0) {
        std::fprintf(stderr, "game_sound_latency: no MIDI sound within 5 s (the sound font did not load)\n");
        std::filesystem::remove_all(work);
        return 1;
      }
      const Memory memory = MemoryNow();  // the control and its sound font loaded
      if (once) {
        std::printf("once %.3f %.3f %.2f %.2f\n", firstFrame, first, memory.privateMb, memory.residentMb);
        std::fflush(stdout);
        std::filesystem::remove_all(work);
        std::_Exit(0);  // the figures are out: no need to tear the game down
      }
      std::printf("output: %d Hz, %d frames per device buffer (%.1f ms)\n", mm::kOutputRate, mm::kOutputFrames,
                  1000.0 * mm::kOutputFrames / mm::kOutputRate);
      std::printf("%-40s %6.2f ms   private memory %.1f MB (resident %.1f MB)%s\n", "game start -> first frame",
                  firstFrame, memory.privateMb, memory.residentMb,
                  shown ? "" : " (headless: no display, nothing presented)");
      std::vector<double> later;
      for (int i = 0; i < 50; ++i) {
        Silence();
        later.push_back(Heard(play));
        stop();
      }
      std::printf("%-40s %6.2f ms (just after the first frame)\n", "Action 4 -> first MIDI sample, first", first);
      Report("Action 4 -> first MIDI sample, later", later);
    }

    // ---- PlayGameSound ----
    const char* const sounds[] = {modBase::SoundSuccess,     modBase::SoundLevelStart, modBase::SoundUndo,
                                  modBase::SoundDialogOpen,  modBase::SoundDialogClick, modBase::SoundBoardClick};
    std::vector<double> game;
    for (int i = 0; i < calls; ++i) {
      Silence();
      game.push_back(Heard([&] { modBase::PlayGameSound(sounds[i % 6]); }));
    }
    Report("PlayGameSound -> first sample", game);
  }

  mm::SetAudioOutputTap(nullptr);
  forms::Application::Shutdown();
  std::filesystem::remove_all(work);
  return 0;
}

// The multimedia command interface: device ids, errors, plays, notifications and the mix.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>

#include "platform/winmm/audio_output.h"
#include "platform/winmm/mci.h"
#include "tests/platform_core/test_prefix.h"
#include "tests/winmm/audio_fixtures.h"

using namespace platform::winmm;
using fixtures::NotifyWindow;
using fixtures::PumpUntil;

// FluidSynth loads its sound font with OpenMP, whose library ThreadSanitizer cannot see into.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libgomp.so.1\nrace:libgomp.so.1\n"; }

namespace {

MCIERROR Open(const char* type, const std::string& element, MCIDEVICEID* id) {
  MCI_OPEN_PARMS p{};
  DWORD_PTR flags = 0;
  if (type) flags |= MCI_OPEN_TYPE, p.lpstrDeviceType = type;
  if (!element.empty()) flags |= MCI_OPEN_ELEMENT, p.lpstrElementName = element.c_str();
  const MCIERROR e = mciSendCommand(0, MCI_OPEN, flags | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&p));
  *id = e ? 0 : p.wDeviceID;
  return e;
}

MCIERROR Play(MCIDEVICEID id, const NotifyWindow* w, DWORD_PTR more = 0) {
  MCI_PLAY_PARMS p{};
  p.dwCallback = w ? w->callback() : 0;
  return mciSendCommand(id, MCI_PLAY, (w ? MCI_NOTIFY : 0) | more, reinterpret_cast<DWORD_PTR>(&p));
}

MCIERROR Simple(MCIDEVICEID id, platform::win::UINT command, DWORD_PTR flags = MCI_WAIT) {
  MCI_GENERIC_PARMS p{};
  return mciSendCommand(id, command, flags, reinterpret_cast<DWORD_PTR>(&p));
}

DWORD_PTR Status(MCIDEVICEID id, platform::win::DWORD item, MCIERROR* error = nullptr) {
  MCI_STATUS_PARMS p{};
  p.dwItem = item;
  const MCIERROR e = mciSendCommand(id, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&p));
  if (error) *error = e;
  return e ? ~DWORD_PTR(0) : p.dwReturn;
}

class MciTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { platform::forms::Application::Init(platform::forms::Application::Mode::Headless); }
  void TearDown() override {
    EXPECT_EQ(MciOpenDevices(), 0);
    Simple(MCI_ALL_DEVICE_ID, MCI_CLOSE);
    EXPECT_TRUE(PumpUntil([] { return AudioOutputSources() == 0; }));
    platform::forms::Application::DoEvents();
  }
  std::string File(const std::string& name, const std::string& bytes) { return fixtures::WriteFile(prefix_.dir(), name, bytes); }
  std::string ShortWav() { return File("short.wav", fixtures::Wav(16, 1, 22050, 2205, 1000)); }  // 0.1 s
  std::string LongWav() { return File("long.wav", fixtures::Wav(16, 2, 44100, 441000, 1000)); }  // 10 s
  TempPrefix prefix_;
};

TEST_F(MciTest, DeviceIdsAreTheLowestFreeFromOneAndReusedAfterAClose) {
  MCIDEVICEID a, b, c, d;
  ASSERT_EQ(Open("waveaudio", "", &a), 0u);
  ASSERT_EQ(Open("sequencer", "", &b), 0u);
  ASSERT_EQ(Open("WaveAudio", ShortWav(), &c), 0u);
  EXPECT_EQ(std::vector<MCIDEVICEID>({a, b, c}), std::vector<MCIDEVICEID>({1, 2, 3}));
  EXPECT_EQ(Simple(b, MCI_CLOSE), 0u);
  EXPECT_EQ(Simple(b, MCI_CLOSE), MCIERR_INVALID_DEVICE_ID);
  ASSERT_EQ(Open(nullptr, ShortWav(), &d), 0u);  // the type from the extension
  EXPECT_EQ(d, 2u);
  EXPECT_EQ(Status(d, MCI_STATUS_LENGTH), 100u);
  EXPECT_EQ(MciOpenDevices(), 3);
  EXPECT_EQ(Simple(MCI_ALL_DEVICE_ID, MCI_CLOSE), 0u);
  EXPECT_EQ(MciOpenDevices(), 0);
}

TEST_F(MciTest, OpenChecksTheTypeAndTheFile) {
  std::string midi = fixtures::Midi();
  std::string bad_event = midi;
  bad_event[bad_event.size() - 8] = char(0xF4);  // an undefined system message in the track
  std::string short_track = midi.substr(0, midi.size() - 2);
  std::string two_tracks = midi;
  two_tracks[11] = 2;  // the header announces a second track that is not there
  std::string smpte = midi;
  smpte[12] = char(0xE7);  // SMPTE time division
  std::string no_status = midi;
  no_status[23] = 0x40;  // a data byte with no running status before it
  auto rmid = [](const std::string& smf) {
    std::string data = "data";
    fixtures::Put32(data, static_cast<std::uint32_t>(smf.size()));
    data += smf + (smf.size() % 2 ? std::string(1, '\0') : "");
    std::string r = "RIFF";
    fixtures::Put32(r, static_cast<std::uint32_t>(4 + data.size()));
    return r + "RMID" + data;
  };
  std::string wav = fixtures::Wav(16, 1, 22050, 100, 0);
  std::string float_wav = wav;
  float_wav[20] = 3;  // IEEE float, not PCM
  std::string three_channels = fixtures::Wav(16, 3, 22050, 100, 0);
  const struct {
    const char* what;
    const char* type;
    std::string name;
    std::optional<std::string> bytes;  // none: the file does not exist
    MCIERROR error;
  } cases[] = {
      {"missing WAV", "waveaudio", "none.wav", std::nullopt, MCIERR_FILE_NOT_FOUND},
      {"missing MIDI", "sequencer", "none.mid", std::nullopt, MCIERR_FILE_NOT_FOUND},
      {"text as WAV", "waveaudio", "text.wav", "hello, world", MCIERR_INVALID_FILE},
      {"float WAV", "waveaudio", "float.wav", float_wav, MCIERR_INVALID_FILE},
      {"three channels", "waveaudio", "three.wav", three_channels, MCIERR_INVALID_FILE},
      {"WAV as MIDI", "sequencer", "wav.mid", wav, MCIERR_INVALID_FILE},
      {"empty MIDI", "sequencer", "empty.mid", std::string(), MCIERR_INVALID_FILE},
      {"bad event", "sequencer", "event.mid", bad_event, MCIERR_INVALID_FILE},
      {"cut track", "sequencer", "cut.mid", short_track, MCIERR_INVALID_FILE},
      {"missing track", "sequencer", "two.mid", two_tracks, MCIERR_INVALID_FILE},
      {"SMPTE", "sequencer", "smpte.mid", smpte, MCIERR_INVALID_FILE},
      {"no running status", "sequencer", "status.mid", no_status, MCIERR_INVALID_FILE},
      {"unknown type", "cdaudio", "", std::nullopt, MCIERR_INVALID_DEVICE_NAME},
      {"unknown extension", nullptr, "x.xyz", "abc", MCIERR_EXTENSION_NOT_FOUND},
      {"good MIDI", "sequencer", "good.mid", midi, 0},
      {"RIFF MIDI", nullptr, "good.rmi", rmid(midi), 0},
      {"RIFF cut MIDI", "sequencer", "cut.rmi", rmid(short_track), MCIERR_INVALID_FILE},
      {"good WAV", "waveaudio", "good.wav", wav, 0},
  };
  for (const auto& c : cases) {
    std::string path;
    if (!c.name.empty()) path = c.bytes ? File(c.name, *c.bytes) : prefix_.dir() + "/" + c.name;
    MCIDEVICEID id = 99;
    EXPECT_EQ(Open(c.type, path, &id), c.error) << c.what;
    if (c.error)
      EXPECT_EQ(id, 0u) << c.what;
    else
      Simple(id, MCI_CLOSE);
  }
  // Commands for devices that are not open, commands unknown, parameters missing.
  EXPECT_EQ(Simple(7, MCI_PLAY), MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE, 0), MCIERR_NULL_PARAMETER_BLOCK);
  MCIDEVICEID id;
  ASSERT_EQ(Open("waveaudio", "", &id), 0u);
  EXPECT_EQ(Simple(id, 0x0999), MCIERR_UNRECOGNIZED_COMMAND);
  EXPECT_EQ(mciSendCommand(id, MCI_STATUS, MCI_WAIT, 0), MCIERR_NULL_PARAMETER_BLOCK);
  EXPECT_EQ(mciSendCommand(id, MCI_PLAY, MCI_NOTIFY, 0), MCIERR_NULL_PARAMETER_BLOCK);
  EXPECT_EQ(Play(id, nullptr), MCIERR_NONAPPLICABLE_FUNCTION);  // no file to play
  Simple(id, MCI_CLOSE);
}

// Damaged files, cut or with bytes changed at random, open or fail with an error; never more.
TEST_F(MciTest, DamagedFilesOpenOrFailCleanly) {
  std::mt19937 rng(7);
  const std::string sources[] = {fixtures::Midi(), fixtures::Midi(300, 5000), fixtures::Wav(16, 2, 22050, 50, 1000),
                                 fixtures::Wav(8, 1, 8000, 50, 200)};
  int opened = 0;
  for (int round = 0; round < 600; ++round) {
    std::string bytes = sources[round % 4];
    if (round % 3 == 0) bytes.resize(rng() % bytes.size());
    for (int k = int(rng() % 4); k >= 0 && !bytes.empty(); --k) bytes[rng() % bytes.size()] = char(rng());
    const std::string path = File(round % 2 ? "damaged.wav" : "damaged.mid", bytes);
    MCIDEVICEID id;
    const MCIERROR e = Open(nullptr, path, &id);
    // A format tag changed at random is a sound of a kind not played.
    ASSERT_TRUE(e == 0 || e == MCIERR_INVALID_FILE || (round % 2 && e == MCIERR_WAVE_OUTPUTSUNSUITABLE)) << round << ": " << e;
    if (e == 0) {
      ++opened;
      Simple(id, MCI_CLOSE);
    }
  }
  EXPECT_GT(opened, 0);
}

// What the control asks at its window's creation, and before a MIDI play.
TEST_F(MciTest, ProbeAndStatusItems) {
  for (const char* type : {"sequencer", "waveaudio"}) {
    MCIDEVICEID id;
    ASSERT_EQ(Open(type, "", &id), 0u) << type;
    MCI_GETDEVCAPS_PARMS caps{};
    caps.dwItem = MCI_GETDEVCAPS_CAN_PLAY;
    EXPECT_EQ(mciSendCommand(id, MCI_GETDEVCAPS, MCI_WAIT | MCI_GETDEVCAPS_ITEM, reinterpret_cast<DWORD_PTR>(&caps)), 0u);
    EXPECT_EQ(caps.dwReturn, 1u) << type;
    caps.dwItem = MCI_GETDEVCAPS_DEVICE_TYPE;
    mciSendCommand(id, MCI_GETDEVCAPS, MCI_WAIT | MCI_GETDEVCAPS_ITEM, reinterpret_cast<DWORD_PTR>(&caps));
    EXPECT_EQ(caps.dwReturn, type[0] == 's' ? MCI_DEVTYPE_SEQUENCER : MCI_DEVTYPE_WAVEFORM_AUDIO);
    EXPECT_EQ(Simple(id, MCI_CLOSE), 0u);
  }
  MCIDEVICEID seq, wave;
  ASSERT_EQ(Open("sequencer", File("a.mid", fixtures::Midi()), &seq), 0u);
  ASSERT_EQ(Open("waveaudio", ShortWav(), &wave), 0u);
  EXPECT_EQ(Status(seq, MCI_SEQ_STATUS_PORT), DWORD_PTR(MIDI_MAPPER));
  EXPECT_EQ(Status(seq, MCI_STATUS_LENGTH), 500u);
  EXPECT_EQ(Status(seq, MCI_STATUS_MODE), DWORD_PTR(MCI_MODE_STOP));
  MCIERROR e;
  Status(wave, MCI_SEQ_STATUS_PORT, &e);
  EXPECT_EQ(e, MCIERR_UNSUPPORTED_FUNCTION);
  MCI_STATUS_PARMS no_item{};
  EXPECT_EQ(mciSendCommand(seq, MCI_STATUS, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&no_item)), MCIERR_MISSING_PARAMETER);
  Simple(seq, MCI_CLOSE);
  Simple(wave, MCI_CLOSE);
}

TEST_F(MciTest, APlayEndPostsSuccessWithTheDeviceId) {
  NotifyWindow w;
  MCIDEVICEID pad, id;
  ASSERT_EQ(Open("waveaudio", "", &pad), 0u);
  ASSERT_EQ(Open("waveaudio", ShortWav(), &id), 0u);
  ASSERT_EQ(Play(id, &w), 0u);
  EXPECT_EQ(Status(id, MCI_STATUS_MODE), DWORD_PTR(MCI_MODE_PLAY));
  ASSERT_TRUE(PumpUntil([&] { return !w.seen.empty(); }));
  EXPECT_EQ(w.seen, (std::vector<std::pair<unsigned, unsigned>>{{MCI_NOTIFY_SUCCESSFUL, 2}}));
  EXPECT_EQ(Status(id, MCI_STATUS_MODE), DWORD_PTR(MCI_MODE_STOP));
  EXPECT_EQ(Status(id, MCI_STATUS_POSITION), 100u);
  // MCI_WAIT returns once the play has ended; a play after the end starts again.
  EXPECT_EQ(Play(id, nullptr, MCI_WAIT), 0u);
  EXPECT_EQ(Status(id, MCI_STATUS_POSITION), 100u);
  Simple(id, MCI_CLOSE);
  Simple(pad, MCI_CLOSE);
}

TEST_F(MciTest, StopAndCloseOfANotifyingPlayPostAbortedAtOnce) {
  NotifyWindow w;
  MCIDEVICEID a, b;
  ASSERT_EQ(Open("waveaudio", LongWav(), &a), 0u);
  ASSERT_EQ(Open("waveaudio", LongWav(), &b), 0u);
  ASSERT_EQ(Play(a, &w), 0u);
  ASSERT_EQ(Play(b, &w), 0u);
  EXPECT_EQ(Simple(a, MCI_STOP), 0u);
  EXPECT_EQ(Simple(b, MCI_CLOSE), 0u);
  platform::forms::Application::DoEvents();
  EXPECT_EQ(w.seen, (std::vector<std::pair<unsigned, unsigned>>{{MCI_NOTIFY_ABORTED, a}, {MCI_NOTIFY_ABORTED, b}}));
  // A stopped play posts nothing more; a second stop changes nothing.
  EXPECT_EQ(Simple(a, MCI_STOP), 0u);
  EXPECT_EQ(Status(a, MCI_STATUS_MODE), DWORD_PTR(MCI_MODE_STOP));
  EXPECT_EQ(AudioOutputSources(), 0);
  // A new notifying play supersedes the one pending; the notification of a command comes at once.
  ASSERT_EQ(Play(a, &w), 0u);
  ASSERT_EQ(Play(a, &w), 0u);
  MCI_GENERIC_PARMS p{w.callback()};
  EXPECT_EQ(mciSendCommand(a, MCI_STOP, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&p)), 0u);
  Simple(a, MCI_CLOSE);
  platform::forms::Application::DoEvents();
  EXPECT_EQ(w.seen, (std::vector<std::pair<unsigned, unsigned>>{{MCI_NOTIFY_ABORTED, a},
                                                                {MCI_NOTIFY_ABORTED, b},
                                                                {MCI_NOTIFY_SUPERSEDED, a},
                                                                {MCI_NOTIFY_ABORTED, a},
                                                                {MCI_NOTIFY_SUCCESSFUL, a}}));
}

TEST_F(MciTest, NotificationsForADestroyedWindowAreDropped) {
  MCIDEVICEID id;
  ASSERT_EQ(Open("waveaudio", LongWav(), &id), 0u);
  auto w = std::make_unique<NotifyWindow>();
  ASSERT_EQ(Play(id, w.get()), 0u);
  w.reset();
  EXPECT_EQ(Simple(id, MCI_CLOSE), 0u);
  platform::forms::Application::DoEvents();
}

TEST_F(MciTest, ManyRapidCyclesLeaveNothingOpen) {
  NotifyWindow w;
  const std::string path = ShortWav();
  for (int i = 0; i < 1000; ++i) {
    MCIDEVICEID id;
    ASSERT_EQ(Open("waveaudio", path, &id), 0u);
    ASSERT_EQ(id, 1u);
    ASSERT_EQ(Play(id, &w), 0u);
    ASSERT_EQ(Simple(id, MCI_STOP), 0u);
    ASSERT_EQ(Simple(id, MCI_CLOSE), 0u);
  }
  EXPECT_EQ(MciOpenDevices(), 0);
  EXPECT_EQ(AudioOutputSources(), 0);
  platform::forms::Application::DoEvents();
  ASSERT_EQ(w.seen.size(), 1000u);
  EXPECT_TRUE(std::all_of(w.seen.begin(), w.seen.end(), [](auto n) { return n.first == MCI_NOTIFY_ABORTED; }));
}

// What the output hands to the device, per block: the largest and smallest samples, and
// whether left and right ever differ.
struct Levels {
  std::mutex lock;
  std::vector<std::pair<int, int>> blocks;
  bool channels_differ = false;
};
Levels g_levels;

void RecordLevels(const int16_t* s, int frames) {
  if (frames <= 0) return;
  int lo = s[0], hi = s[0];
  bool differ = false;
  for (int i = 0; i < frames; ++i) {
    lo = std::min<int>(lo, s[2 * i]);
    hi = std::max<int>(hi, s[2 * i]);
    differ = differ || std::abs(s[2 * i] - s[2 * i + 1]) > 2;
  }
  std::lock_guard guard(g_levels.lock);
  g_levels.blocks.emplace_back(lo, hi);
  g_levels.channels_differ = g_levels.channels_differ || differ;
}

// Records the output's levels from now on, in an empty record.
void RecordLevelsFromNow() {
  {
    std::lock_guard guard(g_levels.lock);
    g_levels.blocks.clear();
  }
  SetAudioOutputTap(RecordLevels);
}

// Plays an open device to its end while the levels are recorded: one successful end, then
// the device is closed.
void PlayRecordingLevels(MCIDEVICEID id, const char* what) {
  RecordLevelsFromNow();
  NotifyWindow w;
  ASSERT_EQ(Play(id, &w), 0u) << what;
  EXPECT_TRUE(PumpUntil([&] { return !w.seen.empty(); })) << what << ": no end notified";
  SetAudioOutputTap(nullptr);
  EXPECT_EQ(w.seen, (std::vector<std::pair<unsigned, unsigned>>{{MCI_NOTIFY_SUCCESSFUL, id}})) << what;
  Simple(id, MCI_CLOSE);
}

TEST_F(MciTest, PlaysOfEveryFormatAreConvertedMixedAndClipped) {
  // Steady levels: a quarter of full scale in 16-bit stereo at 48 kHz and in 8-bit mono at
  // 11025 Hz, both 0.5 s; three quarters in 16-bit mono at 22050 Hz, 0.1 s.
  MCIDEVICEID a, b, c;
  ASSERT_EQ(Open("waveaudio", File("a.wav", fixtures::Wav(16, 2, 48000, 24000, 8192)), &a), 0u);
  ASSERT_EQ(Open("waveaudio", File("b.wav", fixtures::Wav(8, 1, 11025, 5512, 128 + 32)), &b), 0u);
  ASSERT_EQ(Open("waveaudio", File("c.wav", fixtures::Wav(16, 1, 22050, 2205, 24576)), &c), 0u);
  RecordLevelsFromNow();
  NotifyWindow w;
  for (MCIDEVICEID id : {a, b, c}) ASSERT_EQ(Play(id, &w), 0u);
  ASSERT_TRUE(PumpUntil([&] { return w.seen.size() == 3; }));
  SetAudioOutputTap(nullptr);
  for (MCIDEVICEID id : {a, b, c}) Simple(id, MCI_CLOSE);
  std::lock_guard guard(g_levels.lock);
  auto near = [](int v, int want) { return std::abs(v - want) <= want / 25; };
  int clipped = 0, both = 0;
  for (auto [lo, hi] : g_levels.blocks) {
    EXPECT_GE(lo, -3000);  // never wrapped around (the resampler rings a little at the edges)
    clipped += hi == 32767;
    both += near(lo, 16384) && near(hi, 16384);
  }
  EXPECT_GT(clipped, 0);
  EXPECT_GT(both, 5);  // the two quarters together, once the short loud one has ended
  EXPECT_FALSE(g_levels.channels_differ);  // mono plays on both channels
}

TEST_F(MciTest, SequencerPlaysAMidiFileToItsEnd) {
  NotifyWindow w;
  MCIDEVICEID id, other;
  const std::string path = File("tune.mid", fixtures::Midi());
  ASSERT_EQ(Open("sequencer", path, &id), 0u);
  ASSERT_EQ(Open("sequencer", path, &other), 0u);
  RecordLevelsFromNow();
  ASSERT_EQ(Play(id, &w), 0u);
  EXPECT_EQ(Play(other, nullptr), MCIERR_SEQ_PORT_INUSE);  // one MIDI port
  ASSERT_TRUE(PumpUntil([&] { return !w.seen.empty(); }));
  SetAudioOutputTap(nullptr);
  EXPECT_EQ(w.seen, (std::vector<std::pair<unsigned, unsigned>>{{MCI_NOTIFY_SUCCESSFUL, id}}));
  EXPECT_EQ(Status(id, MCI_STATUS_POSITION), 500u);
  {
    // Sound from the first block to the last event, 0.5 s: the tails of the notes are cut.
    std::lock_guard guard(g_levels.lock);
    const auto& b = g_levels.blocks;
    auto sounding = [](auto lh) { return lh.first != 0 || lh.second != 0; };
    const auto first = std::find_if(b.begin(), b.end(), sounding);
    const auto last = std::find_if(b.rbegin(), b.rend(), sounding);
    ASSERT_NE(first, b.end());
    const double seconds = double(b.rend() - last - (first - b.begin())) * kOutputFrames / kOutputRate;
    EXPECT_NEAR(seconds, 0.5, 0.05);
    EXPECT_TRUE(std::any_of(first, b.end(), [](auto lh) { return lh.second > 300; }));
  }
  // The port is free again; a stop of the next play aborts it.
  ASSERT_EQ(Play(other, &w), 0u);
  EXPECT_EQ(Simple(other, MCI_STOP), 0u);
  ASSERT_EQ(Play(id, nullptr), 0u);
  Simple(id, MCI_CLOSE);
  Simple(other, MCI_CLOSE);
  platform::forms::Application::DoEvents();
  EXPECT_EQ(w.seen.back(), (std::pair<unsigned, unsigned>{MCI_NOTIFY_ABORTED, other}));
}

TEST_F(MciTest, TheMidiPortIsFreeOnceTheEndIsNotified) {
  // A host that starts another MIDI play as soon as it is told of an end finds the port free.
  NotifyWindow w;
  MCIDEVICEID id, other;
  const std::string path = File("blip.mid", fixtures::Midi(1, 2));
  ASSERT_EQ(Open("sequencer", path, &id), 0u);
  ASSERT_EQ(Open("sequencer", path, &other), 0u);
  for (int i = 0; i < 60; ++i) {
    const std::size_t seen = w.seen.size();
    ASSERT_EQ(Play(id, &w), 0u) << i;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (w.seen.size() == seen && std::chrono::steady_clock::now() < end)
      platform::forms::Application::DoEvents();
    ASSERT_GT(w.seen.size(), seen) << i;
    ASSERT_EQ(Play(other, nullptr), 0u) << i;
    ASSERT_EQ(Simple(other, MCI_STOP), 0u);
  }
  Simple(id, MCI_CLOSE);
  Simple(other, MCI_CLOSE);
}

}  // namespace

// ---- Sound files a host may give ----

// Resident memory of the process in megabytes.
long ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE) / (1 << 20);
}

// Files with a hostile size or shape: each open answers at once, memory stays small, every
// play the open accepts ends with its notification, and a WAVE sound plays on meanwhile.
TEST_F(MciTest, HostileSoundFilesOpenAtOnceAndEveryAcceptedPlayEnds) {
  const std::string dir = prefix_.dir();
  const std::string tune = std::string("\x00\x90\x3C\x64", 4) + fixtures::VarLen(240) + std::string("\x80\x3C\x00", 3);
  std::string big_wav = fixtures::Wav(16, 2, 44100, 0, 0);
  big_wav.replace(4, 4, "\xFF\xFF\xFF\x3F");
  big_wav.replace(40, 4, std::string("\x00\x00\x00\x40", 4));  // 1 GB of samples
  ASSERT_EQ(::mkfifo((dir + "/pipe.wav").c_str(), 0600), 0);
  const struct {
    const char* what;
    const char* type;
    std::string path;
    MCIERROR error;
    bool plays_to_end;  // otherwise stopped once it has played a while
  } cases[] = {
      {"a /proc file as WAV", "waveaudio", "/proc/self/pagemap", MCIERR_INVALID_FILE, false},
      {"a /proc file as MIDI", "sequencer", "/proc/self/pagemap", MCIERR_INVALID_FILE, false},
      {"a pipe", "waveaudio", dir + "/pipe.wav", MCIERR_FILE_NOT_FOUND, false},
      {"256 MB of nothing", "waveaudio", fixtures::Sparse(dir + "/zeros.wav", "", 256 << 20), MCIERR_INVALID_FILE, false},
      {"256 MB of empty chunks", "waveaudio",
       fixtures::Sparse(dir + "/chunks.wav", "RIFF\xF0\xFF\xFF\xFFWAVE", 256 << 20), MCIERR_INVALID_FILE, false},
      {"a 1 GB WAV", "waveaudio", fixtures::Sparse(dir + "/big.wav", big_wav, (1 << 30) + 44), 0, false},
      {"a 60 MB MIDI", "sequencer", fixtures::Sparse(dir + "/big.mid", fixtures::MidiOf(tune), 60 << 20), MCIERR_INVALID_FILE, false},
      {"two million notes at once", "sequencer", File("burst.mid", fixtures::NoteBurstMidi(6u << 20)), 0, true},
      {"more than 2^31 ticks", "sequencer", File("ticks.mid", fixtures::TickOverflowMidi()), 0, true},
  };
  NotifyWindow w;
  MCIDEVICEID wave;
  ASSERT_EQ(Open("waveaudio", File("steady.wav", fixtures::Wav(8, 1, 8000, 8000 * 600, 160)), &wave), 0u);
  ASSERT_EQ(Play(wave, nullptr), 0u);
  const long memory_before = ResidentMb();
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    MCIDEVICEID id = 0;
    const MCIERROR e = Open(c.type, c.path, &id);
    const double open_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(e, c.error) << c.what;
    EXPECT_LT(open_ms, 1000 * fixtures::kHostCallBound) << c.what;
    if (e) continue;
    w.seen.clear();
    ASSERT_EQ(Play(id, &w), 0u) << c.what;
    // The WAVE sound goes on: its position never stands still for long.
    auto last_move = std::chrono::steady_clock::now();
    DWORD_PTR last_pos = Status(wave, MCI_STATUS_POSITION);
    double longest_stall = 0;
    const DWORD_PTR played_from = Status(id, MCI_STATUS_POSITION);
    EXPECT_TRUE(PumpUntil(
        [&] {
          const auto now = std::chrono::steady_clock::now();
          if (const DWORD_PTR pos = Status(wave, MCI_STATUS_POSITION); pos != last_pos) last_pos = pos, last_move = now;
          longest_stall = std::max(longest_stall, std::chrono::duration<double>(now - last_move).count());
          return c.plays_to_end ? !w.seen.empty() : Status(id, MCI_STATUS_POSITION) >= played_from + 300;
        },
        120))
        << c.what << ": " << (c.plays_to_end ? "no end notified" : "the play did not move");
    EXPECT_LT(longest_stall, 3 * fixtures::kHostCallBound) << c.what << ": the WAVE sound stood still";
    EXPECT_LT(ResidentMb() - memory_before, 200) << c.what;
    if (!c.plays_to_end) {
      EXPECT_EQ(Simple(id, MCI_STOP), 0u);
    }
    platform::forms::Application::DoEvents();
    EXPECT_EQ(w.seen, (std::vector<std::pair<unsigned, unsigned>>{
                          {c.plays_to_end ? MCI_NOTIFY_SUCCESSFUL : MCI_NOTIFY_ABORTED, id}}))
        << c.what;
    EXPECT_EQ(Simple(id, MCI_CLOSE), 0u);
  }
  EXPECT_EQ(Status(wave, MCI_STATUS_MODE), DWORD_PTR(MCI_MODE_PLAY));
  Simple(wave, MCI_CLOSE);
}

// Files the synthesizer of old took and played as silence: each plays, with sound, to its end.
TEST_F(MciTest, MidiFilesOfEveryShapeTheCheckAcceptsPlayWithSound) {
  const std::string note_on = std::string("\x00\x90\x3C\x64", 4);
  const std::string note_off = fixtures::VarLen(240) + std::string("\x80\x3C\x00", 3);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a header of 8 bytes", fixtures::MidiOf(note_on + note_off, 480, 8)},
      {"running status after a meta event",
       fixtures::MidiOf(std::string("\x00\x90\x3C\x00\x00\xFF\x01\x01x\x00\x3C\x64", 12) + note_off)},
      {"running status after a system exclusive event",
       fixtures::MidiOf(std::string("\x00\x90\x3C\x00\x00\xF0\x05\x7E\x7F\x09\x01\xF7\x00\x3C\x64", 15) + note_off)},
      {"a tempo event of 2 bytes", fixtures::MidiOf(std::string("\x00\xFF\x51\x02\x07\xA1", 6) + note_on + note_off)},
  };
  for (const auto& c : cases) {
    MCIDEVICEID id;
    ASSERT_EQ(Open("sequencer", File("shape.mid", c.bytes), &id), 0u) << c.what;
    ASSERT_NO_FATAL_FAILURE(PlayRecordingLevels(id, c.what));
    std::lock_guard guard(g_levels.lock);
    EXPECT_TRUE(std::any_of(g_levels.blocks.begin(), g_levels.blocks.end(), [](auto lh) { return lh.second > 300; }))
        << c.what << ": silent";
  }
}

// WAV files in the codings Windows plays: each plays at its level to its end; others are
// refused at the open.
TEST_F(MciTest, WavFilesOfEveryCodingPlayOrAreRefusedAtTheOpen) {
  constexpr int kFrames = 11025;  // 0.5 s at 22050 Hz
  auto repeat = [](const std::string& frame, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += frame;
    return s;
  };
  std::string s16, s24, s32, f32;
  fixtures::Put16(s16, 8192);  // a quarter of full scale
  s24 = std::string("\x00\x00\x20", 3);
  s32 = std::string("\x00\x00\x00\x20", 4);
  const float quarter = 0.25f;
  f32.assign(reinterpret_cast<const char*>(&quarter), 4);
  // WAVE_FORMAT_EXTENSIBLE: valid bits, channel mask, subformat (PCM or float).
  auto extensible = [](unsigned bits, unsigned sub) {
    std::string e;
    fixtures::Put16(e, bits);
    fixtures::Put32(e, 4);  // front centre
    fixtures::Put16(e, sub);
    return e + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  };
  // Microsoft ADPCM, mono, 256-byte blocks: predictor 0 (1, 0), both first samples at the
  // level and every nibble 0, so that each sample repeats the last.
  const std::string ms_extra = fixtures::MsAdpcmExtra(500);
  const std::string ms_block = fixtures::MsAdpcmBlock(0, 16, 8192, 8192, '\0', 256);
  // IMA ADPCM, stereo, 256-byte blocks: each channel's first sample at the level, step index
  // 0 and every nibble 0 (a step too small to move).
  std::string ima_extra;
  fixtures::Put16(ima_extra, 249);
  std::string ima_block;
  for (int c = 0; c < 2; ++c) fixtures::Put16(ima_block, 8192), ima_block += std::string(2, '\0');
  ima_block.resize(256, '\0');
  const struct {
    const char* what;
    std::string bytes;
    MCIERROR error;
  } cases[] = {
      {"24-bit PCM", fixtures::WavOf(1, 1, 22050, 24, 3, "", repeat(s24, kFrames)), 0},
      {"32-bit PCM", fixtures::WavOf(1, 1, 22050, 32, 4, "", repeat(s32, kFrames)), 0},
      {"32-bit float", fixtures::WavOf(3, 1, 22050, 32, 4, "", repeat(f32, kFrames)), 0},
      {"extensible 16-bit", fixtures::WavOf(0xFFFE, 1, 22050, 16, 2, extensible(16, 1), repeat(s16, kFrames)), 0},
      {"extensible 24-bit", fixtures::WavOf(0xFFFE, 1, 22050, 24, 3, extensible(24, 1), repeat(s24, kFrames)), 0},
      {"extensible 32-bit", fixtures::WavOf(0xFFFE, 1, 22050, 32, 4, extensible(32, 1), repeat(s32, kFrames)), 0},
      {"extensible float", fixtures::WavOf(0xFFFE, 1, 22050, 32, 4, extensible(32, 3), repeat(f32, kFrames)), 0},
      {"Microsoft ADPCM", fixtures::WavOf(2, 1, 22050, 4, 256, ms_extra, repeat(ms_block, 22)), 0},
      {"IMA ADPCM", fixtures::WavOf(0x11, 2, 22050, 4, 256, ima_extra, repeat(ima_block, 44)), 0},
      {"MPEG layer 3", fixtures::WavOf(0x55, 1, 22050, 0, 1, std::string(12, '\0'), std::string(1000, '\0')),
       MCIERR_WAVE_OUTPUTSUNSUITABLE},
      {"extensible A-law", fixtures::WavOf(0xFFFE, 1, 22050, 8, 1, extensible(8, 6), std::string(1000, '\0')),
       MCIERR_WAVE_OUTPUTSUNSUITABLE},
      {"Microsoft ADPCM without its table", fixtures::WavOf(2, 1, 22050, 4, 256, "", repeat(ms_block, 2)),
       MCIERR_INVALID_FILE},
  };
  for (const auto& c : cases) {
    MCIDEVICEID id;
    ASSERT_EQ(Open("waveaudio", File("coded.wav", c.bytes), &id), c.error) << c.what;
    if (c.error) continue;
    EXPECT_NEAR(double(Status(id, MCI_STATUS_LENGTH)), 500, 12) << c.what;
    ASSERT_NO_FATAL_FAILURE(PlayRecordingLevels(id, c.what));
    std::lock_guard guard(g_levels.lock);
    const int at_level = int(std::count_if(g_levels.blocks.begin(), g_levels.blocks.end(), [](auto lh) {
      return std::abs(lh.first - 8192) <= 300 && std::abs(lh.second - 8192) <= 300;
    }));
    EXPECT_GT(at_level, 20) << c.what << ": the sound is not at its level";  // of about 43 blocks
  }
}

// ADPCM that drives the decoders to their limits: each file plays to its end or is refused at
// the open (an overflow ends a sanitized run), and a file overwritten with random bytes while
// it plays still ends.
TEST_F(MciTest, HostileAdpcmFilesPlayToTheirEndOrAreRefused) {
  auto repeat = [](const std::string& block, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += block;
    return s;
  };
  auto ms_adpcm = [](const std::string& extra, const std::string& data, unsigned block_align = 256) {
    return fixtures::WavOf(2, 1, 22050, 4, block_align, extra, data);
  };
  // A real file made by sox, then with only its block size changed to 65535.
  const std::string dir = prefix_.dir();
  ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 -e ms-adpcm '" + dir + "/sox.wav' synth 1 sine 440").c_str()), 0);
  std::ifstream in(dir + "/sox.wav", std::ios::binary);
  std::string sox((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(sox.size(), 1000u);
  ASSERT_EQ(sox.substr(20, 2), std::string("\x02\x00", 2));
  sox.replace(32, 2, "\xFF\xFF");
  // IMA ADPCM, stereo: a step index past the table's end and nibbles that always step up.
  std::string ima_block;
  for (int c = 0; c < 2; ++c) fixtures::Put16(ima_block, 32767), ima_block += std::string("\xFF\x00", 2);
  ima_block.resize(256, '\x77');
  std::string ima_extra;
  fixtures::Put16(ima_extra, 249);
  const struct {
    const char* what;
    std::string bytes;
    MCIERROR error;
  } cases[] = {
      {"nibbles that keep the step growing", ms_adpcm(fixtures::MsAdpcmExtra(500), repeat(fixtures::MsAdpcmBlock(0, 16, 0, 0, '\x78', 256), 20)), 0},
      {"predictor pairs and first samples of -32768",
       ms_adpcm(fixtures::MsAdpcmExtra(500, std::vector<int>(14, -32768)),
                repeat(fixtures::MsAdpcmBlock(0, 16, -32768, -32768, '\0', 256), 20)),
       0},
      {"a sox file with a block size of 65535", sox, 0},
      {"IMA ADPCM stepping up from past the table",
       fixtures::WavOf(0x11, 2, 22050, 4, 256, ima_extra, repeat(ima_block, 20)), 0},
      {"more samples per block than a block holds", ms_adpcm(fixtures::MsAdpcmExtra(501), std::string(512, '\0')),
       MCIERR_INVALID_FILE},
      {"one sample per block", ms_adpcm(fixtures::MsAdpcmExtra(1), std::string(512, '\0')), MCIERR_INVALID_FILE},
  };
  for (const auto& c : cases) {
    MCIDEVICEID id;
    ASSERT_EQ(Open("waveaudio", File("adpcm.wav", c.bytes), &id), c.error) << c.what;
    if (c.error == 0) {
      ASSERT_NO_FATAL_FAILURE(PlayRecordingLevels(id, c.what));
    }
  }

  // Two seconds of a quiet square wave (a steady step) whose file turns to random bytes 0.1 s
  // into its play.
  const std::string path = File("overwritten.wav", ms_adpcm(fixtures::MsAdpcmExtra(500), repeat(fixtures::MsAdpcmBlock(0, 16, 0, 0, '\x1F', 256), 90)));
  MCIDEVICEID id;
  ASSERT_EQ(Open("waveaudio", path, &id), 0u);
  NotifyWindow w;
  ASSERT_EQ(Play(id, &w), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::mt19937 rng(11);
  std::string noise(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
  for (char& b : noise) b = char(rng());
  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << noise;  // in place
  EXPECT_TRUE(PumpUntil([&] { return !w.seen.empty(); })) << "no end notified";
  EXPECT_EQ(w.seen, (std::vector<std::pair<unsigned, unsigned>>{{MCI_NOTIFY_SUCCESSFUL, id}}));
  Simple(id, MCI_CLOSE);
}

// The "sequencer" device: standard MIDI files played by FluidSynth into the audio output.
//
// One synthesizer serves every sequencer device; its sound font loads once, on a thread of its
// own, from the first open of the device. A play that starts before the font is there renders
// nothing until it is. One sequencer plays at a time, as with Windows' single MIDI port.
#include <fluidsynth.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "platform/paths/paths.h"
#include "platform/winmm/mci_internal.h"

namespace platform::winmm {

const char* MciSoundFontPath() { return "/usr/share/sounds/sf2/TimGM6mb.sf2"; }

namespace mci {

namespace {

constexpr std::uintmax_t kMaxMidiBytes = 64u << 20;  // far beyond any song

// ---- The synthesizer ----

class Engine {
 public:
  enum State { kIdle, kLoading, kReady, kFailed };

  static Engine& Get() {
    static auto* engine = new Engine;  // kept to the end: its thread and the output use it
    return *engine;
  }

  // Starts loading the sound font, once; false when there is none to load.
  bool Start() {
    if (::access(MciSoundFontPath(), R_OK) != 0) return state_ == kReady;
    State expected = kIdle;
    if (state_.compare_exchange_strong(expected, kLoading)) std::thread([this] { Load(); }).detach();
    return true;
  }
  State state() const { return state_; }
  fluid_synth_t* synth() const { return synth_; }

  // The single MIDI port.
  bool Acquire() {
    bool expected = false;
    return busy_.compare_exchange_strong(expected, true);
  }
  void Release() { busy_ = false; }

 private:
  void Load() {
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    if (settings) {
      fluid_settings_setnum(settings, "synth.sample-rate", kOutputRate);
      fluid_settings_setnum(settings, "synth.gain", 0.5);
      fluid_settings_setint(settings, "synth.cpu-cores", 1);
      // The font's samples load with the presets that a song selects: the font is ready in a
      // third of the time and holds only what plays.
      fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
      synth = new_fluid_synth(settings);
    }
    if (synth && fluid_synth_sfload(synth, MciSoundFontPath(), 1) != FLUID_FAILED) {
      settings_ = settings;
      synth_ = synth;
      state_ = kReady;
      return;
    }
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
    state_ = kFailed;
  }

  std::atomic<State> state_{kIdle};
  std::atomic<bool> busy_{false};
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
};

// ---- Plays ----

class SequencerPlay : public Play {
 public:
  SequencerPlay(MCIDEVICEID id, std::shared_ptr<const std::vector<std::uint8_t>> midi, int from_tick, std::uint64_t end_tick)
      : Play(id), midi_(std::move(midi)), end_tick_(end_tick), tick_(from_tick) {}
  ~SequencerPlay() override { DropPlayer(); }
  int tick() const { return tick_; }
  bool reached_end() const { return reached_end_; }

  bool Mix(float* mix, int frames) override {
    Engine& engine = Engine::Get();
    const Engine::State state = engine.state();
    if (state == Engine::kLoading) return true;  // silent until the font is there
    if (state != Engine::kReady || (!player_ && !MakePlayer(engine.synth()))) {
      failed_ = true;
      return false;
    }
    if (render_.size() < static_cast<std::size_t>(frames) * 2) render_.resize(static_cast<std::size_t>(frames) * 2);
    fluid_synth_write_float(engine.synth(), frames, render_.data(), 0, 2, render_.data(), 1, 2);
    // The play ends with its last event. FluidSynth's own end comes seconds later, once
    // every voice has died away.
    reached_end_ = std::uint64_t(std::max(0, tick_.load())) >= end_tick_ || fluid_player_get_status(player_) == FLUID_PLAYER_DONE;
    // The last block fades out, so that the cut does not click.
    const float step = reached_end_ ? 1.0f / static_cast<float>(frames) : 0.0f;
    for (int f = 0; f < frames; ++f) {
      const float gain = 1.0f - step * static_cast<float>(f);
      mix[2 * f] += gain * render_[2 * static_cast<std::size_t>(f)];
      mix[2 * f + 1] += gain * render_[2 * static_cast<std::size_t>(f) + 1];
    }
    return !reached_end_;
  }

 protected:
  void Ended() override {
    DropPlayer();
    Engine::Get().Release();
  }

 private:
  bool MakePlayer(fluid_synth_t* synth) {
    fluid_synth_system_reset(synth);
    player_ = new_fluid_player(synth);
    if (!player_) return false;
    if (fluid_player_add_mem(player_, midi_->data(), midi_->size()) != FLUID_OK || fluid_player_play(player_) != FLUID_OK) {
      DropPlayer();
      return false;
    }
    fluid_player_set_tick_callback(player_, &SequencerPlay::OnTick, this);
    if (tick_ > 0) fluid_player_seek(player_, tick_);
    return true;
  }
  static int OnTick(void* self, int tick) {
    static_cast<SequencerPlay*>(self)->tick_ = tick;
    return FLUID_OK;
  }
  void DropPlayer() {
    if (!player_) return;
    fluid_player_stop(player_);
    delete_fluid_player(player_);
    player_ = nullptr;
    if (Engine::Get().synth()) fluid_synth_all_sounds_off(Engine::Get().synth(), -1);
  }

  std::shared_ptr<const std::vector<std::uint8_t>> midi_;
  const std::uint64_t end_tick_;
  fluid_player_t* player_ = nullptr;  // made on the audio thread at the first render
  std::vector<float> render_;
  std::atomic<int> tick_;
  std::atomic<bool> reached_end_{false};
};

class SequencerDevice : public Device {
 public:
  SequencerDevice(MCIDEVICEID id, std::shared_ptr<const std::vector<std::uint8_t>> midi, MidiTiming timing)
      : Device(id), midi_(std::move(midi)), timing_(std::move(timing)) {}
  win::DWORD Type() const override { return MCI_DEVTYPE_SEQUENCER; }
  bool HasFile() const override { return midi_ != nullptr; }

  std::shared_ptr<Play> Start(DWORD_PTR notify, MCIERROR* error) override {
    if (!midi_) {
      *error = MCIERR_NONAPPLICABLE_FUNCTION;
      return nullptr;
    }
    Engine& engine = Engine::Get();
    if (!engine.Start() || engine.state() == Engine::kFailed) {
      *error = MCIERR_SEQ_NOMIDIPRESENT;
      return nullptr;
    }
    if (!engine.Acquire()) {
      *error = MCIERR_SEQ_PORT_INUSE;
      return nullptr;
    }
    auto* last = static_cast<SequencerPlay*>(play.get());
    const int from = last && !last->reached_end() ? last->tick() : 0;
    auto p = std::make_shared<SequencerPlay>(id, midi_, from, timing_.last_tick);
    p->Notify(notify);
    if (!AudioOutputAdd(p)) {
      engine.Release();
      *error = MCIERR_HARDWARE;
      return nullptr;
    }
    return p;
  }
  std::uint64_t LengthMs() const override { return midi_ ? timing_.Ms(timing_.last_tick) : 0; }
  std::uint64_t PositionMs() const override {
    auto* last = static_cast<SequencerPlay*>(play.get());
    if (!last) return 0;
    const std::uint64_t tick = last->reached_end() ? timing_.last_tick : std::uint64_t(std::max(0, last->tick()));
    return timing_.Ms(std::min(tick, timing_.last_tick));
  }
  MCIERROR Status(win::DWORD item, DWORD_PTR* value) const override {
    if (item != MCI_SEQ_STATUS_PORT) return MCIERR_UNSUPPORTED_FUNCTION;
    *value = MIDI_MAPPER;
    return 0;
  }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> midi_;
  MidiTiming timing_;
};

// ---- The MIDI file check ----

class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), end_(p + n) {}
  bool Has(std::size_t n) const { return static_cast<std::size_t>(end_ - p_) >= n; }
  std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }
  bool Byte(std::uint8_t* v) {
    if (!Has(1)) return false;
    *v = *p_++;
    return true;
  }
  bool Be(int bytes, std::uint32_t* v) {
    if (!Has(static_cast<std::size_t>(bytes))) return false;
    *v = 0;
    for (int i = 0; i < bytes; ++i) *v = (*v << 8) | *p_++;
    return true;
  }
  bool VarLen(std::uint32_t* v) {
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b;
      if (!Byte(&b)) return false;
      *v = (*v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool Skip(std::size_t n) {
    if (!Has(n)) return false;
    p_ += n;
    return true;
  }
  const std::uint8_t* Here() const { return p_; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// One track's events; collects its tempo changes (tick → microseconds per quarter note) and
// its last tick.
bool CheckTrack(Reader r, std::map<std::uint64_t, std::uint32_t>* tempos, std::uint64_t* last_tick) {
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  while (r.Left() > 0) {
    std::uint32_t delta;
    if (!r.VarLen(&delta)) return false;
    tick += delta;
    std::uint8_t status;
    if (!r.Byte(&status)) return false;
    if (status < 0x80) {  // running status: this byte is the first data byte
      if (!running) return false;
      const int more = (running & 0xE0) == 0xC0 ? 0 : 1;  // program change, channel pressure: one byte
      if (!r.Skip(static_cast<std::size_t>(more))) return false;
    } else if (status < 0xF0) {
      running = status;
      const std::size_t bytes = (status & 0xE0) == 0xC0 ? 1 : 2;
      for (std::size_t i = 0; i < bytes; ++i) {
        std::uint8_t d;
        if (!r.Byte(&d) || d >= 0x80) return false;
      }
    } else if (status == 0xFF) {
      std::uint8_t type;
      std::uint32_t len;
      if (!r.Byte(&type) || !r.VarLen(&len) || !r.Has(len)) return false;
      if (type == 0x51 && len == 3) {
        const std::uint8_t* t = r.Here();
        (*tempos)[tick] = (std::uint32_t(t[0]) << 16) | (std::uint32_t(t[1]) << 8) | t[2];
      }
      r.Skip(len);
      if (type == 0x2F) {  // end of track
        *last_tick = std::max(*last_tick, tick);
        break;
      }
    } else if (status == 0xF0 || status == 0xF7) {
      std::uint32_t len;
      if (!r.VarLen(&len) || !r.Skip(len)) return false;
    } else {
      return false;  // no other system messages belong in a file
    }
    *last_tick = std::max(*last_tick, tick);
  }
  return true;
}

}  // namespace

std::uint64_t MidiTiming::Ms(std::uint64_t tick) const {
  double us = 0;
  std::uint64_t at = 0;
  std::uint32_t tempo = 500000;  // 120 beats per minute until the first change
  for (const auto& [when, t] : tempos) {
    if (when >= tick) break;
    us += double(when - at) * tempo / division;
    at = when;
    tempo = t;
  }
  us += double(tick - at) * tempo / division;
  return static_cast<std::uint64_t>(us / 1000.0 + 0.5);
}

bool CheckMidiFile(std::vector<std::uint8_t>& bytes, MidiTiming* timing) {
  // A RIFF "RMID" file holds a standard MIDI file in its "data" chunk.
  if (bytes.size() >= 20 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
      std::equal(bytes.begin() + 8, bytes.begin() + 12, "RMID")) {
    Reader r(bytes.data() + 12, bytes.size() - 12);
    for (;;) {
      const std::uint8_t* id = r.Here();
      std::uint32_t size;
      if (!r.Skip(4) || !r.Has(4)) return false;
      size = std::uint32_t(id[4]) | (std::uint32_t(id[5]) << 8) | (std::uint32_t(id[6]) << 16) | (std::uint32_t(id[7]) << 24);
      r.Skip(4);
      if (!r.Has(size)) return false;
      if (std::equal(id, id + 4, "data")) {
        bytes = std::vector<std::uint8_t>(r.Here(), r.Here() + size);
        break;
      }
      r.Skip(size + (size & 1));
    }
  }
  Reader r(bytes.data(), bytes.size());
  std::uint32_t id, size, format, tracks, division;
  if (!r.Be(4, &id) || id != 0x4D546864 /* MThd */ || !r.Be(4, &size) || size < 6 || !r.Has(size)) return false;
  Reader header(r.Here(), size);
  r.Skip(size);
  if (!header.Be(2, &format) || !header.Be(2, &tracks) || !header.Be(2, &division)) return false;
  if (format > 2 || tracks == 0 || division == 0 || (division & 0x8000)) return false;  // no SMPTE time
  std::map<std::uint64_t, std::uint32_t> tempos;
  std::uint64_t last_tick = 0;
  std::uint32_t found = 0;
  while (found < tracks && r.Left() > 0) {
    if (!r.Be(4, &id) || !r.Be(4, &size) || !r.Has(size)) return false;
    if (id == 0x4D54726B /* MTrk */) {
      if (!CheckTrack(Reader(r.Here(), size), &tempos, &last_tick)) return false;
      ++found;
    }
    r.Skip(size);  // chunks of other kinds are skipped
  }
  if (found < tracks) return false;
  timing->division = division;
  timing->tempos = std::move(tempos);
  timing->last_tick = last_tick;
  return true;
}

std::unique_ptr<Device> OpenSequencer(MCIDEVICEID id, const std::string& path, MCIERROR* error) {
  *error = 0;
  if (!Engine::Get().Start()) {  // the font loads from here on, off the caller's thread
    *error = MCIERR_SEQ_NOMIDIPRESENT;
    return nullptr;
  }
  if (path.empty()) return std::make_unique<SequencerDevice>(id, nullptr, MidiTiming{});
  if (!paths::FileExists(path)) {
    *error = MCIERR_FILE_NOT_FOUND;
    return nullptr;
  }
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) > kMaxMidiBytes || ec) {
    *error = ec ? MCIERR_FILE_NOT_FOUND : MCIERR_INVALID_FILE;
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  MidiTiming timing;
  if (!in.good() && !in.eof()) {
    *error = MCIERR_FILE_NOT_FOUND;
    return nullptr;
  }
  if (!CheckMidiFile(*bytes, &timing)) {
    *error = MCIERR_INVALID_FILE;
    return nullptr;
  }
  return std::make_unique<SequencerDevice>(id, std::move(bytes), std::move(timing));
}

}  // namespace mci

}  // namespace platform::winmm

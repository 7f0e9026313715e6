// The "sequencer" device: standard MIDI files played through FluidSynth's synthesizer into
// the audio output, by a sequencer of our own.
//
// One synthesizer serves every sequencer device; its sound font loads once, on a thread of its
// own, from the first open of the device. A play that starts before the font is there renders
// nothing until it is. One sequencer plays at a time, as with Windows' single MIDI port.
//
// The audio thread's work per block is bounded whatever the file: it reads at most
// kMaxEventsPerBlock events (a burst of more events than that is spread over the next blocks,
// the song's clock waiting for them) and makes at most kMaxSynthCallsPerSlice calls to the
// synthesizer per 64 frames (notes wait for the next slices, and are dropped once the song is
// late by more than a tenth of a second; controller values wait, the latest of each kept).
// A file costs its own bytes in memory, at most kMaxMidiBytes, and little more.
#include <fluidsynth.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

#include "platform/paths/paths.h"
#include "platform/winmm/mci_internal.h"
#include "platform/winmm/waveout.h"

namespace platform::winmm {

const char* MciSoundFontPath() { return "/usr/share/sounds/sf2/TimGM6mb.sf2"; }

namespace mci {

namespace {

constexpr std::size_t kMaxMidiBytes = std::size_t{8} << 20;  // far beyond any song, and checked at the open in a few tens of milliseconds
constexpr std::size_t kMaxTempoChanges = 1u << 16;
constexpr int kMaxEventsPerBlock = 16384;
constexpr int kMaxSynthCallsPerSlice = 32;
constexpr std::uint64_t kMaxLateFrames = kOutputRate / 10;
constexpr int kSlice = 64;  // frames rendered between two looks at the events due
// Voices: far more than General MIDI songs sound at once (its first level asks for 24), and
// half of FluidSynth's default, whose other half would hold more than a megabyte unused.
constexpr int kPolyphony = 128;
// The synthesizer's gain, and the limiter's ceiling and release (per frame), so that dense
// General MIDI songs keep clear of full scale.
constexpr float kSynthGain = 0.25f;
constexpr float kCeiling = 0.89f;  // -1 dBFS
const float kRelease = 1.0f - std::exp(-1.0f / (0.2f * kOutputRate));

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
    if (!state_.compare_exchange_strong(expected, kLoading)) return true;
    // The synthesizer's settings ask SDL for its audio devices: SDL's audio is up before the
    // loading thread starts, not started by another thread meanwhile.
    EnsureSdlAudio();
    std::thread([this] { Load(); }).detach();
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
      fluid_settings_setnum(settings, "synth.gain", kSynthGain);
      fluid_settings_setint(settings, "synth.cpu-cores", 1);
      fluid_settings_setint(settings, "synth.polyphony", kPolyphony);
      // Every sample is loaded here, once: with samples loaded when a song selects a preset,
      // each program change would read the font inside the audio callback (4 ms apiece).
      synth = new_fluid_synth(settings);
    }
    if (synth && fluid_synth_sfload(synth, MciSoundFontPath(), 1) != FLUID_FAILED) {
      // Reading the font frees a few megabytes of its parsed form, which stay with this
      // thread's heap unless handed back.
      ::malloc_trim(0);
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

// ---- The MIDI file's bytes ----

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

// One event of a track, as read from it.
struct Event {
  enum Kind { kChannel, kTempo, kSysEx, kOther, kEnd } kind = kOther;
  std::uint8_t status = 0, data1 = 0, data2 = 0;  // kChannel
  std::uint32_t tempo = 0;                        // kTempo
  const std::uint8_t* data = nullptr;             // kSysEx: after F0
  std::uint32_t length = 0;
};

// Reads the event after its delta time. Running status holds across meta and system
// exclusive events, as most files that rely on it expect; a tempo event of a length other
// than 3 changes nothing. False for bytes that are no event.
bool ReadEvent(Reader& r, std::uint8_t* running, Event* e) {
  std::uint8_t status;
  if (!r.Byte(&status)) return false;
  e->kind = Event::kOther;
  if (status < 0xF0) {
    std::uint8_t first = status;
    if (status >= 0x80) {
      *running = status;
      if (!r.Byte(&first)) return false;
    } else if (!*running) {
      return false;
    }
    e->kind = Event::kChannel;
    e->status = *running;
    e->data1 = first;
    e->data2 = 0;
    if ((*running & 0xE0) != 0xC0 && !r.Byte(&e->data2)) return false;  // program change, channel pressure: one byte
    return e->data1 < 0x80 && e->data2 < 0x80;
  }
  std::uint32_t length;
  if (status == 0xFF) {
    std::uint8_t type;
    if (!r.Byte(&type) || !r.VarLen(&length) || !r.Has(length)) return false;
    if (type == 0x51 && length == 3) {
      const std::uint8_t* t = r.Here();
      e->kind = Event::kTempo;
      e->tempo = (std::uint32_t(t[0]) << 16) | (std::uint32_t(t[1]) << 8) | t[2];
      if (e->tempo == 0) e->kind = Event::kOther;
    } else if (type == 0x2F) {
      e->kind = Event::kEnd;
    }
    return r.Skip(length);
  }
  if (status == 0xF0 || status == 0xF7) {
    if (!r.VarLen(&length) || !r.Has(length)) return false;
    if (status == 0xF0) {
      e->kind = Event::kSysEx;
      e->data = r.Here();
      e->length = length;
    }
    return r.Skip(length);
  }
  return false;  // no other system messages belong in a file
}

// One track's events: collects its tempo changes and its last tick.
bool CheckTrack(Reader r, MidiTiming* timing) {
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  while (r.Left() > 0) {
    std::uint32_t delta;
    Event e;
    if (!r.VarLen(&delta) || !ReadEvent(r, &running, &e)) return false;
    tick += delta;
    timing->last_tick = std::max(timing->last_tick, tick);
    if (e.kind == Event::kTempo) {
      if (timing->tempos.size() >= kMaxTempoChanges) return false;
      timing->tempos.emplace_back(tick, e.tempo);
    }
    if (e.kind == Event::kEnd) break;
  }
  return true;
}

}  // namespace

std::uint64_t MidiTiming::Ms(std::uint64_t tick) const {
  // The last change at or before the tick (120 beats per minute before the first).
  const auto it = std::upper_bound(tempos.begin(), tempos.end(), std::make_pair(tick, UINT32_MAX));
  double us = 0;
  std::uint64_t at = 0;
  std::uint32_t tempo = 500000;
  if (it != tempos.begin()) {
    const std::size_t i = static_cast<std::size_t>(it - tempos.begin()) - 1;
    us = tempo_us[i];
    at = tempos[i].first;
    tempo = tempos[i].second;
  }
  us += double(tick - at) * tempo / division;
  return static_cast<std::uint64_t>(us / 1000.0 + 0.5);
}

bool CheckMidiFile(std::vector<std::uint8_t> bytes, MidiSong* song) {
  // A RIFF "RMID" file holds a standard MIDI file in its "data" chunk.
  if (bytes.size() >= 20 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
      std::equal(bytes.begin() + 8, bytes.begin() + 12, "RMID")) {
    Reader r(bytes.data() + 12, bytes.size() - 12);
    for (;;) {
      const std::uint8_t* id = r.Here();
      if (!r.Skip(4) || !r.Has(4)) return false;
      const std::uint32_t size = ReadLe32(id + 4);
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
  // The header may be longer than its 6 bytes: the rest is skipped.
  if (!r.Be(4, &id) || id != 0x4D546864 /* MThd */ || !r.Be(4, &size) || size < 6 || !r.Has(size)) return false;
  Reader header(r.Here(), size);
  r.Skip(size);
  if (!header.Be(2, &format) || !header.Be(2, &tracks) || !header.Be(2, &division)) return false;
  if (format > 2 || tracks == 0 || division == 0 || (division & 0x8000)) return false;  // no SMPTE time
  MidiTiming timing;
  timing.division = division;
  std::vector<std::pair<std::size_t, std::size_t>> where;
  while (where.size() < tracks && r.Left() > 0) {
    if (!r.Be(4, &id) || !r.Be(4, &size) || !r.Has(size)) return false;
    if (id == 0x4D54726B /* MTrk */) {
      if (!CheckTrack(Reader(r.Here(), size), &timing)) return false;
      const std::size_t start = static_cast<std::size_t>(r.Here() - bytes.data());
      where.emplace_back(start, start + size);
    }
    r.Skip(size);  // chunks of other kinds are skipped
  }
  if (where.size() < tracks) return false;
  std::stable_sort(timing.tempos.begin(), timing.tempos.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  double us = 0;
  std::uint64_t at = 0;
  std::uint32_t tempo = 500000;
  for (const auto& [when, t] : timing.tempos) {
    us += double(when - at) * tempo / division;
    timing.tempo_us.push_back(us);
    at = when;
    tempo = t;
  }
  song->bytes = std::move(bytes);
  song->tracks = std::move(where);
  song->timing = std::move(timing);
  return true;
}

namespace {

// ---- Plays ----

class SequencerPlay : public Play {
 public:
  SequencerPlay(MCIDEVICEID id, std::shared_ptr<const MidiSong> song, std::uint64_t from_tick)
      : Play(id), song_(std::move(song)), chase_to_(from_tick), tick_(from_tick) {
    for (std::uint32_t i = 0; i < song_->tracks.size(); ++i) {
      const auto [start, end] = song_->tracks[i];
      cursors_.push_back({start, end, 0, 0});
      Advance(i);
    }
    pending_.fill(-1);
  }
  ~SequencerPlay() override = default;
  std::uint64_t tick() const { return tick_; }
  bool reached_end() const { return reached_end_; }

  bool Mix(float* mix, int frames) override {
    Engine& engine = Engine::Get();
    const Engine::State state = engine.state();
    if (state == Engine::kLoading) return true;  // silent until the font is there
    if (state != Engine::kReady) {
      failed_ = true;
      return false;
    }
    fluid_synth_t* synth = engine.synth();
    if (!started_) {
      fluid_synth_system_reset(synth);
      started_ = true;
    }
    if (render_.size() < static_cast<std::size_t>(frames) * 2) render_.resize(static_cast<std::size_t>(frames) * 2);
    events_left_ = kMaxEventsPerBlock;
    for (int done = 0; done < frames;) {
      const int n = std::min(kSlice, frames - done);
      calls_left_ = kMaxSynthCallsPerSlice;
      Flush(synth);
      Run(synth, n);
      fluid_synth_write_float(synth, n, render_.data(), 2 * done, 2, render_.data(), 2 * done + 1, 2);
      done += n;
    }
    // The play ends with its last event; the synthesizer's voices would die away for seconds
    // after it. The last block fades out, so that the cut does not click.
    reached_end_ = heap_.empty();
    const float step = reached_end_ ? 1.0f / static_cast<float>(frames) : 0.0f;
    for (int f = 0; f < frames; ++f) {
      float l = render_[2 * static_cast<std::size_t>(f)], r = render_[2 * static_cast<std::size_t>(f) + 1];
      // A limiter: takes the gain down at once when a sample would pass the ceiling, lets it
      // back up slowly.
      const float peak = std::max(std::fabs(l), std::fabs(r)) * limit_;
      if (peak > kCeiling) limit_ *= kCeiling / peak;
      const float gain = (1.0f - step * static_cast<float>(f)) * limit_;
      mix[2 * f] += gain * l;
      mix[2 * f + 1] += gain * r;
      limit_ += (1.0f - limit_) * kRelease;
    }
    return !reached_end_;
  }

 protected:
  void Ended() override {
    if (started_ && Engine::Get().synth()) fluid_synth_all_sounds_off(Engine::Get().synth(), -1);
    Engine::Get().Release();
  }

 private:
  struct Cursor {
    std::size_t pos, end;
    std::uint64_t tick;     // of the event at `pos`
    std::uint8_t running;
  };
  using Due = std::pair<std::uint64_t, std::uint32_t>;  // (tick, track)

  // Reads the delta time of the track's next event and queues the track; a track at its
  // end is not queued again.
  void Advance(std::uint32_t track) {
    Cursor& c = cursors_[track];
    Reader r(song_->bytes.data() + c.pos, c.end - c.pos);
    std::uint32_t delta;
    if (r.Left() == 0 || !r.VarLen(&delta)) return;
    c.pos = static_cast<std::size_t>(r.Here() - song_->bytes.data());
    c.tick += delta;
    heap_.emplace_back(c.tick, track);
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
  }

  // Plays the events due within the next `frames` frames. When the slice has no room left,
  // the next note waits for the next slice, unless the song is already late by more than
  // kMaxLateFrames: then it is dropped. Controller values wait in order.
  void Run(fluid_synth_t* synth, int frames) {
    const std::uint64_t per_frame = 1000000ull * song_->timing.division;
    credit_ += std::uint64_t(frames) * per_frame;
    while (!heap_.empty()) {
      const auto [when, track] = heap_.front();
      const bool chasing = when < chase_to_;
      const std::uint64_t now = std::max(clock_, chase_to_);
      // One tick costs kOutputRate × tempo; a frame gives a million × division.
      const std::uint64_t tick_cost = std::uint64_t(kOutputRate) * tempo_;
      const std::uint64_t ticks = chasing || when <= now ? 0 : when - now;
      if (ticks > credit_ / tick_cost) {  // not due yet
        const std::uint64_t affordable = credit_ / tick_cost;
        clock_ = now + affordable;
        credit_ -= affordable * tick_cost;
        tick_ = clock_;
        return;
      }
      // Time that could not be spent (too many events) is forgotten beyond the allowed
      // lateness: the song slows down rather than rush.
      const std::uint64_t late_from = ticks * tick_cost + kMaxLateFrames * per_frame;
      if (events_left_ <= 0) {
        credit_ = std::min(credit_, late_from);
        return;
      }
      Cursor& c = cursors_[track];
      Reader r(song_->bytes.data() + c.pos, c.end - c.pos);
      std::uint8_t running = c.running;
      Event e;
      const bool read = ReadEvent(r, &running, &e);  // checked at the open: always
      const bool late = credit_ > late_from;
      const bool note_on = read && e.kind == Event::kChannel && (e.status & 0xF0) == 0x90 && e.data2 > 0;
      if (note_on && !chasing && !late && (calls_left_ <= 0 || !waiting_.empty())) return;  // the next slice
      std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
      heap_.pop_back();
      --events_left_;
      if (!read) continue;
      credit_ -= ticks * tick_cost;
      if (!chasing) clock_ = std::max(when, now), tick_ = clock_;
      c.pos = static_cast<std::size_t>(r.Here() - song_->bytes.data());
      c.running = running;
      Send(synth, e, chasing);
      if (e.kind != Event::kEnd) Advance(track);
    }
  }

  void Send(fluid_synth_t* synth, const Event& e, bool chasing) {
    switch (e.kind) {
      case Event::kTempo:
        tempo_ = e.tempo;
        return;
      case Event::kSysEx:
        if (calls_left_ > 0 && e.length >= 1 && e.length <= 1024) {
          --calls_left_;
          const int n = static_cast<int>(e.length) - (e.data[e.length - 1] == 0xF7 ? 1 : 0);
          fluid_synth_sysex(synth, reinterpret_cast<const char*>(e.data), n, nullptr, nullptr, nullptr, 0);
        }
        return;
      case Event::kChannel:
        break;
      default:
        return;
    }
    const int ch = e.status & 0x0F;
    const std::size_t note = std::size_t(ch) * 128 + e.data1;
    switch (e.status & 0xF0) {
      case 0x90:
        if (e.data2 > 0) {
          if (chasing || calls_left_ <= 0) return;  // dropped: no time for it
          --calls_left_;
          sounding_.set(note);
          fluid_synth_noteon(synth, ch, e.data1, e.data2);
          return;
        }
        [[fallthrough]];
      case 0x80:
        // Only for a note that sounds, so that dropped notes cost nothing more.
        if (!sounding_.test(note)) return;
        sounding_.reset(note);
        fluid_synth_noteoff(synth, ch, e.data1);
        return;
      case 0xB0:
        Keep(synth, ch * kSlots + e.data1, e.data2);
        return;
      case 0xC0:
        Keep(synth, ch * kSlots + 128, e.data1);
        return;
      case 0xE0:
        Keep(synth, ch * kSlots + 129, e.data1 | (e.data2 << 7));
        return;
      case 0xD0:
        Keep(synth, ch * kSlots + 130, e.data1);
        return;
      default:  // key pressure: left out
        return;
    }
  }

  // A controller, program, pitch bend or pressure value: sent now when the slice has room and
  // no value waits before it, otherwise kept (the latest value of each) for the next slices.
  void Keep(fluid_synth_t* synth, int slot, int value) {
    const auto i = static_cast<std::size_t>(slot);
    if (pending_[i] < 0) waiting_.push_back(static_cast<std::uint16_t>(slot));
    pending_[i] = static_cast<std::int16_t>(value);
    Flush(synth);
  }
  void Flush(fluid_synth_t* synth) {
    std::size_t i = 0;
    for (; i < waiting_.size() && calls_left_ > 0; ++i, --calls_left_) {
      const int slot = waiting_[i], ch = slot / kSlots, what = slot % kSlots;
      const int value = std::exchange(pending_[static_cast<std::size_t>(slot)], -1);
      if (what < 128)
        fluid_synth_cc(synth, ch, what, value);
      else if (what == 128)
        fluid_synth_program_change(synth, ch, value);
      else if (what == 129)
        fluid_synth_pitch_bend(synth, ch, value);
      else
        fluid_synth_channel_pressure(synth, ch, value);
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  static constexpr int kSlots = 131;  // per channel: 128 controllers, program, bend, pressure

  std::shared_ptr<const MidiSong> song_;
  const std::uint64_t chase_to_;  // a play that resumes runs the events before silently
  std::atomic<std::uint64_t> tick_;
  std::atomic<bool> reached_end_{false};
  // Audio thread only.
  std::vector<Cursor> cursors_;
  std::vector<Due> heap_;  // the tracks by the tick of their next event
  std::uint64_t clock_ = 0;
  std::uint64_t credit_ = 0;  // time not yet turned into ticks, in millionths of a frame × division
  std::uint32_t tempo_ = 500000;
  int events_left_ = 0, calls_left_ = 0;
  std::bitset<16 * 128> sounding_;
  std::array<std::int16_t, 16 * kSlots> pending_{};
  std::vector<std::uint16_t> waiting_;
  std::vector<float> render_;
  float limit_ = 1.0f;
  bool started_ = false;
};

class SequencerDevice : public Device {
 public:
  SequencerDevice(MCIDEVICEID id, std::shared_ptr<const MidiSong> song) : Device(id), song_(std::move(song)) {}
  win::DWORD Type() const override { return MCI_DEVTYPE_SEQUENCER; }
  bool HasFile() const override { return song_ != nullptr; }

  std::shared_ptr<Play> Start(DWORD_PTR notify, MCIERROR* error) override {
    if (!song_) {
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
    const std::uint64_t from = last && !last->reached_end() ? last->tick() : 0;
    auto p = std::make_shared<SequencerPlay>(id, song_, from);
    p->Notify(notify);
    if (!AudioOutputAdd(p)) {
      engine.Release();
      *error = MCIERR_HARDWARE;
      return nullptr;
    }
    return p;
  }
  std::uint64_t LengthMs() const override { return song_ ? song_->timing.Ms(song_->timing.last_tick) : 0; }
  std::uint64_t PositionMs() const override {
    auto* last = static_cast<SequencerPlay*>(play.get());
    if (!last) return 0;
    const MidiTiming& t = song_->timing;
    return t.Ms(last->reached_end() ? t.last_tick : std::min(last->tick(), t.last_tick));
  }
  MCIERROR Status(win::DWORD item, DWORD_PTR* value) const override {
    if (item != MCI_SEQ_STATUS_PORT) return MCIERR_UNSUPPORTED_FUNCTION;
    *value = MIDI_MAPPER;
    return 0;
  }

 private:
  std::shared_ptr<const MidiSong> song_;
};

}  // namespace

std::unique_ptr<Device> OpenSequencer(MCIDEVICEID id, const std::string& path, MCIERROR* error) {
  *error = 0;
  if (!Engine::Get().Start()) {  // the font loads from here on, off the caller's thread
    *error = MCIERR_SEQ_NOMIDIPRESENT;
    return nullptr;
  }
  if (path.empty()) return std::make_unique<SequencerDevice>(id, nullptr);
  std::string file;
  switch (paths::ReadWholeFile(path, kMaxMidiBytes, &file)) {
    case paths::ReadResult::kRead: break;
    case paths::ReadResult::kCannotOpen:
    case paths::ReadResult::kNotRegular: *error = MCIERR_FILE_NOT_FOUND; return nullptr;
    default: *error = MCIERR_INVALID_FILE; return nullptr;  // too big, or a read error
  }
  auto song = std::make_shared<MidiSong>();
  if (!CheckMidiFile(std::vector<std::uint8_t>(file.begin(), file.end()), song.get())) {
    *error = MCIERR_INVALID_FILE;
    return nullptr;
  }
  return std::make_unique<SequencerDevice>(id, std::move(song));
}

}  // namespace mci

}  // namespace platform::winmm

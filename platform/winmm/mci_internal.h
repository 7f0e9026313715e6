// Inside the multimedia command interface: the devices and their plays.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/wintypes.h"
#include "platform/winmm/audio_output.h"
#include "platform/winmm/mci.h"

namespace platform::winmm::mci {

// One play of a device through the audio output. The play ends once: by its source running
// dry (successful), by a stop (aborted) or by a failure; the first of them posts the
// notification, if one was asked for.
class Play : public AudioSource {
 public:
  enum State { kPlaying, kEnded, kStopped, kFailed };
  explicit Play(MCIDEVICEID id) : id_(id) {}

  // A new notification target; the one pending is superseded. 0 for none.
  void Notify(DWORD_PTR window);
  // Takes the play out of the output and posts the aborted notification; false when it had
  // already ended.
  bool Stop();
  State state() const { return state_; }
  bool playing() const { return state_ == kPlaying; }
  // Blocks until the play has ended (MCI_WAIT).
  void Wait();

  void Finished() override { End(failed_ ? kFailed : kEnded); }

 protected:
  // Once, as the play ends and before anyone can see it ended, on the thread that ends it;
  // the source is out of the output.
  virtual void Ended() {}
  std::atomic<bool> failed_{false};  // set by the source before it runs dry

 private:
  void End(State how);
  MCIDEVICEID id_;
  std::atomic<State> state_{kPlaying};
  std::mutex lock_;
  std::condition_variable done_;
  DWORD_PTR notify_ = 0;
};

// An open device of one type.
class Device {
 public:
  explicit Device(MCIDEVICEID id) : id(id) {}
  virtual ~Device() = default;
  const MCIDEVICEID id;
  virtual win::DWORD Type() const = 0;  // MCI_DEVTYPE_*
  virtual bool HasFile() const = 0;
  // A new play from where the last one stopped (from the start after an end), notifying
  // `notify` (0 for none) at its end; null with the error in `error`.
  virtual std::shared_ptr<Play> Start(DWORD_PTR notify, MCIERROR* error) = 0;
  virtual std::uint64_t LengthMs() const = 0;
  virtual std::uint64_t PositionMs() const = 0;
  // Device-specific status items; MCIERR_UNSUPPORTED_FUNCTION for others.
  virtual MCIERROR Status(win::DWORD /*item*/, DWORD_PTR* /*value*/) const { return MCIERR_UNSUPPORTED_FUNCTION; }

  std::shared_ptr<Play> play;  // the latest play, ended or not
};

// Opens a device of the type: `path` empty for none. The error is 0 or MCIERR_*.
std::unique_ptr<Device> OpenWave(MCIDEVICEID id, const std::string& path, MCIERROR* error);
std::unique_ptr<Device> OpenSequencer(MCIDEVICEID id, const std::string& path, MCIERROR* error);

// The timing of a MIDI file.
struct MidiTiming {
  std::uint32_t division = 96;  // ticks per quarter note
  // (tick, microseconds per quarter note) of each change, in tick order, and the time of each
  // from the start in microseconds.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;
  std::vector<double> tempo_us;
  std::uint64_t last_tick = 0;                 // of the last event
  std::uint64_t Ms(std::uint64_t tick) const;  // time of a tick from the start
};

// A standard MIDI file checked whole: its bytes, where its tracks are, its timing.
struct MidiSong {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::size_t, std::size_t>> tracks;  // (start, end) of each in `bytes`
  MidiTiming timing;
};

// Checks a standard MIDI file (format 0, 1 or 2, metrical time) and, when it comes inside a
// RIFF "RMID" file, unwraps it. False for anything that the sequencer could not play whole.
bool CheckMidiFile(std::vector<std::uint8_t> bytes, MidiSong* song);

}  // namespace platform::winmm::mci

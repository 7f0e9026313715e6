// Commands, device ids and notifications of the multimedia command interface.
#include "platform/winmm/mci.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include "platform/forms/window.h"
#include "platform/paths/paths.h"
#include "platform/winmm/mci_internal.h"

namespace platform::winmm {

namespace mci {

// ---- Play ----

namespace {

// A window of 0 means no notification was asked for; lParam carries the device id.
void PostNotify(DWORD_PTR window, win::UINT code, MCIDEVICEID id) {
  if (window) forms::PostMessage(reinterpret_cast<win::HWND>(window), MM_MCINOTIFY, code, static_cast<forms::LPARAM>(id));
}

}  // namespace

// Only a play still playing takes a new target; the old target, posted outside the lock, gets
// MCI_NOTIFY_SUPERSEDED, and nothing is posted when it was 0.
void Play::Notify(DWORD_PTR window) {
  DWORD_PTR old = 0;
  {
    std::lock_guard guard(lock_);
    if (state_ != kPlaying) return;
    old = notify_;
    notify_ = window;
  }
  PostNotify(old, MCI_NOTIFY_SUPERSEDED, id_);
}

// The state check under the lock lets only the first of Finished, Stop or a failure end the play
// and post its notification.
void Play::End(State how) {
  {
    std::lock_guard guard(lock_);
    if (state_ != kPlaying) return;
    // What the play held (the MIDI port) is free before anyone can see it ended: a host told
    // of the end may start the next play at once.
    Ended();
    state_ = how;
    const DWORD_PTR window = notify_;
    notify_ = 0;
    // Posted under the lock, so that a stop seeing the play ended finds its notification
    // already queued.
    PostNotify(window, how == kEnded ? MCI_NOTIFY_SUCCESSFUL : how == kStopped ? MCI_NOTIFY_ABORTED : MCI_NOTIFY_FAILURE,
               id_);
  }
  // Wakes every MCI_WAIT caller blocked in Wait, after the lock is released.
  done_.notify_all();
}

// Removing the source first means its Mix never runs again; if it had already run dry, End's state
// check keeps a second notification from being posted.
bool Play::Stop() {
  AudioOutputRemove(this);
  const bool was_playing = playing();
  End(kStopped);
  return was_playing;
}

void Play::Wait() {
  std::unique_lock lock(lock_);
  // The predicate returns at once for a play that already ended and ignores spurious wakeups.
  done_.wait(lock, [&] { return state_ != kPlaying; });
}

}  // namespace mci

// ---- Commands ----

namespace {

using mci::Device;

std::mutex g_lock;  // the device table and every device in it

std::map<MCIDEVICEID, std::unique_ptr<Device>>& Devices() {
  // Never deleted, so the table stays usable while static objects are destroyed at exit.
  static auto* devices = new std::map<MCIDEVICEID, std::unique_ptr<Device>>;  // plays may end during exit
  return *devices;
}

enum class Type { None, Wave, Sequencer };

Type TypeByName(std::string_view name) {
  const std::string n = paths::AsciiLower(name);
  if (n == "waveaudio") return Type::Wave;
  if (n == "sequencer") return Type::Sequencer;
  return Type::None;
}

Type TypeByExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t sep = path.find_last_of("/\\");
  // A dot before the last separator belongs to a directory: "music.v1/song" has no extension and
  // gives Type::None.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return Type::None;
  const std::string ext = paths::AsciiLower(path.substr(dot + 1));
  if (ext == "wav") return Type::Wave;
  if (ext == "mid" || ext == "midi" || ext == "rmi") return Type::Sequencer;
  return Type::None;
}

// Walks the ids in ascending order until the first gap: {1, 2, 4} gives 3, {1, 2, 3} gives 4, an
// empty table gives 1.
MCIDEVICEID LowestFreeId() {
  MCIDEVICEID id = 1;
  for (const auto& [used, device] : Devices()) {
    if (used != id) break;
    ++id;
  }
  return id;
}

MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (flags & (MCI_OPEN_ALIAS | MCI_OPEN_TYPE_ID)) return MCIERR_UNSUPPORTED_FUNCTION;
  const bool has_type = flags & MCI_OPEN_TYPE, has_element = flags & MCI_OPEN_ELEMENT;
  if ((has_type && !p->lpstrDeviceType) || (has_element && !p->lpstrElementName)) return MCIERR_MISSING_PARAMETER;
  if (!has_type && !has_element) return MCIERR_DEVICE_TYPE_REQUIRED;
  const std::string element = has_element ? p->lpstrElementName : "";
  Type type = Type::None;
  if (has_type) {
    type = TypeByName(p->lpstrDeviceType);
    if (type == Type::None) return MCIERR_INVALID_DEVICE_NAME;
  } else {
    type = TypeByExtension(element);
    if (type == Type::None) return MCIERR_EXTENSION_NOT_FOUND;
  }
  std::string path;
  if (has_element) {
    // An empty element name counts as a missing file rather than a device without a file.
    if (element.empty()) return MCIERR_FILE_NOT_FOUND;
    path = paths::ToNative(element);
    if (path.empty()) return MCIERR_FILE_NOT_FOUND;
  }
  // The id is chosen and inserted under one lock, so two concurrent opens cannot take the same id.
  std::lock_guard guard(g_lock);
  const MCIDEVICEID id = LowestFreeId();
  // MCI_ALL_DEVICE_ID is kept for closing every device, so no device may take it.
  if (id >= MCI_ALL_DEVICE_ID) return MCIERR_OUT_OF_MEMORY;
  MCIERROR error = 0;
  std::unique_ptr<Device> device =
      type == Type::Wave ? mci::OpenWave(id, path, &error) : mci::OpenSequencer(id, path, &error);
  // A failed open that set no error still answers an error.
  if (!device) return error ? error : MCIERR_INTERNAL;
  Devices().emplace(id, std::move(device));
  p->wDeviceID = id;
  return 0;
}

// Stops the device's play, posting its aborted notification.
void StopPlay(Device& d) {
  if (d.play) d.play->Stop();
}

// A play on a device already playing does not restart it; with MCI_NOTIFY it only moves the
// notification to the new target.
MCIERROR PlayDevice(Device& d, DWORD_PTR flags, const MCI_PLAY_PARMS* p, std::shared_ptr<mci::Play>* started) {
  if ((flags & MCI_NOTIFY) && !p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (flags & (MCI_FROM | MCI_TO)) return MCIERR_UNSUPPORTED_FUNCTION;
  const DWORD_PTR notify = flags & MCI_NOTIFY ? p->dwCallback : 0;
  // With no play yet, or the last one ended, Start begins a new play from where the device stands.
  if (!d.play || !d.play->playing()) {
    MCIERROR error = 0;
    std::shared_ptr<mci::Play> play = d.Start(notify, &error);
    if (!play) return error;
    d.play = std::move(play);
  } else if (notify) {
    d.play->Notify(notify);  // the pending notification is superseded
  }
  *started = d.play;
  return 0;
}

// Mode comes from the latest play; length and position need a file behind the device.
MCIERROR Status(const Device& d, DWORD_PTR flags, MCI_STATUS_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
  switch (p->dwItem) {
    case MCI_STATUS_MODE:
      p->dwReturn = d.play && d.play->playing() ? MCI_MODE_PLAY : MCI_MODE_STOP;
      return 0;
    case MCI_STATUS_READY:
      p->dwReturn = win::TRUE;
      return 0;
    case MCI_STATUS_LENGTH:
      if (!d.HasFile()) return MCIERR_NONAPPLICABLE_FUNCTION;
      p->dwReturn = static_cast<DWORD_PTR>(d.LengthMs());
      return 0;
    case MCI_STATUS_POSITION:
      if (!d.HasFile()) return MCIERR_NONAPPLICABLE_FUNCTION;
      p->dwReturn = static_cast<DWORD_PTR>(d.PositionMs());
      return 0;
    default:
      return d.Status(p->dwItem, &p->dwReturn);
  }
}

MCIERROR DevCaps(const Device& d, DWORD_PTR flags, MCI_GETDEVCAPS_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & MCI_GETDEVCAPS_ITEM)) return MCIERR_MISSING_PARAMETER;
  switch (p->dwItem) {
    case MCI_GETDEVCAPS_CAN_PLAY:
    case MCI_GETDEVCAPS_HAS_AUDIO:
    case MCI_GETDEVCAPS_USES_FILES:
    case MCI_GETDEVCAPS_COMPOUND_DEVICE:
      p->dwReturn = win::TRUE;
      return 0;
    case MCI_GETDEVCAPS_CAN_RECORD:
    case MCI_GETDEVCAPS_HAS_VIDEO:
    case MCI_GETDEVCAPS_CAN_EJECT:
    case MCI_GETDEVCAPS_CAN_SAVE:
      p->dwReturn = win::FALSE;
      return 0;
    case MCI_GETDEVCAPS_DEVICE_TYPE:
      p->dwReturn = d.Type();
      return 0;
    default:
      return MCIERR_UNSUPPORTED_FUNCTION;
  }
}

// The id must be in the table and g_lock held; the play is stopped first so its aborted
// notification is posted and its source is out of the output before the device is freed.
void CloseDevice(MCIDEVICEID id) {
  auto& devices = Devices();
  auto it = devices.find(id);
  StopPlay(*it->second);
  devices.erase(it);
}

}  // namespace

MCIERROR mciSendCommand(MCIDEVICEID id, win::UINT message, DWORD_PTR flags, DWORD_PTR params) {
  // The callback is read from the common first field of every parameter block, and only when a
  // block was given.
  const DWORD_PTR callback = params ? reinterpret_cast<const MCI_GENERIC_PARMS*>(params)->dwCallback : 0;
  if ((flags & MCI_NOTIFY) && !params) return MCIERR_NULL_PARAMETER_BLOCK;
  MCIERROR error = 0;
  MCIDEVICEID notify_id = id;
  std::shared_ptr<mci::Play> wait_for;
  if (message == MCI_OPEN) {
    error = Open(flags, reinterpret_cast<MCI_OPEN_PARMS*>(params));
    // An open's notification carries the new device id, not the id passed in.
    if (!error) notify_id = reinterpret_cast<MCI_OPEN_PARMS*>(params)->wDeviceID;
  } else {
    std::lock_guard guard(g_lock);
    auto& devices = Devices();
    // Closes devices one at a time, each stopped play posting its aborted notification.
    if (message == MCI_CLOSE && id == MCI_ALL_DEVICE_ID) {
      while (!devices.empty()) CloseDevice(devices.begin()->first);
    } else if (auto it = devices.find(id); it == devices.end()) {
      return MCIERR_INVALID_DEVICE_ID;
    } else {
      Device& d = *it->second;
      switch (message) {
        case MCI_PLAY:
          error = PlayDevice(d, flags, reinterpret_cast<const MCI_PLAY_PARMS*>(params), &wait_for);
          // Without MCI_WAIT the command returns as soon as the play has started.
          if (!(flags & MCI_WAIT)) wait_for.reset();
          break;
        case MCI_STOP:
          StopPlay(d);
          break;
        case MCI_CLOSE:
          CloseDevice(id);
          break;
        case MCI_STATUS:
          error = Status(d, flags, reinterpret_cast<MCI_STATUS_PARMS*>(params));
          break;
        case MCI_GETDEVCAPS:
          error = DevCaps(d, flags, reinterpret_cast<MCI_GETDEVCAPS_PARMS*>(params));
          break;
        default:
          return MCIERR_UNRECOGNIZED_COMMAND;
      }
    }
  }
  if (wait_for) wait_for->Wait();  // outside the lock: others may stop it meanwhile
  // A play's own notification comes at its end; every other command's now.
  if (!error && (flags & MCI_NOTIFY) && message != MCI_PLAY) mci::PostNotify(callback, MCI_NOTIFY_SUCCESSFUL, notify_id);
  return error;
}

int MciOpenDevices() {
  std::lock_guard guard(g_lock);
  return static_cast<int>(Devices().size());
}

}  // namespace platform::winmm

// The multimedia command interface: mciSendCommand on the "waveaudio" device (WAV files: PCM
// of 8, 16, 24 or 32 bits, 32-bit float, both also as WAVE_FORMAT_EXTENSIBLE, Microsoft and IMA
// ADPCM; 1 or 2 channels; streamed from the file as they play) and the "sequencer" device
// (standard MIDI files of at most 8 MB, through FluidSynth's synthesizer with the General MIDI
// sound font), with Windows' commands, flags, error codes and notifications.
//
// Device ids are the lowest free number from 1, reused after a close. Every play goes to the
// one audio output (audio_output.h) and starts within a few milliseconds. A play started with
// MCI_NOTIFY posts MM_MCINOTIFY to its callback window (dwCallback, an HWND) through
// PostMessage: wParam MCI_NOTIFY_SUCCESSFUL when it ends, MCI_NOTIFY_ABORTED at once when it is
// stopped or its device closed, MCI_NOTIFY_SUPERSEDED when another MCI_NOTIFY play on the same
// device takes its place; lParam is the device id. Commands may come from any thread.
//
// Supported:
//   MCI_OPEN      MCI_OPEN_TYPE (lpstrDeviceType "waveaudio" or "sequencer", any letter case),
//                 MCI_OPEN_ELEMENT (lpstrElementName, a native or Windows-style path; without a
//                 type, the type comes from the extension: .wav, .mid, .midi, .rmi).
//                 The file is checked at open, in a few milliseconds whatever it is: missing
//                 or not a regular file gives MCIERR_FILE_NOT_FOUND, not a playable file
//                 MCIERR_INVALID_FILE, a WAV file of a coding not played
//                 MCIERR_WAVE_OUTPUTSUNSUITABLE. The new id goes to wDeviceID.
//   MCI_GETDEVCAPS MCI_GETDEVCAPS_ITEM: CAN_PLAY, CAN_RECORD, HAS_AUDIO, DEVICE_TYPE, USES_FILES,
//                 COMPOUND_DEVICE, CAN_SAVE, CAN_EJECT, HAS_VIDEO; answer in dwReturn.
//   MCI_STATUS    MCI_STATUS_ITEM: MCI_STATUS_MODE, MCI_STATUS_LENGTH and MCI_STATUS_POSITION (in
//                 milliseconds), MCI_STATUS_READY, MCI_SEQ_STATUS_PORT (sequencer: MIDI_MAPPER).
//   MCI_PLAY      from the current position to the end; MCI_NOTIFY, MCI_WAIT. A device opened
//                 without a file cannot play (MCIERR_NONAPPLICABLE_FUNCTION). At most one
//                 sequencer plays at a time (MCIERR_SEQ_PORT_INUSE).
//   MCI_STOP      stops at once; the position stays where it was.
//   MCI_CLOSE     stops and frees the device; MCI_ALL_DEVICE_ID closes every device.
// MCI_NOTIFY on any other command posts MCI_NOTIFY_SUCCESSFUL when it succeeds.
#pragma once

#include <cstdint>

#include "platform/com/wintypes.h"

namespace platform::winmm {

using MCIDEVICEID = win::UINT;
using MCIERROR = win::DWORD;
using DWORD_PTR = std::uintptr_t;

// Commands.
inline constexpr win::UINT MCI_OPEN = 0x0803;
inline constexpr win::UINT MCI_CLOSE = 0x0804;
inline constexpr win::UINT MCI_PLAY = 0x0806;
inline constexpr win::UINT MCI_STOP = 0x0808;
inline constexpr win::UINT MCI_GETDEVCAPS = 0x080B;
inline constexpr win::UINT MCI_STATUS = 0x0814;

inline constexpr MCIDEVICEID MCI_ALL_DEVICE_ID = 0xFFFF;

// Flags common to every command.
inline constexpr DWORD_PTR MCI_NOTIFY = 0x00000001;
inline constexpr DWORD_PTR MCI_WAIT = 0x00000002;
inline constexpr DWORD_PTR MCI_FROM = 0x00000004;
inline constexpr DWORD_PTR MCI_TO = 0x00000008;
// MCI_OPEN.
inline constexpr DWORD_PTR MCI_OPEN_SHAREABLE = 0x00000100;
inline constexpr DWORD_PTR MCI_OPEN_ELEMENT = 0x00000200;
inline constexpr DWORD_PTR MCI_OPEN_ALIAS = 0x00000400;
inline constexpr DWORD_PTR MCI_OPEN_TYPE_ID = 0x00001000;
inline constexpr DWORD_PTR MCI_OPEN_TYPE = 0x00002000;
// MCI_STATUS and MCI_GETDEVCAPS.
inline constexpr DWORD_PTR MCI_STATUS_ITEM = 0x00000100;
inline constexpr DWORD_PTR MCI_GETDEVCAPS_ITEM = 0x00000100;

// MCI_STATUS items.
inline constexpr win::DWORD MCI_STATUS_LENGTH = 0x00000001;
inline constexpr win::DWORD MCI_STATUS_POSITION = 0x00000002;
inline constexpr win::DWORD MCI_STATUS_NUMBER_OF_TRACKS = 0x00000003;
inline constexpr win::DWORD MCI_STATUS_MODE = 0x00000004;
inline constexpr win::DWORD MCI_STATUS_READY = 0x00000007;
inline constexpr win::DWORD MCI_SEQ_STATUS_PORT = 0x00004003;
inline constexpr win::DWORD MIDI_MAPPER = 0xFFFFFFFF;

// MCI_STATUS_MODE answers.
inline constexpr win::DWORD MCI_MODE_NOT_READY = 524;
inline constexpr win::DWORD MCI_MODE_STOP = 525;
inline constexpr win::DWORD MCI_MODE_PLAY = 526;

// MCI_GETDEVCAPS items.
inline constexpr win::DWORD MCI_GETDEVCAPS_CAN_RECORD = 0x00000001;
inline constexpr win::DWORD MCI_GETDEVCAPS_HAS_AUDIO = 0x00000002;
inline constexpr win::DWORD MCI_GETDEVCAPS_HAS_VIDEO = 0x00000003;
inline constexpr win::DWORD MCI_GETDEVCAPS_DEVICE_TYPE = 0x00000004;
inline constexpr win::DWORD MCI_GETDEVCAPS_USES_FILES = 0x00000005;
inline constexpr win::DWORD MCI_GETDEVCAPS_COMPOUND_DEVICE = 0x00000006;
inline constexpr win::DWORD MCI_GETDEVCAPS_CAN_EJECT = 0x00000007;
inline constexpr win::DWORD MCI_GETDEVCAPS_CAN_PLAY = 0x00000008;
inline constexpr win::DWORD MCI_GETDEVCAPS_CAN_SAVE = 0x00000009;
inline constexpr win::DWORD MCI_DEVTYPE_WAVEFORM_AUDIO = 522;
inline constexpr win::DWORD MCI_DEVTYPE_SEQUENCER = 523;

// Notifications: MM_MCINOTIFY, wParam one of these, lParam the device id.
inline constexpr win::UINT MM_MCINOTIFY = 0x03B9;
inline constexpr win::UINT MCI_NOTIFY_SUCCESSFUL = 0x0001;
inline constexpr win::UINT MCI_NOTIFY_SUPERSEDED = 0x0002;
inline constexpr win::UINT MCI_NOTIFY_ABORTED = 0x0004;
inline constexpr win::UINT MCI_NOTIFY_FAILURE = 0x0008;

// Errors (0 is success).
inline constexpr MCIERROR MCIERR_BASE = 256;
inline constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1;
inline constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;
inline constexpr MCIERROR MCIERR_HARDWARE = MCIERR_BASE + 6;
inline constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
inline constexpr MCIERROR MCIERR_OUT_OF_MEMORY = MCIERR_BASE + 8;
inline constexpr MCIERROR MCIERR_CANNOT_LOAD_DRIVER = MCIERR_BASE + 10;
inline constexpr MCIERROR MCIERR_MISSING_PARAMETER = MCIERR_BASE + 17;
inline constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18;
inline constexpr MCIERROR MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 19;
inline constexpr MCIERROR MCIERR_INTERNAL = MCIERR_BASE + 21;
inline constexpr MCIERROR MCIERR_EXTENSION_NOT_FOUND = MCIERR_BASE + 25;
inline constexpr MCIERROR MCIERR_FLAGS_NOT_COMPATIBLE = MCIERR_BASE + 28;
inline constexpr MCIERROR MCIERR_DEVICE_TYPE_REQUIRED = MCIERR_BASE + 31;
inline constexpr MCIERROR MCIERR_BAD_CONSTANT = MCIERR_BASE + 34;
inline constexpr MCIERROR MCIERR_INVALID_FILE = MCIERR_BASE + 40;
inline constexpr MCIERROR MCIERR_NULL_PARAMETER_BLOCK = MCIERR_BASE + 41;
inline constexpr MCIERROR MCIERR_NONAPPLICABLE_FUNCTION = MCIERR_BASE + 46;
inline constexpr MCIERROR MCIERR_WAVE_OUTPUTSINUSE = MCIERR_BASE + 64;
inline constexpr MCIERROR MCIERR_WAVE_OUTPUTSUNSUITABLE = MCIERR_BASE + 68;
inline constexpr MCIERROR MCIERR_SEQ_PORT_INUSE = MCIERR_BASE + 81;
inline constexpr MCIERROR MCIERR_SEQ_NOMIDIPRESENT = MCIERR_BASE + 87;

// Every parameter block starts with dwCallback: the window that MCI_NOTIFY posts to.
struct MCI_GENERIC_PARMS {
  DWORD_PTR dwCallback;
};

struct MCI_OPEN_PARMS {
  DWORD_PTR dwCallback;
  MCIDEVICEID wDeviceID;        // out
  const char* lpstrDeviceType;  // MCI_OPEN_TYPE
  const char* lpstrElementName; // MCI_OPEN_ELEMENT
  const char* lpstrAlias;       // not supported
};

struct MCI_PLAY_PARMS {
  DWORD_PTR dwCallback;
  win::DWORD dwFrom;  // MCI_FROM and MCI_TO are not supported
  win::DWORD dwTo;
};

struct MCI_STATUS_PARMS {
  DWORD_PTR dwCallback;
  DWORD_PTR dwReturn;  // out
  win::DWORD dwItem;
  win::DWORD dwTrack;
};

struct MCI_GETDEVCAPS_PARMS {
  DWORD_PTR dwCallback;
  win::DWORD dwReturn;  // out
  win::DWORD dwItem;
};

// `params` is the address of the command's parameter block (MCI_OPEN_PARMS, ...) or 0.
MCIERROR mciSendCommand(MCIDEVICEID device, win::UINT message, DWORD_PTR flags, DWORD_PTR params);

// Devices open now (for tests: leaks show here).
int MciOpenDevices();
// The General MIDI sound font the sequencer plays with.
const char* MciSoundFontPath();

}  // namespace platform::winmm

// The control's window and its part in playback: Action codes 4-7, the probe of the two
// multimedia devices and the memory DC of the face made with the window, the end-of-play
// notifications, and the stop of every play when the window goes.
//
// A notification is taken only for a device this control opened and still holds, and only
// when it reports the end of the play (successful) or its failure: the aborted notification
// that a stop or close posts is no end of anything. A device closed here may get its id back
// for the next open at once, while notifications of the closed one still wait in the queue;
// each close therefore posts a marker behind them, and until the marker comes back, a
// notification for that id belongs to the closed device and is dropped.
#include <algorithm>

#include "control/quorvel_guids.h"
#include "control/quorvelctl.h"
#include "platform/forms/window.h"
#include "platform/winmm/mci.h"

using namespace platform::afx;
namespace mm = platform::winmm;

namespace {

constexpr UINT kDeviceClosedMarker = WM_USER + 1;  // lParam: the id of a device closed here

// The control's events (_DQuorvelEvents).
constexpr DISPID kEventBoucleMIDI = 1;
constexpr DISPID kEventBoucleWAVE = 2;
constexpr DISPID kEventFinMIDI = 3;
constexpr DISPID kEventFinWAVE = 4;

mm::DWORD_PTR Block(void* params) { return reinterpret_cast<mm::DWORD_PTR>(params); }

BOOL CanPlay(const char* type) {
  mm::MCI_OPEN_PARMS open{};
  open.lpstrDeviceType = type;
  if (mm::mciSendCommand(0, mm::MCI_OPEN, mm::MCI_OPEN_TYPE, Block(&open)) != 0) return FALSE;
  mm::MCI_GETDEVCAPS_PARMS caps{};
  caps.dwItem = mm::MCI_GETDEVCAPS_CAN_PLAY;
  const DWORD error = mm::mciSendCommand(open.wDeviceID, mm::MCI_GETDEVCAPS,
                                         mm::MCI_WAIT | mm::MCI_GETDEVCAPS_ITEM, Block(&caps));
  mm::mciSendCommand(open.wDeviceID, mm::MCI_CLOSE, 0, 0);
  return error == 0 && caps.dwReturn != 0;
}

DWORD OpenAndPlay(HWND notify, const char* type, const CString& file, WORD& deviceId,
                  bool askPort) {
  mm::MCI_OPEN_PARMS open{};
  open.lpstrDeviceType = type;
  open.lpstrElementName = file;
  DWORD error = mm::mciSendCommand(0, mm::MCI_OPEN, mm::MCI_OPEN_TYPE | mm::MCI_OPEN_ELEMENT,
                                   Block(&open));
  if (error) return error;
  deviceId = WORD(open.wDeviceID);
  if (askPort) {
    mm::MCI_STATUS_PARMS status{};
    status.dwItem = mm::MCI_SEQ_STATUS_PORT;
    error = mm::mciSendCommand(deviceId, mm::MCI_STATUS, mm::MCI_STATUS_ITEM, Block(&status));
  }
  if (!error) {
    mm::MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<mm::DWORD_PTR>(notify);
    error = mm::mciSendCommand(deviceId, mm::MCI_PLAY, mm::MCI_NOTIFY, Block(&play));
  }
  if (error) mm::mciSendCommand(deviceId, mm::MCI_CLOSE, 0, 0);
  return error;
}

// The state of one kind of play, MIDI or WAVE, as the members of the control hold it.
struct Kind {
  bool midi;
  BOOL& play;
  BOOL& loop;
  WORD& id;
  const CString& file;
  DISPID loopEvent;
  DISPID endEvent;
};

Kind Midi(CQuorvelCtrl& c) {
  return {true, c.m_playMIDI, c.m_boucleMIDI, c.m_wMidiDeviceId, c.m_fichierMIDI,
          kEventBoucleMIDI, kEventFinMIDI};
}
Kind Wave(CQuorvelCtrl& c) {
  return {false, c.m_playWAVE, c.m_boucleWAVE, c.m_wWaveDeviceId, c.m_fichierWAVE,
          kEventBoucleWAVE, kEventFinWAVE};
}

auto FindDevice(CQuorvelCtrl& c, WORD id) {
  return std::find_if(c.m_openDevices.begin(), c.m_openDevices.end(),
                      [id](const CQuorvelCtrl::OpenDevice& d) { return d.id == id; });
}

// Whether the kind's play flag stands for a device of that kind that this control holds.
bool HoldsPlay(CQuorvelCtrl& c, const Kind& k) {
  auto it = FindDevice(c, k.id);
  return k.play && k.id != 0 && it != c.m_openDevices.end() && it->midi == k.midi;
}

std::pair<WORD, int>* PendingCloses(CQuorvelCtrl& c, WORD id) {
  for (auto& p : c.m_closesPending)
    if (p.first == id) return &p;
  return nullptr;
}

// Stops (when asked) and closes a device this control holds. While the window lives, a marker
// follows whatever the device had posted.
void CloseDevice(CQuorvelCtrl& c, WORD id, bool stop) {
  auto it = FindDevice(c, id);
  if (it == c.m_openDevices.end()) return;
  c.m_openDevices.erase(it);
  if (stop) mm::mciSendCommand(id, mm::MCI_STOP, mm::MCI_WAIT, 0);
  mm::mciSendCommand(id, mm::MCI_CLOSE, 0, 0);
  if (c.m_hWnd && platform::forms::PostMessage(c.m_hWnd, kDeviceClosedMarker, 0, id)) {
    if (auto* p = PendingCloses(c, id))
      ++p->second;
    else
      c.m_closesPending.emplace_back(id, 1);
  }
}

void StartPlay(CQuorvelCtrl& c, const Kind& k) {
  if (k.play || !c.m_hWnd) return;
  WORD id = 0;
  const DWORD error = k.midi ? c.OpenAndPlayMidi(c.m_hWnd, k.file, id)
                             : c.OpenAndPlayWave(c.m_hWnd, k.file, id);
  if (error) return;
  k.play = TRUE;
  k.id = id;
}

void StopPlay(CQuorvelCtrl& c, const Kind& k) {
  if (!k.play || !c.m_hWnd) return;
  const bool held = HoldsPlay(c, k);
  k.loop = FALSE;
  k.play = FALSE;
  if (held) CloseDevice(c, k.id, true);
  k.id = 0;
  c.FireEvent(k.endEvent);
}

// The end of the kind's play: closed, then restarted when it loops.
void EndOfPlay(CQuorvelCtrl& c, const Kind& k) {
  k.play = FALSE;
  CloseDevice(c, k.id, false);
  k.id = 0;
  if (!k.loop) {
    c.FireEvent(k.endEvent);
    return;
  }
  StartPlay(c, k);
  if (k.play) c.FireEvent(k.loopEvent);
}

void OnMciNotify(CQuorvelCtrl& c, WPARAM code, LPARAM lParam) {
  const WORD id = WORD(lParam);
  if (lParam <= 0 || lParam > 0xFFFF) return;
  if (auto* p = PendingCloses(c, id); p && p->second > 0) return;  // of a device closed since
  if (code != mm::MCI_NOTIFY_SUCCESSFUL && code != mm::MCI_NOTIFY_FAILURE) return;
  auto it = FindDevice(c, id);
  if (it == c.m_openDevices.end()) return;
  const Kind midi = Midi(c), wave = Wave(c);
  if (HoldsPlay(c, midi) && midi.id == id)
    EndOfPlay(c, midi);
  else if (HoldsPlay(c, wave) && wave.id == id)
    EndOfPlay(c, wave);
  else
    CloseDevice(c, id, false);  // a play the host let go of (its flag written FALSE)
}

void OnDeviceClosedMarker(CQuorvelCtrl& c, LPARAM lParam) {
  auto* p = PendingCloses(c, WORD(lParam));
  if (!p) return;
  if (--p->second <= 0)
    c.m_closesPending.erase(c.m_closesPending.begin() + (p - c.m_closesPending.data()));
}

}  // namespace

void CQuorvelCtrl::OnPlaybackAction(std::int16_t code) {
  switch (code) {
    case quorvel::kActionPlayMidi: StartPlay(*this, Midi(*this)); break;
    case quorvel::kActionStopMidi: StopPlay(*this, Midi(*this)); break;
    case quorvel::kActionPlayWave: StartPlay(*this, Wave(*this)); break;
    case quorvel::kActionStopWave: StopPlay(*this, Wave(*this)); break;
    default: break;
  }
}

BOOL CQuorvelCtrl::CanPlayMidi() { return CanPlay("sequencer"); }
BOOL CQuorvelCtrl::CanPlayWave() { return CanPlay("waveaudio"); }

DWORD CQuorvelCtrl::OpenAndPlayMidi(HWND notify, const CString& file, WORD& deviceId) {
  const DWORD error = OpenAndPlay(notify, "sequencer", file, deviceId, true);
  if (!error) m_openDevices.push_back({deviceId, true});
  return error;
}

DWORD CQuorvelCtrl::OpenAndPlayWave(HWND notify, const CString& file, WORD& deviceId) {
  const DWORD error = OpenAndPlay(notify, "waveaudio", file, deviceId, false);
  if (!error) m_openDevices.push_back({deviceId, false});
  return error;
}

LRESULT CQuorvelCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == mm::MM_MCINOTIFY) OnMciNotify(*this, wParam, lParam);
  if (message == kDeviceClosedMarker) OnDeviceClosedMarker(*this, lParam);
  return COleControl::WindowProc(message, wParam, lParam);
}

int CQuorvelCtrl::OnCreate(LPCREATESTRUCT create) {
  if (COleControl::OnCreate(create) == -1) return -1;
  m_existeMIDI = CanPlayMidi();
  m_existeWAVE = CanPlayWave();
  m_pMemoryDC = new CDC;
  m_pMemoryDC->CreateCompatibleDC(nullptr);
  m_pOldBitmap = m_pMemoryDC->SelectObject(m_pFaceBitmap);
  return 0;
}

void CQuorvelCtrl::OnDestroy() {
  if (m_pMemoryDC) {
    m_pMemoryDC->SelectObject(static_cast<CBitmap*>(m_pOldBitmap));
    delete m_pMemoryDC;
    m_pMemoryDC = nullptr;
  }
  for (const Kind& k : {Midi(*this), Wave(*this)}) {
    if (!k.play) continue;
    k.loop = FALSE;
    k.play = FALSE;
    k.id = 0;
  }
  // Every device still held, the host's forgotten ones too, without an event.
  while (!m_openDevices.empty()) CloseDevice(*this, m_openDevices.back().id, true);
  m_closesPending.clear();
  COleControl::OnDestroy();
}

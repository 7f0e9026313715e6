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

#include "control/quorvel_guids.h"
#include "control/quorvelctl.h"
#include "platform/forms/window.h"
#include "platform/winmm/mci.h"

using namespace platform::afx;
namespace mm = platform::winmm;

namespace {

constexpr UINT kDeviceClosedMarker = WM_USER + 1;  // lParam: the id of a device closed here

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

}  // namespace

CQuorvelCtrl::PlayKind CQuorvelCtrl::Midi() {
  return {true, m_playMIDI, m_boucleMIDI, m_wMidiDeviceId, m_fichierMIDI,
          quorvel::eventidBoucleMIDI, quorvel::eventidFinMIDI};
}
CQuorvelCtrl::PlayKind CQuorvelCtrl::Wave() {
  return {false, m_playWAVE, m_boucleWAVE, m_wWaveDeviceId, m_fichierWAVE,
          quorvel::eventidBoucleWAVE, quorvel::eventidFinWAVE};
}

bool CQuorvelCtrl::HoldsPlay(const PlayKind& k) const {
  auto it = m_openDevices.find(k.id);
  return k.play && k.id != 0 && it != m_openDevices.end() && it->second == k.midi;
}

void CQuorvelCtrl::CloseDevice(WORD id, bool stop) {
  if (m_openDevices.erase(id) == 0) return;
  if (stop) mm::mciSendCommand(id, mm::MCI_STOP, mm::MCI_WAIT, 0);
  mm::mciSendCommand(id, mm::MCI_CLOSE, 0, 0);
  if (m_hWnd && platform::forms::PostMessage(m_hWnd, kDeviceClosedMarker, 0, id))
    ++m_closesPending[id];
}

void CQuorvelCtrl::StartPlay(const PlayKind& k) {
  if (k.play || !m_hWnd) return;
  WORD id = 0;
  const DWORD error =
      k.midi ? OpenAndPlayMidi(m_hWnd, k.file, id) : OpenAndPlayWave(m_hWnd, k.file, id);
  if (error) return;
  k.play = TRUE;
  k.id = id;
}

void CQuorvelCtrl::StopPlay(const PlayKind& k) {
  if (!k.play || !m_hWnd) return;
  const bool held = HoldsPlay(k);
  k.loop = FALSE;
  k.play = FALSE;
  if (held) CloseDevice(k.id, true);
  k.id = 0;
  FireEvent(k.endEvent);
}

void CQuorvelCtrl::EndOfPlay(const PlayKind& k) {
  k.play = FALSE;
  CloseDevice(k.id, false);
  k.id = 0;
  if (!k.loop) {
    FireEvent(k.endEvent);
    return;
  }
  StartPlay(k);
  if (k.play) FireEvent(k.loopEvent);
}

void CQuorvelCtrl::OnMciNotify(WPARAM code, LPARAM lParam) {
  const WORD id = WORD(lParam);
  if (lParam <= 0 || lParam > 0xFFFF) return;
  if (m_closesPending.count(id)) return;  // of a device closed since
  if (code != mm::MCI_NOTIFY_SUCCESSFUL && code != mm::MCI_NOTIFY_FAILURE) return;
  if (!m_openDevices.count(id)) return;
  const PlayKind midi = Midi(), wave = Wave();
  if (HoldsPlay(midi) && midi.id == id)
    EndOfPlay(midi);
  else if (HoldsPlay(wave) && wave.id == id)
    EndOfPlay(wave);
  else
    CloseDevice(id, false);  // a play the host let go of (its flag written FALSE)
}

void CQuorvelCtrl::OnDeviceClosedMarker(LPARAM lParam) {
  auto it = m_closesPending.find(WORD(lParam));
  if (it != m_closesPending.end() && --it->second <= 0) m_closesPending.erase(it);
}

void CQuorvelCtrl::OnPlaybackAction(std::int16_t code) {
  switch (code) {
    case quorvel::kActionPlayMidi: StartPlay(Midi()); break;
    case quorvel::kActionStopMidi: StopPlay(Midi()); break;
    case quorvel::kActionPlayWave: StartPlay(Wave()); break;
    case quorvel::kActionStopWave: StopPlay(Wave()); break;
    default: break;
  }
}

BOOL CQuorvelCtrl::CanPlayMidi() { return CanPlay("sequencer"); }
BOOL CQuorvelCtrl::CanPlayWave() { return CanPlay("waveaudio"); }

DWORD CQuorvelCtrl::OpenAndPlayMidi(HWND notify, const CString& file, WORD& deviceId) {
  const DWORD error = OpenAndPlay(notify, "sequencer", file, deviceId, true);
  if (!error) m_openDevices[deviceId] = true;
  return error;
}

DWORD CQuorvelCtrl::OpenAndPlayWave(HWND notify, const CString& file, WORD& deviceId) {
  const DWORD error = OpenAndPlay(notify, "waveaudio", file, deviceId, false);
  if (!error) m_openDevices[deviceId] = false;
  return error;
}

LRESULT CQuorvelCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == mm::MM_MCINOTIFY) OnMciNotify(wParam, lParam);
  if (message == kDeviceClosedMarker) OnDeviceClosedMarker(lParam);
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
  for (const PlayKind& k : {Midi(), Wave()}) {
    if (!k.play) continue;
    k.loop = FALSE;
    k.play = FALSE;
    k.id = 0;
  }
  // Every device still held, the host's forgotten ones too, without an event.
  while (!m_openDevices.empty()) CloseDevice(m_openDevices.begin()->first, true);
  m_closesPending.clear();
  COleControl::OnDestroy();
}

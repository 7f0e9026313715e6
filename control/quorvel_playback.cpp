// The control's window and its part in playback: Action codes 4-7, the memory DC of the
// face made with the window, and what the window's messages do.
#include "control/quorvelctl.h"

using namespace platform::afx;

// MIDI and WAVE plays through the multimedia interface are not served yet: codes 4-7 do
// nothing, as they do without a window.
void CQuorvelCtrl::OnPlaybackAction(std::int16_t) {}

LRESULT CQuorvelCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return COleControl::WindowProc(message, wParam, lParam);
}

int CQuorvelCtrl::OnCreate(LPCREATESTRUCT create) {
  if (COleControl::OnCreate(create) == -1) return -1;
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
  COleControl::OnDestroy();
}

/*
 * Probes joystick ids with position queries and, for each id that answers, keeps its capabilities
 * and a first position. It also drains the keyboard's asynchronous key states. The constructor
 * fills the slot arrays once, and RefreshPositions later rereads only the slots marked present.
 */
#include "joystick_state.h"

#include <cstring>

#include "platform/forms/keystate.h"

using namespace platform::winmm;
using platform::win::FALSE;
using platform::win::LONG;
using platform::win::SHORT;
using platform::win::TRUE;

CJoystickState::CJoystickState() {
  std::memset(m_abPresent, 0, sizeof m_abPresent);
  std::memset(m_aCaps, 0, sizeof m_aCaps);
  std::memset(m_aPositions, 0, sizeof m_aPositions);
  // CountJoysticks is evaluated again on every iteration, so the probe stops at the number of
  // answering devices rather than at the highest answering id.
  for (UINT id = 0; LONG(id) < CountJoysticks() && id < UINT(kSlots); ++id) {
    JOYINFO info;
    if (joyGetPos(id, &info) == JOYERR_NOERROR) {
      m_abPresent[id] = TRUE;
      joyGetDevCapsA(id, &m_aCaps[id], sizeof(JOYCAPSA));
    }
  }
  FlushKeyStates();
  RefreshPositions();
}

LONG CJoystickState::CountJoysticks() const {
  UINT devices = joyGetNumDevs();
  LONG count = 0;
  for (UINT id = 0; id < devices; ++id) {
    JOYINFO info;
    if (joyGetPos(id, &info) == JOYERR_NOERROR) ++count;
  }
  return count;
}

SHORT CJoystickState::GetKeyState(int virtualKey) const {
  return platform::forms::GetAsyncKeyState(virtualKey);
}

void CJoystickState::FlushKeyStates() const {
  for (int key = 0; key < 256; ++key) GetKeyState(key);
}

void CJoystickState::RefreshPositions() {
  for (int id = 0; id < kSlots; ++id)
    if (m_abPresent[id] != FALSE) joyGetPos(UINT(id), &m_aPositions[id]);
}

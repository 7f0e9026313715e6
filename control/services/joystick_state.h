// The joysticks that answered when a control was made, their capabilities and positions, and
// the keyboard's asynchronous state.
#pragma once

#include "platform/com/wintypes.h"
#include "platform/winmm/joystick.h"

class CJoystickState {
 public:
  static constexpr int kSlots = 16;

  // Marks the ids that answer (counted afresh before each id), reads their capabilities,
  // flushes the key states and reads the positions.
  CJoystickState();

  // How many of the ids below joyGetNumDevs answer a position query (not which).
  platform::win::LONG CountJoysticks() const;
  // GetAsyncKeyState of the virtual-key code.
  platform::win::SHORT GetKeyState(int virtualKey) const;
  // Queries every key code 0-255, consuming the pressed-since-the-last-query states.
  void FlushKeyStates() const;
  // Reads the positions of the present ids.
  void RefreshPositions();

  platform::win::BOOL m_abPresent[kSlots];
  platform::winmm::JOYCAPSA m_aCaps[kSlots];
  platform::winmm::JOYINFO m_aPositions[kSlots];
};

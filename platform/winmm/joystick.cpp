#include "platform/winmm/joystick.h"

namespace platform::winmm {

UINT joyGetNumDevs() { return kJoystickIds; }
MMRESULT joyGetPos(UINT id, JOYINFO* info) {
  if (id >= kJoystickIds || !info) return JOYERR_PARMS;
  return JOYERR_UNPLUGGED;
}
MMRESULT joyGetDevCapsA(std::uintptr_t id, JOYCAPSA* caps, UINT size) {
  if (id >= kJoystickIds || !caps || size != sizeof(JOYCAPSA)) return JOYERR_PARMS;
  return JOYERR_UNPLUGGED;
}

}  // namespace platform::winmm

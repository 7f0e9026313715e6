// Joysticks as the multimedia interface shows them, on SDL's joystick subsystem.
//
// There are 16 joystick ids; ids 0-15 are the joysticks in the order SDL lists them.
// Positions run 0-65535, buttons are bits (button 1 = bit 0).
#pragma once

#include <cstdint>

#include "platform/com/wintypes.h"
#include "platform/winmm/waveout.h"

namespace platform::winmm {

using win::UINT;
using win::WORD;

inline constexpr MMRESULT JOYERR_NOERROR = 0;
inline constexpr MMRESULT JOYERR_PARMS = 165;
inline constexpr MMRESULT JOYERR_NOCANDO = 166;
inline constexpr MMRESULT JOYERR_UNPLUGGED = 167;

inline constexpr UINT JOYSTICKID1 = 0;
inline constexpr UINT JOYSTICKID2 = 1;
inline constexpr UINT kJoystickIds = 16;

struct JOYINFO {
  UINT wXpos;
  UINT wYpos;
  UINT wZpos;
  UINT wButtons;
};

inline constexpr UINT JOYCAPS_HASZ = 0x0001;
inline constexpr UINT JOYCAPS_HASR = 0x0002;
inline constexpr UINT JOYCAPS_HASU = 0x0004;
inline constexpr UINT JOYCAPS_HASV = 0x0008;
inline constexpr UINT JOYCAPS_HASPOV = 0x0010;

struct JOYCAPSA {
  WORD wMid;
  WORD wPid;
  char szPname[32];
  UINT wXmin, wXmax;
  UINT wYmin, wYmax;
  UINT wZmin, wZmax;
  UINT wNumButtons;
  UINT wPeriodMin, wPeriodMax;
  UINT wRmin, wRmax;
  UINT wUmin, wUmax;
  UINT wVmin, wVmax;
  UINT wCaps;
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  char szRegKey[32];
  char szOEMVxD[260];
};
static_assert(sizeof(JOYCAPSA) == 404);
static_assert(sizeof(JOYINFO) == 16);

// 16, as Windows answers, whether or not joysticks are plugged in.
UINT joyGetNumDevs();
// JOYERR_NOERROR and the position; JOYERR_UNPLUGGED for an id with no joystick;
// JOYERR_PARMS for an id above 15 or a null record.
MMRESULT joyGetPos(UINT id, JOYINFO* info);
// The joystick's capabilities; size must be sizeof(JOYCAPSA).
MMRESULT joyGetDevCapsA(std::uintptr_t id, JOYCAPSA* caps, UINT size);

}  // namespace platform::winmm

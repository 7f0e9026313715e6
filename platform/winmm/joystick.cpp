/*
 * Answers the multimedia joystick calls from SDL's joystick subsystem, which starts at the first
 * call. Each call takes one mutex, refreshes SDL's joystick state through Ready, then finds or
 * opens the joystick at the asked device index through JoystickAt. A joystick, once opened, is
 * kept open across calls. Axis values are shifted from SDL's signed range into 0-65535, and names
 * are cut to fit the 32-byte record field.
 */
#include "platform/winmm/joystick.h"

#include <SDL.h>

#include "platform/sdl/sdl_init.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform::winmm {
namespace {

// Held by joyGetPos and joyGetDevCapsA around every use of SDL's joystick functions, including
// starting the subsystem.
std::mutex g_mutex;

// SDL's joystick subsystem, started when first needed, its state brought up to date; false
// when it cannot start.
bool Ready() {
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) {
    // Set before the subsystem starts, so joysticks keep reporting while the program's window is
    // not in focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!sdl::InitSubSystem(SDL_INIT_JOYSTICK)) return false;
  }
  // Refreshes the state that the axis and button reads below return, so each call sees current
  // values without an event loop.
  SDL_JoystickUpdate();
  return true;
}

// The open joystick at device index id, opened when first asked for; null when none.
SDL_Joystick* JoystickAt(UINT id) {
  if (!Ready() || int(id) >= SDL_NumJoysticks()) return nullptr;
  SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(int(id));
  // A negative instance id means SDL has no joystick at that index now.
  if (instance < 0) return nullptr;
  // Opened once and kept: SDL counts every open.
  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(instance);
  if (!joystick) joystick = SDL_JoystickOpen(int(id));
  // An unplugged joystick that was opened earlier is still found by instance id, so it is answered
  // as absent here.
  if (joystick && !SDL_JoystickGetAttached(joystick)) return nullptr;
  return joystick;
}

UINT Position(SDL_Joystick* joystick, int axis) {
  if (axis >= SDL_JoystickNumAxes(joystick)) return 0;
  // Shifts the signed axis into 0-65535: -32768 gives 0, 0 gives 32768, 32767 gives 65535. A
  // missing axis reads 0.
  return UINT(int(SDL_JoystickGetAxis(joystick, axis)) + 32768);
}

void CopyName(char (&out)[32], const char* name) {
  std::memset(out, 0, sizeof out);
  if (!name) return;
  // Leaves room for the terminating zero, which the memset already wrote.
  std::size_t n = std::min(std::strlen(name), sizeof out - 1);
  // Not inside a UTF-8 character.
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, name, n);
}

}  // namespace

UINT joyGetNumDevs() { return kJoystickIds; }

MMRESULT joyGetPos(UINT id, JOYINFO* info) {
  // Checked before the lock, so bad arguments never start SDL.
  if (id >= kJoystickIds || !info) return JOYERR_PARMS;
  std::lock_guard lock(g_mutex);
  SDL_Joystick* joystick = JoystickAt(id);
  if (!joystick) return JOYERR_UNPLUGGED;
  info->wXpos = Position(joystick, 0);
  info->wYpos = Position(joystick, 1);
  info->wZpos = Position(joystick, 2);
  // The record holds buttons 1 to 4.
  info->wButtons = 0;
  for (int b = 0; b < 4 && b < SDL_JoystickNumButtons(joystick); ++b)
    if (SDL_JoystickGetButton(joystick, b)) info->wButtons |= 1u << b;
  return JOYERR_NOERROR;
}

MMRESULT joyGetDevCapsA(std::uintptr_t id, JOYCAPSA* caps, UINT size) {
  // Only the full-size record is accepted.
  if (id >= kJoystickIds || !caps || size != sizeof(JOYCAPSA)) return JOYERR_PARMS;
  std::lock_guard lock(g_mutex);
  SDL_Joystick* joystick = JoystickAt(UINT(id));
  if (!joystick) return JOYERR_UNPLUGGED;
  std::memset(caps, 0, sizeof *caps);
  caps->wMid = SDL_JoystickGetVendor(joystick);
  caps->wPid = SDL_JoystickGetProduct(joystick);
  CopyName(caps->szPname, SDL_JoystickName(joystick));
  // The maxima match Position's range; the minima stay 0 from the memset.
  caps->wXmax = caps->wYmax = caps->wZmax = 65535;
  caps->wRmax = caps->wUmax = caps->wVmax = 65535;
  caps->wNumButtons = UINT(std::clamp(SDL_JoystickNumButtons(joystick), 0, 32));
  caps->wPeriodMin = 10;
  caps->wPeriodMax = 1000;
  int axes = std::clamp(SDL_JoystickNumAxes(joystick), 0, 6);
  caps->wNumAxes = UINT(axes);
  caps->wMaxAxes = 6;
  caps->wMaxButtons = 32;
  // Each further axis adds one flag: 4 axes give JOYCAPS_HASZ and JOYCAPS_HASR.
  if (axes > 2) caps->wCaps |= JOYCAPS_HASZ;
  if (axes > 3) caps->wCaps |= JOYCAPS_HASR;
  if (axes > 4) caps->wCaps |= JOYCAPS_HASU;
  if (axes > 5) caps->wCaps |= JOYCAPS_HASV;
  if (SDL_JoystickNumHats(joystick) > 0) caps->wCaps |= JOYCAPS_HASPOV;
  return JOYERR_NOERROR;
}

}  // namespace platform::winmm

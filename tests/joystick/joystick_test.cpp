// Joysticks on SDL's virtual joysticks (no display needed), the key state, CJoystickState.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "joystick_state.h"
#include "platform/forms/keystate.h"
#include "platform/winmm/joystick.h"

using namespace platform::winmm;
using platform::forms::GetAsyncKeyState;

namespace {

// Virtual joysticks attached for one test, detached after it.
class Joysticks : public ::testing::Test {
 protected:
  // SDL counts the joysticks that were already present before the test attaches any; the tests
  // take the first virtual joystick's id to be this baseline.
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    baseline_ = SDL_NumJoysticks();
  }
  void TearDown() override {
    // Every open handle is closed before any device is detached.
    for (auto [index, joystick] : attached_) {
      SDL_JoystickClose(joystick);
      (void)index;
    }
    // Devices are detached newest first. SDL renumbers device indices when one is removed, so this
    // order keeps each stored index pointing at its own device until its turn.
    for (std::size_t i = attached_.size(); i-- > 0;) SDL_JoystickDetachVirtual(attached_[i].first);
    // Lets SDL process the removals before the subsystem shuts down.
    SDL_JoystickUpdate();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  // The checks here use EXPECT rather than ASSERT, so a failed attach or open is reported and the
  // null handle is still recorded and returned. TearDown later closes and detaches everything
  // recorded.
  SDL_Joystick* Attach(int axes, int buttons, int hats) {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, hats);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr) << SDL_GetError();
    attached_.push_back({index, j});
    return j;
  }
  int baseline_ = 0;
  std::vector<std::pair<int, SDL_Joystick*>> attached_;
};

}  // namespace

TEST_F(Joysticks, PositionsAndButtonsAsWindowsRecordsHoldThem) {
  // The device count stays at 16 whatever is plugged in. That covers ids 0 to 15; id 16 is
  // rejected below.
  EXPECT_EQ(joyGetNumDevs(), 16u);
  SDL_Joystick* pad = Attach(3, 6, 1);
  UINT id = UINT(baseline_);
  // SDL's signed axis values are shifted by 32768 into the 0..65535 range. For example, -32768
  // becomes 0, 32767 becomes 65535, 0 becomes 32768, -1 becomes 32767 and 100 becomes 32868.
  struct {
    Sint16 x, y, z;
    UINT wx, wy, wz;
  } cases[] = {
      {-32768, 32767, 0, 0, 65535, 32768},
      {0, -1, 100, 32768, 32767, 32868},
  };
  for (auto& c : cases) {
    SDL_JoystickSetVirtualAxis(pad, 0, c.x);
    SDL_JoystickSetVirtualAxis(pad, 1, c.y);
    SDL_JoystickSetVirtualAxis(pad, 2, c.z);
    JOYINFO info{};
    ASSERT_EQ(joyGetPos(id, &info), JOYERR_NOERROR);
    EXPECT_EQ(info.wXpos, c.wx);
    EXPECT_EQ(info.wYpos, c.wy);
    EXPECT_EQ(info.wZpos, c.wz);
  }
  // Buttons 1-4 as bits 0-3; the record has no room for the others.
  SDL_JoystickSetVirtualButton(pad, 0, 1);
  SDL_JoystickSetVirtualButton(pad, 2, 1);
  SDL_JoystickSetVirtualButton(pad, 5, 1);
  JOYINFO info{};
  ASSERT_EQ(joyGetPos(id, &info), JOYERR_NOERROR);
  // Buttons 0 and 2 set bits 0 and 2, giving 0x5. Button 5 is the sixth button and leaves no
  // trace.
  EXPECT_EQ(info.wButtons, 0x5u);

  JOYCAPSA caps;
  // Filling the record with 0xAB first means any byte the call leaves unwritten keeps that value.
  // The two string checks below then prove the name fields are terminated.
  std::memset(&caps, 0xAB, sizeof caps);
  ASSERT_EQ(joyGetDevCapsA(id, &caps, sizeof caps), JOYERR_NOERROR);
  EXPECT_EQ(caps.wXmin, 0u);
  EXPECT_EQ(caps.wXmax, 65535u);
  EXPECT_EQ(caps.wNumButtons, 6u);
  EXPECT_EQ(caps.wNumAxes, 3u);
  // The third axis brings the Z flag and the one hat brings the POV flag; no other flag may be
  // set.
  EXPECT_EQ(caps.wCaps, JOYCAPS_HASZ | JOYCAPS_HASPOV);
  EXPECT_LT(std::strlen(caps.szPname), sizeof caps.szPname);
  EXPECT_EQ(caps.szOEMVxD[259], '\0');

  // Ids with no joystick, ids beyond 15, bad records.
  EXPECT_EQ(joyGetPos(id + 1, &info), JOYERR_UNPLUGGED);
  EXPECT_EQ(joyGetPos(16, &info), JOYERR_PARMS);
  EXPECT_EQ(joyGetPos(0xFFFFFFFFu, &info), JOYERR_PARMS);
  EXPECT_EQ(joyGetPos(id, nullptr), JOYERR_PARMS);
  // A record size of 52 bytes is below the full JOYCAPSA size and is refused.
  EXPECT_EQ(joyGetDevCapsA(id, &caps, 52), JOYERR_PARMS);
  EXPECT_EQ(joyGetDevCapsA(id + 1, &caps, sizeof caps), JOYERR_UNPLUGGED);
  // The largest pointer-sized id is refused as out of range rather than reported as unplugged.
  EXPECT_EQ(joyGetDevCapsA(~std::uintptr_t(0), &caps, sizeof caps), JOYERR_PARMS);
}

TEST_F(Joysticks, TheStateObjectMarksTheJoysticksThatAnswer) {
  Attach(2, 2, 0);
  {
    // The block ends this state object's lifetime, so the object built after the second attach
    // takes a fresh look at the devices.
    CJoystickState one;
    EXPECT_EQ(one.CountJoysticks(), baseline_ + 1);
    EXPECT_TRUE(one.m_abPresent[baseline_]);
    EXPECT_FALSE(one.m_abPresent[baseline_ + 1]);
  }
  SDL_Joystick* second = Attach(2, 4, 0);
  SDL_JoystickSetVirtualAxis(second, 0, 32767);
  SDL_JoystickSetVirtualButton(second, 3, 1);
  CJoystickState two;
  EXPECT_EQ(two.CountJoysticks(), baseline_ + 2);
  EXPECT_TRUE(two.m_abPresent[baseline_ + 1]);
  EXPECT_EQ(two.m_aCaps[baseline_ + 1].wNumButtons, 4u);
  // Axis value 32767 reads as 65535, and button index 3 is bit 3, giving 0x8.
  EXPECT_EQ(two.m_aPositions[baseline_ + 1].wXpos, 65535u);
  EXPECT_EQ(two.m_aPositions[baseline_ + 1].wButtons, 0x8u);
  // Each slot after the last present joystick must be unmarked, with its caps left zeroed.
  for (int id = baseline_ + 2; id < CJoystickState::kSlots; ++id) {
    EXPECT_FALSE(two.m_abPresent[id]);
    EXPECT_EQ(two.m_aCaps[id].wNumButtons, 0u);
  }

  // A joystick unplugged since: it no longer counts, and refreshing skips it safely.
  SDL_JoystickClose(attached_.back().second);
  SDL_JoystickDetachVirtual(attached_.back().first);
  attached_.pop_back();
  // The count drops on the same object after the detach, so CountJoysticks asks again rather than
  // reusing what was found at construction.
  EXPECT_EQ(two.CountJoysticks(), baseline_ + 1);
  // No expectation follows, so the test passes as long as refreshing a slot whose device is gone
  // does not fail.
  two.RefreshPositions();
}

TEST(KeyState, DownNowAndPressedSinceTheLastQuery) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  // Pushes a synthetic key event carrying both the layout-dependent key symbol and the physical
  // scancode.
  auto key = [](Uint32 type, SDL_Keycode sym, SDL_Scancode scan) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scan;
    SDL_PushEvent(&e);
  };
  CJoystickState state;  // starts the watch and consumes earlier presses
  EXPECT_EQ(state.GetKeyState('A'), 0);

  key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_Q);  // "a" where a French keyboard has it
  key(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
  // The high bit means the key is down now; the low bit means it was pressed since the last query.
  // The letter follows the key symbol "a", not the scancode Q.
  EXPECT_EQ(GetAsyncKeyState('A'), platform::win::SHORT(0x8001));
  EXPECT_EQ(GetAsyncKeyState('A'), platform::win::SHORT(0x8000));  // the press was consumed
  EXPECT_EQ(GetAsyncKeyState('Q'), 0);
  // Left Control sets both the generic and the left-hand code, while the right-hand code stays 0.
  EXPECT_EQ(GetAsyncKeyState(0x11), platform::win::SHORT(0x8001));  // VK_CONTROL
  EXPECT_EQ(GetAsyncKeyState(0xA2), platform::win::SHORT(0x8001));  // VK_LCONTROL
  EXPECT_EQ(GetAsyncKeyState(0xA3), 0);

  // Pressed and released between two queries: only the low bit.
  key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_Q);
  key(SDL_KEYDOWN, SDLK_AMPERSAND, SDL_SCANCODE_1);  // the digit row by position
  key(SDL_KEYUP, SDLK_AMPERSAND, SDL_SCANCODE_1);
  EXPECT_EQ(GetAsyncKeyState('A'), 0);
  // The digit is taken from the scancode, because the symbol here is an ampersand. The key was
  // pressed and released, so only the low bit remains and the value is 1.
  EXPECT_EQ(GetAsyncKeyState('1'), 1);
  key(SDL_KEYDOWN, SDLK_F5, SDL_SCANCODE_F5);
  // Flushing consumes the pending press bit, so F5 then reads as held only.
  state.FlushKeyStates();
  EXPECT_EQ(GetAsyncKeyState(0x74), platform::win::SHORT(0x8000));

  // Negative, zero and out-of-range codes all read 0.
  for (int code : {-1, 0, 255, 256, 100000}) EXPECT_EQ(GetAsyncKeyState(code), 0) << code;
  // Releases the keys still held so the shared key state ends with nothing down.
  key(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
  key(SDL_KEYUP, SDLK_F5, SDL_SCANCODE_F5);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// GetPosJoystick through IDispatch, on SDL's virtual joysticks (no display needed).
#include <SDL.h>

#include "tests/control_methods/methods_fixture.h"

using namespace methodstest;

namespace {

class JoystickMethod : public ::testing::Test, public ControlHost {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a joystick is plugged in";
  }
  void TearDown() override {
    for (SDL_Joystick* j : open_) SDL_JoystickClose(j);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(SDL_NumJoysticks() - 1);
    SDL_JoystickUpdate();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  // A pad with three axes and four buttons, placed at x, y with the buttons given pressed.
  SDL_Joystick* Attach(Sint16 x, Sint16 y, std::initializer_list<int> pressed) {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 4, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr) << SDL_GetError();
    open_.push_back(j);
    SDL_JoystickSetVirtualAxis(j, 0, x);
    SDL_JoystickSetVirtualAxis(j, 1, y);
    for (int b : pressed) SDL_JoystickSetVirtualButton(j, b, 1);
    return j;
  }

  struct Reading {
    int result;
    std::int32_t x, y, b;
  };
  // GetPosJoystick(numero, x, y, b) with by-reference longs that hold 111, 222 and 333 before.
  Reading Get(int numero) {
    Reading r{-1, 111, 222, 333};
    VARIANT x{}, y{}, b{};
    x.vt = y.vt = b.vt = VT_BYREF | VT_I4;
    x.plVal = &r.x, y.plVal = &r.y, b.plVal = &r.b;
    r.result = CallBool(quorvel::dispidGetPosJoystick, {I2(numero), x, y, b});
    return r;
  }
  int NbJoystick() {
    Variant v;
    EXPECT_EQ(DispGetProperty(ctrl.get(), quorvel::dispidNbJoystick, v.get()), S_OK);
    return v->iVal;
  }
  void Recount() {
    Variant v(I2(0));
    EXPECT_EQ(DispPutProperty(ctrl.get(), quorvel::dispidNbJoystick, *v.get()), S_OK);
  }

  std::vector<SDL_Joystick*> open_;
};

void ExpectUntouched(const char* what, int numero, int result, std::int32_t x, std::int32_t y,
                     std::int32_t b) {
  EXPECT_EQ(result, 0) << what << numero;
  EXPECT_EQ(x, 111) << what << numero;
  EXPECT_EQ(y, 222) << what << numero;
  EXPECT_EQ(b, 333) << what << numero;
}

}  // namespace

TEST_F(JoystickMethod, WithoutJoysticksEveryNumberFailsAndLeavesTheOutputs) {
  EXPECT_EQ(NbJoystick(), 0);
  for (int numero : {0, 1, 2, 16, -1, 32767, -32768}) {
    Reading r = Get(numero);
    ExpectUntouched("numero ", numero, r.result, r.x, r.y, r.b);
  }
}

TEST_F(JoystickMethod, ReadsTheJoystickOfEachNumberWithinNbJoystick) {
  Attach(-32768, 32767, {0, 2});
  ctrl = NewControl();
  ASSERT_EQ(NbJoystick(), 1);
  Reading one = Get(1);
  EXPECT_EQ(one.result, 1);
  EXPECT_EQ(one.x, 0);
  EXPECT_EQ(one.y, 65535);
  EXPECT_EQ(one.b, 0b0101);
  for (int numero : {0, 2}) {
    Reading r = Get(numero);
    ExpectUntouched("one joystick, numero ", numero, r.result, r.x, r.y, r.b);
  }

  // A second pad: this control counted one and does not read it until NbJoystick is recounted.
  Attach(0, -1, {1, 3});
  Reading stale = Get(2);
  ExpectUntouched("not recounted, numero ", 2, stale.result, stale.x, stale.y, stale.b);
  Recount();
  ASSERT_EQ(NbJoystick(), 2);
  Reading two = Get(2);  // ids follow SDL's order: numero 2 is the second pad
  EXPECT_EQ(two.result, 1);
  EXPECT_EQ(two.x, 32768);
  EXPECT_EQ(two.y, 32767);
  EXPECT_EQ(two.b, 0b1010);
  EXPECT_EQ(Get(1).x, 0);
  Reading three = Get(3);
  ExpectUntouched("two joysticks, numero ", 3, three.result, three.x, three.y, three.b);
}

TEST_F(JoystickMethod, ScriptHostVariantsReceiveTheValues) {
  Attach(16384, -16384, {3});
  ctrl = NewControl();
  // By-reference variants, as a scripting host passes its variables: one empty, one holding
  // a string, one a short; each comes back a long.
  VARIANT vx{}, vy = MakeVariantString("7"), vb = MakeVariantI2(5);
  VARIANT x{}, y{}, b{};
  x.vt = y.vt = b.vt = VT_BYREF | VT_VARIANT;
  x.pvarVal = &vx, y.pvarVal = &vy, b.pvarVal = &vb;
  EXPECT_EQ(CallBool(quorvel::dispidGetPosJoystick, {I2(1), x, y, b}), 1);
  EXPECT_EQ(vx.vt, VT_I4);
  EXPECT_EQ(vx.lVal, 49152);
  EXPECT_EQ(vy.vt, VT_I4);
  EXPECT_EQ(vy.lVal, 16384);
  EXPECT_EQ(vb.vt, VT_I4);
  EXPECT_EQ(vb.lVal, 0b1000);
  VariantClear(&vy);
}

TEST_F(JoystickMethod, AJoystickUnpluggedAfterTheCountFails) {
  Attach(0, 0, {});
  Attach(0, 0, {0});
  ctrl = NewControl();
  ASSERT_EQ(NbJoystick(), 2);
  SDL_JoystickClose(open_.back());
  open_.pop_back();
  SDL_JoystickDetachVirtual(1);
  Reading r = Get(2);
  ExpectUntouched("unplugged, numero ", 2, r.result, r.x, r.y, r.b);
  EXPECT_EQ(Get(1).result, 1);
}

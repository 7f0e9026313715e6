#include "platform/forms/keystate.h"

#include <SDL.h>

#include <atomic>
#include <initializer_list>

namespace platform::forms {
namespace {

// A virtual-key code and a key that gives it: by key code (letters follow the layout) or by
// scan code (positions: the digit row gives 0-9 whatever the layout).
struct KeyName {
  int vk;
  SDL_Keycode key;
  SDL_Scancode scan;
};

constexpr SDL_Scancode kNoScan = SDL_SCANCODE_UNKNOWN;

const KeyName kKeys[] = {
    {0x08, SDLK_BACKSPACE, kNoScan}, {0x09, SDLK_TAB, kNoScan},
    {0x0C, SDLK_CLEAR, kNoScan},     {0x0D, SDLK_RETURN, kNoScan},
    {0x0D, SDLK_KP_ENTER, kNoScan},  {0x10, SDLK_LSHIFT, kNoScan},
    {0x10, SDLK_RSHIFT, kNoScan},    {0x11, SDLK_LCTRL, kNoScan},
    {0x11, SDLK_RCTRL, kNoScan},     {0x12, SDLK_LALT, kNoScan},
    {0x12, SDLK_RALT, kNoScan},      {0x13, SDLK_PAUSE, kNoScan},
    {0x14, SDLK_CAPSLOCK, kNoScan},  {0x1B, SDLK_ESCAPE, kNoScan},
    {0x20, SDLK_SPACE, kNoScan},     {0x21, SDLK_PAGEUP, kNoScan},
    {0x22, SDLK_PAGEDOWN, kNoScan},  {0x23, SDLK_END, kNoScan},
    {0x24, SDLK_HOME, kNoScan},      {0x25, SDLK_LEFT, kNoScan},
    {0x26, SDLK_UP, kNoScan},        {0x27, SDLK_RIGHT, kNoScan},
    {0x28, SDLK_DOWN, kNoScan},      {0x2C, SDLK_PRINTSCREEN, kNoScan},
    {0x2D, SDLK_INSERT, kNoScan},    {0x2E, SDLK_DELETE, kNoScan},
    {0x5B, SDLK_LGUI, kNoScan},      {0x5C, SDLK_RGUI, kNoScan},
    {0x5D, SDLK_APPLICATION, kNoScan}, {0x6A, SDLK_KP_MULTIPLY, kNoScan},
    {0x6B, SDLK_KP_PLUS, kNoScan},   {0x6D, SDLK_KP_MINUS, kNoScan},
    {0x6E, SDLK_KP_PERIOD, kNoScan}, {0x6F, SDLK_KP_DIVIDE, kNoScan},
    {0x90, SDLK_NUMLOCKCLEAR, kNoScan}, {0x91, SDLK_SCROLLLOCK, kNoScan},
    {0xA0, SDLK_LSHIFT, kNoScan},    {0xA1, SDLK_RSHIFT, kNoScan},
    {0xA2, SDLK_LCTRL, kNoScan},     {0xA3, SDLK_RCTRL, kNoScan},
    {0xA4, SDLK_LALT, kNoScan},      {0xA5, SDLK_RALT, kNoScan},
    {0x60, SDLK_KP_0, kNoScan},
};

// Mouse buttons: VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2.
const std::pair<int, Uint8> kButtons[] = {{0x01, SDL_BUTTON_LEFT}, {0x02, SDL_BUTTON_RIGHT},
                                          {0x04, SDL_BUTTON_MIDDLE}, {0x05, SDL_BUTTON_X1},
                                          {0x06, SDL_BUTTON_X2}};

// Calls fn(vk) for every virtual-key code that the key gives.
template <class Fn>
void ForEachCode(SDL_Keycode key, SDL_Scancode scan, Fn fn) {
  if (key >= SDLK_a && key <= SDLK_z) fn(int('A' + (key - SDLK_a)));
  if (scan >= SDL_SCANCODE_1 && scan <= SDL_SCANCODE_9) fn(int('1' + (scan - SDL_SCANCODE_1)));
  if (scan == SDL_SCANCODE_0) fn(int('0'));
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) fn(0x61 + int(key - SDLK_KP_1));
  if (key >= SDLK_F1 && key <= SDLK_F12) fn(0x70 + int(key - SDLK_F1));
  if (key >= SDLK_F13 && key <= SDLK_F24) fn(0x7C + int(key - SDLK_F13));
  for (const KeyName& k : kKeys)
    if (k.key == key) fn(k.vk);
}

// Per code: pressed since the last query, and down by the events seen.
std::atomic<bool> g_pressed[256];
std::atomic<bool> g_down[256];

int SDLCALL Watch(void*, SDL_Event* e) {
  if (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) {
    bool down = e->type == SDL_KEYDOWN;
    ForEachCode(e->key.keysym.sym, e->key.keysym.scancode, [&](int vk) {
      if (down && !g_down[vk]) g_pressed[vk] = true;
      g_down[vk] = down;
    });
  } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
    bool down = e->type == SDL_MOUSEBUTTONDOWN;
    for (auto [vk, button] : kButtons) {
      if (button != e->button.button) continue;
      if (down && !g_down[vk]) g_pressed[vk] = true;
      g_down[vk] = down;
    }
  }
  return 1;
}

// Whether SDL's own state has the code down now.
bool DownInSdl(int vk) {
  for (auto [code, button] : kButtons)
    if (code == vk) return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON(button)) != 0;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  auto down = [&](SDL_Scancode s) { return s > 0 && s < count && state[s] != 0; };
  if (vk >= 'A' && vk <= 'Z') return down(SDL_GetScancodeFromKey(SDLK_a + (vk - 'A')));
  if (vk >= '1' && vk <= '9') return down(SDL_Scancode(SDL_SCANCODE_1 + (vk - '1')));
  if (vk == '0') return down(SDL_SCANCODE_0);
  if (vk >= 0x61 && vk <= 0x69) return down(SDL_GetScancodeFromKey(SDLK_KP_1 + (vk - 0x61)));
  if (vk >= 0x70 && vk <= 0x7B) return down(SDL_GetScancodeFromKey(SDLK_F1 + (vk - 0x70)));
  if (vk >= 0x7C && vk <= 0x87) return down(SDL_GetScancodeFromKey(SDLK_F13 + (vk - 0x7C)));
  for (const KeyName& k : kKeys)
    if (k.vk == vk && down(SDL_GetScancodeFromKey(k.key))) return true;
  return false;
}

}  // namespace

win::SHORT GetAsyncKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey >= 255) return 0;
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return 0;
  // Watch the events from now on (SDL forgets its watchers when its events stop).
  SDL_DelEventWatch(Watch, nullptr);
  SDL_AddEventWatch(Watch, nullptr);
  bool down = g_down[virtualKey] || DownInSdl(virtualKey);
  bool pressed = g_pressed[virtualKey].exchange(false);
  return win::SHORT((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

}  // namespace platform::forms

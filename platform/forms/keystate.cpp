#include "platform/forms/keystate.h"

#include <SDL.h>

#include <atomic>
#include <initializer_list>

namespace platform::forms {
namespace {

// A virtual-key code and a key (by key code) that gives it. Letters, digits, the keypad's 1-9
// and the function keys go by ranges in ForEachCode.
struct KeyName {
  int vk;
  SDL_Keycode key;
};

const KeyName kKeys[] = {
    {0x08, SDLK_BACKSPACE}, {0x09, SDLK_TAB}, {0x0C, SDLK_CLEAR}, {0x0D, SDLK_RETURN},
    {0x0D, SDLK_KP_ENTER}, {0x10, SDLK_LSHIFT}, {0x10, SDLK_RSHIFT}, {0x11, SDLK_LCTRL},
    {0x11, SDLK_RCTRL}, {0x12, SDLK_LALT}, {0x12, SDLK_RALT}, {0x13, SDLK_PAUSE},
    {0x14, SDLK_CAPSLOCK}, {0x1B, SDLK_ESCAPE}, {0x20, SDLK_SPACE}, {0x21, SDLK_PAGEUP},
    {0x22, SDLK_PAGEDOWN}, {0x23, SDLK_END}, {0x24, SDLK_HOME}, {0x25, SDLK_LEFT}, {0x26, SDLK_UP},
    {0x27, SDLK_RIGHT}, {0x28, SDLK_DOWN}, {0x2C, SDLK_PRINTSCREEN}, {0x2D, SDLK_INSERT},
    {0x2E, SDLK_DELETE}, {0x5B, SDLK_LGUI}, {0x5C, SDLK_RGUI}, {0x5D, SDLK_APPLICATION},
    {0x6A, SDLK_KP_MULTIPLY}, {0x6B, SDLK_KP_PLUS}, {0x6D, SDLK_KP_MINUS}, {0x6E, SDLK_KP_PERIOD},
    {0x6F, SDLK_KP_DIVIDE}, {0x90, SDLK_NUMLOCKCLEAR}, {0x91, SDLK_SCROLLLOCK}, {0xA0, SDLK_LSHIFT},
    {0xA1, SDLK_RSHIFT}, {0xA2, SDLK_LCTRL}, {0xA3, SDLK_RCTRL}, {0xA4, SDLK_LALT},
    {0xA5, SDLK_RALT}, {0x60, SDLK_KP_0},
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

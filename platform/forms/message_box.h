// The message box in the dialog look: a framed window with its caption and a close box (no
// minimise or maximise), the icon of its style on the left, the text beside it, and an OK
// button under them. Enter, Space, Escape, the close box and Alt+F4 all close it.
#pragma once

#include <string>

#include "platform/forms/forms.h"

namespace platform::forms {

// Icons, as the icon bits (0xF0) of a message box style give them.
inline constexpr unsigned kMessageIconMask = 0xF0;
inline constexpr unsigned kMessageIconHand = 0x10;
inline constexpr unsigned kMessageIconQuestion = 0x20;
inline constexpr unsigned kMessageIconExclamation = 0x30;
inline constexpr unsigned kMessageIconAsterisk = 0x40;

// Shows the box modally, centred on the screen, and returns once it is closed. Text: UTF-8,
// CR LF or LF between lines; long lines wrap. A style without icon bits shows no icon.
void ShowMessageBox(const std::string& text, const std::string& caption, unsigned style);

// The icon of a style, 32 × 32, drawn with its top-left corner at (x, y); nothing for none.
void DrawMessageIcon(Image& target, int x, int y, unsigned style);

}  // namespace platform::forms

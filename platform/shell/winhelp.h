// WinHelp: a help file opens with the program the desktop associates with its type.
#pragma once

#include <cstdint>

#include "platform/com/wintypes.h"

namespace platform::shell {

using win::BOOL;
using win::HWND;
using win::UINT;

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_CONTENTS = 0x0003;
inline constexpr UINT HELP_KEY = 0x0101;

// HELP_CONTENTS opens the file; HELP_KEY opens it at the keyword (data: const char*) where
// the program associated with the file takes a topic, else at its start. HELP_QUIT does
// nothing. TRUE when a program was started; FALSE when the file is missing, nothing is
// associated with its type, or the command is not known.
BOOL WinHelpA(HWND owner, const char* file, UINT command, std::uintptr_t data);

}  // namespace platform::shell

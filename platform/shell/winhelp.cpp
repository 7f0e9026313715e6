#include "platform/shell/winhelp.h"

namespace platform::shell {

BOOL WinHelpA(HWND, const char*, UINT, std::uintptr_t) { return win::FALSE; }

}  // namespace platform::shell

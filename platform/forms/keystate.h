// The keyboard's state as GetAsyncKeyState gives it, from SDL's keyboard and mouse state.
#pragma once

#include "platform/com/wintypes.h"

namespace platform::forms {

// For a Windows virtual-key code (1-254): bit 15 set when the key is down now, bit 0 set when
// it was pressed since the last query of that key (the query consumes it). 0 for other codes
// and without a display.
win::SHORT GetAsyncKeyState(int virtualKey);

}  // namespace platform::forms

#include "platform/forms/keystate.h"

namespace platform::forms {

win::SHORT GetAsyncKeyState(int) { return 0; }

}  // namespace platform::forms

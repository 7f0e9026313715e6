// Test-side state of the module stand-in (see modbase_stub.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/modBase.h"

namespace stub {
extern std::vector<std::string>* g_log;   // DoEvents is recorded here
extern std::function<void()> g_onDoEvents;  // runs inside DoEvents
}  // namespace stub

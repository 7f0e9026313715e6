// The few module members that the sound and help requests use, standing in for the main
// window's: the program folder, the control, and "let pending events run once" (recorded).
#include "tests/game_requests/modbase_stub.h"

namespace modBase {
std::string AppFolder;
std::unique_ptr<quillo::QuorvelClient> Quorvel;
void DoEvents() {
  if (stub::g_log) stub::g_log->push_back("DoEvents");
  if (stub::g_onDoEvents) stub::g_onDoEvents();
}
}  // namespace modBase

namespace stub {
std::vector<std::string>* g_log = nullptr;
std::function<void()> g_onDoEvents;
}  // namespace stub

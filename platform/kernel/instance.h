// One running instance per prefix.
#pragma once

#include <string_view>

namespace platform::kernel {

// True when another process holds the instance lock of `appName` in the prefix. The first
// caller takes the lock (flock on <prefix>/<appName>.lock) and keeps it until it ends, however
// it ends, so a crashed instance never blocks a later start.
bool PreviousInstanceRunning(std::string_view appName);

}  // namespace platform::kernel

// Opening a URL in the browser, and the registry read it falls back on.
#pragma once

#include <string>

#include "platform/com/wintypes.h"
#include "platform/registry/registry.h"

using platform::win::BOOL;

// Size of the buffer ReadRegistryDefaultValue reads into, its terminating zero included.
inline constexpr std::size_t kRegistryDefaultValueSize = 260;

// Opens the URL with the handler of its scheme; failing that, with the browser command
// registered for ".htm", the URL given as one argument in place of "%1", "%0", "%L" or "%l",
// "%*" and "%2" to "%9" standing for nothing (a URL beginning with "-" or holding control
// characters is refused there). TRUE when a program was started.
BOOL OpenUrl(const std::string& url, int showCommand);

// Reads the default value of root\subKey as text into out (260 bytes, zero-terminated).
// 0 on success, else a registry error: of opening the key, of reading its value, or
// ERROR_MORE_DATA for a value that fills the buffer with no zero byte. out is written only on
// success.
platform::registry::LONG ReadRegistryDefaultValue(platform::registry::HKEY root,
                                                  const char* subKey,
                                                  char (&out)[kRegistryDefaultValueSize]);

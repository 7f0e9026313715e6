#include "platform/profile/profile.h"

namespace platform::profile {

DWORD GetPrivateProfileStringA(const char*, const char*, const char* defaultValue, char* out,
                               DWORD size, const char*) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  (void)defaultValue;
  return 0;
}

BOOL WritePrivateProfileStringA(const char*, const char*, const char*, const char*) {
  return win::FALSE;
}

std::string ProfilePath(std::string_view) { return {}; }

}  // namespace platform::profile

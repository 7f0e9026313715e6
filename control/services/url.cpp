#include "url.h"

using namespace platform::registry;
using platform::win::FALSE;
using platform::win::TRUE;

BOOL OpenUrl(const std::string&, int) { return FALSE; }

LONG ReadRegistryDefaultValue(HKEY, const char*, char (&)[kRegistryDefaultValueSize]) {
  return ERROR_FILE_NOT_FOUND;
}

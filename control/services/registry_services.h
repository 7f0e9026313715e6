// The control's registry services: write, read and delete string values and keys along a key
// path of components separated by "\", walked one component at a time from a root.
//
// Root codes: 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS;
// any other code fails. Each call keeps its walk state to itself and leaves no key open.
#pragma once

#include <string>

#include "platform/com/wintypes.h"

using platform::win::BOOL;

// Creates the missing keys of the path and sets the named value to the text (REG_SZ).
BOOL RegWriteString(short root, const std::string& keyPath, const std::string& valueName,
                    const std::string& text);
// Reads the named value (any type, at most 1000 bytes) as text up to its first zero byte;
// out is written only on success.
BOOL RegReadString(short root, const std::string& keyPath, const std::string& valueName,
                   std::string& out);
// Deletes the named value from the last key of the path.
BOOL RegDeleteNamedValue(short root, const std::string& keyPath, const std::string& valueName);
// Deletes the last key of the path from its parent (a key with subkeys stays).
BOOL RegDeleteKeyPath(short root, const std::string& keyPath);

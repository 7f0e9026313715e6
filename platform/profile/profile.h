// INI files ("private profiles"): sections of key=value lines.
//
// A bare file name (no folder) lives in the Windows folder, c:\windows\ on drive C:; other
// names go through the paths layer. Sections and keys compare without regard to letter case.
// Lines starting with ';' are comments. A file that is no regular file, or holds more than
// kMaxIniBytes, reads as the default and is never written. Every rewrite goes through a
// temporary file and a rename, keeping the file's permissions.
//
// Text goes in and out as UTF-8. A line of the file that is no well-formed UTF-8 is read as
// Windows-1252, as files written on Windows hold names and values; so is a caller's text. A
// line written takes the file's encoding: UTF-16 in a UTF-16 file; in a file without a byte
// order mark whose lines beyond ASCII are more often Windows-1252 than UTF-8, Windows-1252
// when the line has a form there that reads back as the same text; else UTF-8. Every line
// not written keeps its bytes and its line end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/wintypes.h"

namespace platform::profile {

using win::BOOL;
using win::DWORD;

// Copies the value of key in section into out (size bytes, always zero-terminated when size
// > 0), else defaultValue; a value or default longer than size - 1 is cut. The value is
// trimmed of surrounding blanks; one pair of matching surrounding quotes is removed.
// A null section gives the section names, a null key the section's keys, each zero-
// terminated, the list ending in a second zero. Returns the number of characters copied,
// not counting the terminating zero.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* out, DWORD size, const char* fileName);

// Sets key in section to value, creating the file and the section when missing. A null value
// deletes the key; a null key deletes the section. Fails (FALSE), leaving the file as it was,
// for a null section, or a section, key or value holding a line break, a section holding
// "]" or a key holding "=" or starting with ';' or '['.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

// The largest INI file read; a larger one reads as one that cannot be read: the default, and
// writes fail, leaving it as it is.
inline constexpr std::size_t kMaxIniBytes = std::size_t{16} << 20;

// The native path of an INI file name as the calls above take it; "" when it has none.
std::string ProfilePath(std::string_view fileName);

}  // namespace platform::profile

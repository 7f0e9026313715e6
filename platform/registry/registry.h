// The registry: four roots of keys holding typed values, kept in one SQLite database,
// <prefix>/registry.db, shared by every process that uses the prefix. Every change is in
// registry.db itself once committed: the file alone is the whole registry.
//
// Key and value names compare without regard to letter case and keep the case they were
// created with. A key path separates its components with "\"; empty components are skipped.
// Every call is one transaction. Calls return ERROR_SUCCESS or a Windows error code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/wintypes.h"

namespace platform::registry {

using win::BYTE;
using win::DWORD;
using win::LONG;

// A key handle: one of the four roots, or an open key.
enum class HKEY : std::uint32_t {};
inline constexpr HKEY HKEY_CLASSES_ROOT{0x80000000u};
inline constexpr HKEY HKEY_CURRENT_USER{0x80000001u};
inline constexpr HKEY HKEY_LOCAL_MACHINE{0x80000002u};
inline constexpr HKEY HKEY_USERS{0x80000003u};
inline constexpr HKEY kNullKey{0};

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

// Value types. REG_SZ data is the text with its terminating zero; REG_DWORD four bytes,
// little-endian.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Access rights matter only in a registry this user may read and not change (a registry.db
// or prefix folder without write permission): asking for a right that changes anything is
// then ERROR_ACCESS_DENIED, and so is every change.
using REGSAM = DWORD;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest key name component and value name, in bytes.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;

// Opens subKey under key, creating the missing keys of the path. An empty or null subKey
// opens key itself anew.
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, const char* keyClass,
                     DWORD options, REGSAM sam, const void* security, HKEY* result,
                     DWORD* disposition);
// Opens an existing key; ERROR_FILE_NOT_FOUND when a component is missing.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM sam, HKEY* result);
// Closing a root does nothing.
LONG RegCloseKey(HKEY key);

// Sets a value (null or "" name = the key's default value).
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type,
                    const BYTE* data, DWORD size);
// Reads a value. With data null only *type and *size are set; a buffer smaller than the value
// gives ERROR_MORE_DATA with *size set to the size needed and nothing copied.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegDeleteValueA(HKEY key, const char* valueName);
// Deletes subKey (non-empty) with its values; ERROR_ACCESS_DENIED when it has subkeys.
LONG RegDeleteKeyA(HKEY key, const char* subKey);
// Deletes subKey with everything under it; a null or empty subKey deletes key's subkeys and
// values and keeps key.
LONG RegDeleteTreeA(HKEY key, const char* subKey);
// Subkey names and value names by index, in name order; ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyA(HKEY key, DWORD index, std::string* name);
LONG RegEnumValueA(HKEY key, DWORD index, std::string* name);

// ---- Conveniences over the calls above ----
// Sets a REG_SZ value under root\path, creating the missing keys. A value that already holds
// exactly that text is left as it is, which succeeds even where changes are denied.
LONG SetStringValue(HKEY root, std::string_view path, std::string_view valueName,
                    std::string_view text);
// A value's bytes as text up to the first zero byte; nullopt when the key or value is missing.
std::optional<std::string> GetStringValue(HKEY root, std::string_view path,
                                          std::string_view valueName);
bool KeyExists(HKEY root, std::string_view path);

// The registry of the current prefix, opened if need be: ERROR_SUCCESS when this process may
// read and change it, ERROR_ACCESS_DENIED when it may only read it, ERROR_REGISTRY_IO_FAILED
// when it cannot read it. A registry that cannot be used (not a database, damaged, locked,
// no permission, a registry of another shape, another program's database) is told once per
// process on the standard error stream, naming the file and what is wrong; nothing ever
// rewrites or removes it, nor changes a database that is not a registry. An empty or missing
// file becomes a new registry.
LONG RegistryAccess();
// The registry's file: <prefix>/registry.db.
std::string RegistryFile();

// The last call that failed for the registry's storage (a change asked of a registry that
// may only be read, a registry that cannot be used, a read or write error...): its code, its
// cause ("no permission to change the registry", "locked by another program", "the disk is
// full"...), and whether that cause was told on the standard error stream. Code
// ERROR_SUCCESS when none has failed since the last CloseRegistry.
struct RegistryFailure {
  LONG code = ERROR_SUCCESS;
  std::string cause;
  bool told = false;
};
RegistryFailure LastRegistryFailure();

// Closes the database connection; the next call reopens it (at the then current prefix).
// Open key handles become invalid. For tests and for a child process after fork().
void CloseRegistry();

}  // namespace platform::registry

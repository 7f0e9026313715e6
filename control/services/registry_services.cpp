#include "registry_services.h"

#include <cstring>

#include "platform/registry/registry.h"

using namespace platform::registry;
using platform::win::FALSE;
using platform::win::TRUE;

namespace {

const HKEY g_ahRegRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
                             HKEY_USERS};

// The walk of one operation along its key path; each call has its own.
struct QuorvelRegistryState {
  std::string g_strRegRemainingPath;
  std::string g_strRegSubKey;
  std::string g_strRegValueName;
  HKEY g_hRegParentKey = kNullKey;
  HKEY g_hRegKey = kNullKey;

  // The common start: false for a root code outside 0-3 or an empty key path.
  bool Start(short root, const std::string& keyPath, const std::string& valueName) {
    if (root < 0 || root > 3 || keyPath.empty()) return false;
    g_hRegParentKey = g_ahRegRoots[root];
    g_strRegRemainingPath = keyPath;
    g_strRegValueName = valueName;
    return true;
  }

  // Takes the next component off the remaining path; true when it was the last.
  bool NextComponent() {
    std::size_t slash = g_strRegRemainingPath.find('\\');
    if (slash == std::string::npos) {
      g_strRegSubKey = g_strRegRemainingPath;
      g_strRegRemainingPath.clear();
      return true;
    }
    g_strRegSubKey = g_strRegRemainingPath.substr(0, slash);
    g_strRegRemainingPath.erase(0, slash + 1);
    return false;
  }

  // Opens (or creates) g_strRegSubKey under g_hRegParentKey, which it closes; on success the
  // new key becomes the parent.
  bool Step(bool create, REGSAM sam) {
    LONG rc = create ? RegCreateKeyExA(g_hRegParentKey, g_strRegSubKey.c_str(), 0, "",
                                       REG_OPTION_NON_VOLATILE, sam, nullptr, &g_hRegKey, nullptr)
                     : RegOpenKeyExA(g_hRegParentKey, g_strRegSubKey.c_str(), 0, sam, &g_hRegKey);
    RegCloseKey(g_hRegParentKey);
    g_hRegParentKey = kNullKey;
    if (rc != ERROR_SUCCESS) return false;
    g_hRegParentKey = g_hRegKey;
    return true;
  }

  // Walks every component; on success g_hRegParentKey is the last key, open.
  bool Walk(bool create, REGSAM sam) {
    bool last = false;
    while (!last) {
      last = NextComponent();
      if (!Step(create, sam)) return false;
    }
    return true;
  }

  ~QuorvelRegistryState() {
    if (g_hRegParentKey != kNullKey) RegCloseKey(g_hRegParentKey);
  }
};

}  // namespace

BOOL RegWriteString(short root, const std::string& keyPath, const std::string& valueName,
                    const std::string& text) {
  QuorvelRegistryState s;
  if (valueName.empty() || !s.Start(root, keyPath, valueName)) return FALSE;
  if (!s.Walk(true, KEY_ALL_ACCESS)) return FALSE;
  LONG rc = RegSetValueExA(s.g_hRegParentKey, s.g_strRegValueName.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  return rc == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL RegReadString(short root, const std::string& keyPath, const std::string& valueName,
                   std::string& out) {
  QuorvelRegistryState s;
  if (valueName.empty() || !s.Start(root, keyPath, valueName)) return FALSE;
  if (!s.Walk(false, KEY_QUERY_VALUE)) return FALSE;
  BYTE buffer[1000];
  DWORD type = 0, size = sizeof buffer;
  LONG rc = RegQueryValueExA(s.g_hRegParentKey, s.g_strRegValueName.c_str(), nullptr, &type,
                             buffer, &size);
  if (rc != ERROR_SUCCESS) return FALSE;
  const void* zero = std::memchr(buffer, 0, size);
  std::size_t n = zero ? std::size_t(static_cast<const BYTE*>(zero) - buffer) : size;
  out.assign(reinterpret_cast<const char*>(buffer), n);
  return TRUE;
}

BOOL RegDeleteNamedValue(short root, const std::string& keyPath, const std::string& valueName) {
  QuorvelRegistryState s;
  if (valueName.empty() || !s.Start(root, keyPath, valueName)) return FALSE;
  if (!s.Walk(false, KEY_ALL_ACCESS)) return FALSE;
  return RegDeleteValueA(s.g_hRegParentKey, s.g_strRegValueName.c_str()) == ERROR_SUCCESS
             ? TRUE
             : FALSE;
}

BOOL RegDeleteKeyPath(short root, const std::string& keyPath) {
  QuorvelRegistryState s;
  if (!s.Start(root, keyPath, std::string())) return FALSE;
  while (s.g_strRegRemainingPath.find('\\') != std::string::npos) {
    s.NextComponent();
    if (!s.Step(false, KEY_ALL_ACCESS)) return FALSE;
  }
  return RegDeleteKeyA(s.g_hRegParentKey, s.g_strRegRemainingPath.c_str()) == ERROR_SUCCESS
             ? TRUE
             : FALSE;
}

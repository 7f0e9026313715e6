#include "registry_services.h"

#include <cstring>

#include "platform/registry/registry.h"

using namespace platform::registry;
using platform::win::FALSE;
using platform::win::TRUE;

namespace {

const HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
                             HKEY_USERS};

// The walk of one registry operation along its key path, key by key: each call makes its own.
struct KeyPathWalk {
  std::string remainingPath;
  std::string subKey;
  std::string valueName;
  HKEY parentKey = kNullKey;
  HKEY key = kNullKey;

  // The common start: false for a root code outside 0-3 or an empty key path.
  bool Start(short root, const std::string& keyPath, const std::string& name) {
    if (root < 0 || root > 3 || keyPath.empty()) return false;
    parentKey = kRoots[root];
    remainingPath = keyPath;
    valueName = name;
    return true;
  }

  // Takes the next component off the remaining path; true when it was the last.
  bool NextComponent() {
    std::size_t slash = remainingPath.find('\\');
    if (slash == std::string::npos) {
      subKey = remainingPath;
      remainingPath.clear();
      return true;
    }
    subKey = remainingPath.substr(0, slash);
    remainingPath.erase(0, slash + 1);
    return false;
  }

  // Opens (or creates) subKey under parentKey, which it closes; on success the
  // new key becomes the parent.
  bool Step(bool create, REGSAM sam) {
    LONG rc = create ? RegCreateKeyExA(parentKey, subKey.c_str(), 0, "",
                                       REG_OPTION_NON_VOLATILE, sam, nullptr, &key, nullptr)
                     : RegOpenKeyExA(parentKey, subKey.c_str(), 0, sam, &key);
    RegCloseKey(parentKey);
    parentKey = kNullKey;
    if (rc != ERROR_SUCCESS) return false;
    parentKey = key;
    return true;
  }

  // Walks every component; on success parentKey is the last key, open.
  bool Walk(bool create, REGSAM sam) {
    bool last = false;
    while (!last) {
      last = NextComponent();
      if (!Step(create, sam)) return false;
    }
    return true;
  }

  ~KeyPathWalk() {
    if (parentKey != kNullKey) RegCloseKey(parentKey);
  }
};

}  // namespace

BOOL RegWriteString(short root, const std::string& keyPath, const std::string& valueName,
                    const std::string& text) {
  KeyPathWalk s;
  if (valueName.empty() || !s.Start(root, keyPath, valueName)) return FALSE;
  if (!s.Walk(true, KEY_ALL_ACCESS)) return FALSE;
  LONG rc = RegSetValueExA(s.parentKey, s.valueName.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  return rc == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL RegReadString(short root, const std::string& keyPath, const std::string& valueName,
                   std::string& out) {
  KeyPathWalk s;
  if (valueName.empty() || !s.Start(root, keyPath, valueName)) return FALSE;
  if (!s.Walk(false, KEY_QUERY_VALUE)) return FALSE;
  BYTE buffer[1000];
  DWORD type = 0, size = sizeof buffer;
  LONG rc = RegQueryValueExA(s.parentKey, s.valueName.c_str(), nullptr, &type,
                             buffer, &size);
  if (rc != ERROR_SUCCESS) return FALSE;
  const void* zero = std::memchr(buffer, 0, size);
  std::size_t n = zero ? std::size_t(static_cast<const BYTE*>(zero) - buffer) : size;
  out.assign(reinterpret_cast<const char*>(buffer), n);
  return TRUE;
}

BOOL RegDeleteNamedValue(short root, const std::string& keyPath, const std::string& valueName) {
  KeyPathWalk s;
  if (valueName.empty() || !s.Start(root, keyPath, valueName)) return FALSE;
  if (!s.Walk(false, KEY_ALL_ACCESS)) return FALSE;
  return RegDeleteValueA(s.parentKey, s.valueName.c_str()) == ERROR_SUCCESS
             ? TRUE
             : FALSE;
}

BOOL RegDeleteKeyPath(short root, const std::string& keyPath) {
  KeyPathWalk s;
  if (!s.Start(root, keyPath, std::string())) return FALSE;
  while (s.remainingPath.find('\\') != std::string::npos) {
    s.NextComponent();
    if (!s.Step(false, KEY_ALL_ACCESS)) return FALSE;
  }
  return RegDeleteKeyA(s.parentKey, s.remainingPath.c_str()) == ERROR_SUCCESS
             ? TRUE
             : FALSE;
}

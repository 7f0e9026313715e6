// Creation of in-process objects by class: registry lookup, library loading, class factories.
#include <dlfcn.h>
#include <stdlib.h>

#include <map>
#include <mutex>

#include "platform/com/com.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace platform::com {
namespace reg = platform::registry;

namespace {

// Each entry in g_servers has a non-null getClassObject, since LoadServer closes libraries that
// lack it; canUnloadNow may be null, and such a library is then never unloaded.
struct LoadedServer {
  void* handle = nullptr;
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
};

// Held while a server's entry points run, so that no library is unloaded under a call;
// recursive because a server may create objects of its own from there.
std::recursive_mutex g_serversMutex;
// Keyed by the string ResolveLibraryPath returns, so every class registered with the same library
// name shares one dlopen handle and one set of entry points.
std::map<std::string, LoadedServer> g_servers;  // by resolved path

std::string ClsidKey(REFCLSID clsid) { return "CLSID\\" + FormatGuid(clsid); }

// A registered name as a native path; relative names are taken from the program folder.
std::string ResolveLibraryPath(const std::string& registered) {
  std::string native = paths::ToNative(registered);
  if (native.empty()) return native;
  // Any name not starting with '/' counts as relative and is appended to ProgramFolder() as it
  // stands.
  if (native.front() != '/') native = paths::ProgramFolder() + native;
  return native;
}

// Loads a server library once per process; null when it cannot be loaded. Call with
// g_serversMutex held.
const LoadedServer* LoadServer(const std::string& path, HRESULT* hr) {
  // A cached entry returns without touching *hr, so callers set it beforehand.
  auto it = g_servers.find(path);
  if (it != g_servers.end()) return &it->second;
  // RTLD_NOW makes unresolved symbols fail here rather than at first use; RTLD_LOCAL keeps each
  // server's exports, including its DllGetClassObject, out of the global namespace so several
  // servers can be loaded together.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    *hr = CO_E_DLLNOTFOUND;
    return nullptr;
  }
  LoadedServer s;
  s.handle = h;
  s.getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
  s.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
  // The failed library is not cached, so a later call tries dlopen again.
  if (!s.getClassObject) {
    dlclose(h);
    *hr = CO_E_ERRORINDLL;
    return nullptr;
  }
  // std::map nodes do not move on insertion, so this pointer stays valid until
  // CoFreeUnusedLibraries erases the entry under the same mutex.
  return &g_servers.emplace(path, s).first->second;
}

}  // namespace

HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() {}

// An empty string means there is no InprocServer32 default value; callers read it as not
// registered.
std::string InprocServerOf(REFCLSID clsid) {
  return reg::GetStringValue(reg::HKEY_CLASSES_ROOT, ClsidKey(clsid) + "\\InprocServer32", "")
      .value_or("");
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only in-process contexts are served; a request for a local or remote server alone gets
  // REGDB_E_CLASSNOTREG.
  if (!(clsctx & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  std::string registered = InprocServerOf(clsid);
  if (registered.empty()) return REGDB_E_CLASSNOTREG;
  std::string path = ResolveLibraryPath(registered);
  if (path.empty()) return CO_E_DLLNOTFOUND;
  HRESULT hr = S_OK;
  // Registry reads and path resolution run unlocked; loading and the DllGetClassObject call run
  // under the lock.
  std::lock_guard lock(g_serversMutex);
  const LoadedServer* server = LoadServer(path, &hr);
  if (!server) return hr;
  return server->getClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, clsctx, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // A server that reports success with a null factory yields E_UNEXPECTED rather than a
  // dereference.
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, riid, ppv);
  // The factory reference from CoGetClassObject is dropped whether or not CreateInstance
  // succeeded.
  factory->Release();
  // Guarantees a null out-pointer on failure even when the server wrote to it.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() {
  std::lock_guard lock(g_serversMutex);
  for (auto it = g_servers.begin(); it != g_servers.end();) {
    // erase returns the following iterator, which keeps the walk going after a removal.
    if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
      dlclose(it->second.handle);
      it = g_servers.erase(it);
    } else {
      ++it;
    }
  }
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  if (progId.empty()) return CO_E_CLASSSTRING;
  // A missing value and text that does not parse as a GUID both give CO_E_CLASSSTRING.
  auto text = reg::GetStringValue(reg::HKEY_CLASSES_ROOT, std::string(progId) + "\\CLSID", "");
  if (!text) return CO_E_CLASSSTRING;
  auto g = ParseGuid(*text);
  if (!g) return CO_E_CLASSSTRING;
  *clsid = *g;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId) {
  if (!progId) return E_POINTER;
  auto text = reg::GetStringValue(reg::HKEY_CLASSES_ROOT, ClsidKey(clsid) + "\\ProgID", "");
  // An empty ProgID value counts as unregistered.
  if (!text || text->empty()) return REGDB_E_CLASSNOTREG;
  *progId = *text;
  return S_OK;
}

HRESULT RegisterServerClass(const ClassRegistration& r) {
  std::string key = ClsidKey(r.clsid);
  auto set = [](const std::string& path, const char* name, const std::string& value) {
    return reg::SetStringValue(reg::HKEY_CLASSES_ROOT, path, name, value) == reg::ERROR_SUCCESS;
  };
  // && stops at the first failed write; earlier writes stay in the registry.
  bool ok = set(key, "", r.description) && set(key + "\\InprocServer32", "", r.libraryPath) &&
            set(key + "\\InprocServer32", "ThreadingModel", r.threadingModel);
  if (ok && !r.progId.empty()) {
    // Writes the link both ways, CLSID\{guid}\ProgID and <progId>\CLSID, plus the ProgID's own
    // description.
    ok = set(key + "\\ProgID", "", r.progId) && set(r.progId, "", r.description) &&
         set(r.progId + "\\CLSID", "", FormatGuid(r.clsid));
  }
  return ok ? S_OK : REGDB_E_WRITEREGDB;
}

HRESULT UnregisterServerClass(REFCLSID clsid, std::string_view progId) {
  auto remove = [](const std::string& path) {
    if (!reg::KeyExists(reg::HKEY_CLASSES_ROOT, path)) return true;  // nothing to change
    LONG rc = reg::RegDeleteTreeA(reg::HKEY_CLASSES_ROOT, path.c_str());
    return rc == reg::ERROR_SUCCESS || rc == reg::ERROR_FILE_NOT_FOUND;
  };
  // The ProgID removal below calls remove before &&, so it runs even when this CLSID removal
  // failed; an empty ProgID fails the test below and is skipped.
  bool ok = remove(ClsidKey(clsid));
  // A ProgID of separators alone would name the root itself.
  if (progId.find_first_not_of('\\') != std::string_view::npos)
    ok = remove(std::string(progId)) && ok;
  return ok ? S_OK : REGDB_E_WRITEREGDB;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  // Empty when the address lies in no loaded module.
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  // One name per file, however it was loaded (relative name, link).
  if (char* real = realpath(path.c_str(), nullptr)) {
    path = real;
    free(real);
  }
  return path;
}

}  // namespace platform::com

/*
 * Keeps one library's module state: the factories it serves, its live objects and its lock count.
 * Factories add themselves when built and remove themselves when destroyed. GetClassObject finds a
 * factory by CLSID. CreateInstance makes an object and attaches it to the module; the object's
 * destructor lowers the count again, so CanUnloadNow answers from the two counters. The
 * registration helpers write the classes' keys under HKEY_CLASSES_ROOT.
 */
#include "platform/afx/module.h"

#include <algorithm>

#include "platform/com/comptr.h"
#include "platform/kernel/resources.h"
#include "platform/registry/registry.h"

namespace platform::afx {
namespace reg = platform::registry;

CModuleState::CModuleState(const void* anchor) : anchor_(anchor) {}

const std::string& CModuleState::ModulePath() {
  // The path is looked up on first use and cached. An empty result is looked up again on the next
  // call.
  if (path_.empty()) path_ = com::ModulePathOf(anchor_);
  return path_;
}

void CModuleState::AddFactory(COleObjectFactory* factory) { factories_.push_back(factory); }

void CModuleState::RemoveFactory(COleObjectFactory* factory) {
  // Removes every occurrence of the factory; a factory not in the list changes nothing.
  factories_.erase(std::remove(factories_.begin(), factories_.end(), factory), factories_.end());
}

HRESULT CModuleState::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (!ppv) return com::E_POINTER;
  *ppv = nullptr;
  // The first factory with a matching CLSID answers, even when it lacks the interface. *ppv was
  // cleared first, so any failure leaves it null.
  for (COleObjectFactory* f : factories_)
    if (f->GetClassID() == clsid) return f->QueryInterface(iid, ppv);
  return com::CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CModuleState::CanUnloadNow() {
  if (objects_ > 0 || locks_ > 0) return com::S_FALSE;
  // busy is asked only once both counters are zero.
  if (busy && busy()) return com::S_FALSE;
  return com::S_OK;
}

CCmdTarget::~CCmdTarget() {
  if (module_) module_->ObjectDestroyed();
}

ULONG CCmdTarget::InternalRelease() {
  // refs_ starts at 1 for the creator, so releasing a new object that nobody else holds deletes
  // it.
  ULONG n = --refs_;
  if (n == 0) OnFinalRelease();
  return n;
}

void CCmdTarget::OnFinalRelease() { delete this; }

void CCmdTarget::AttachToModule(CModuleState* state) {
  // A repeated or null attach is ignored. The module count rises once per object, matching the
  // single decrement in the destructor.
  if (module_ || !state) return;
  module_ = state;
  module_->ObjectCreated();
}

COleObjectFactory::COleObjectFactory(CModuleState& state, REFCLSID clsid,
                                     const char* runtimeClassName, Creator create, BOOL,
                                     const char* progId)
    : state_(state), clsid_(clsid), className_(runtimeClassName), create_(std::move(create)),
      progId_(progId) {
  state_.AddFactory(this);
}

COleObjectFactory::~COleObjectFactory() { state_.RemoveFactory(this); }

BOOL COleObjectFactory::UpdateRegistryAll(CModuleState& state, BOOL registering) {
  for (COleObjectFactory* f : state.Factories())
    if (!f->UpdateRegistry(registering)) return FALSE;
  return TRUE;
}

HRESULT COleObjectFactory::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == com::IID_IClassFactory) {
    *ppv = static_cast<com::IClassFactory*>(this);
    AddRef();
    return com::S_OK;
  }
  *ppv = nullptr;
  return com::E_NOINTERFACE;
}

// A static object: references keep the library in use, never delete it.
ULONG COleObjectFactory::AddRef() {
  // References to the static factory count as application locks, so a held factory keeps
  // CanUnloadNow at S_FALSE. The returned counts are fixed values.
  state_.LockApp();
  return 2;
}
ULONG COleObjectFactory::Release() {
  state_.UnlockApp();
  return 1;
}

HRESULT COleObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return com::E_POINTER;
  *ppv = nullptr;
  if (outer) return com::CLASS_E_NOAGGREGATION;
  CCmdTarget* object = nullptr;
  try {
    // Exceptions from the creator become HRESULTs, and a null object reads as out of memory.
    object = create_();
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  } catch (...) {
    return com::E_FAIL;
  }
  if (!object) return com::E_OUTOFMEMORY;
  object->AttachToModule(&state_);
  // On success the query adds the caller's reference (1→2), and the release then leaves 1. On
  // failure the release takes 1→0, which deletes the object and lowers the module count.
  HRESULT hr = object->InternalQueryInterface(iid, ppv);
  object->InternalRelease();
  return hr;
}

HRESULT COleObjectFactory::LockServer(BOOL lock) {
  if (lock)
    state_.LockApp();
  else
    state_.UnlockApp();
  return com::S_OK;
}

CString AfxLoadString(CModuleState& state, UINT id) {
  auto block = kernel::FindResource(state.ModulePath(), "STRING", std::to_string(id));
  // A missing resource gives an empty block, and so an empty string.
  return CString(std::string(reinterpret_cast<const char*>(block.data()), block.size()));
}

namespace {

bool SetText(const std::string& key, const char* name, const std::string& text) {
  return reg::SetStringValue(reg::HKEY_CLASSES_ROOT, key, name, text) == reg::ERROR_SUCCESS;
}

// A key already there is left as it is.
bool MakeKey(const std::string& key) {
  // An existing key is left as it is, keeping its values.
  if (reg::KeyExists(reg::HKEY_CLASSES_ROOT, key)) return true;
  reg::HKEY h{};
  if (reg::RegCreateKeyExA(reg::HKEY_CLASSES_ROOT, key.c_str(), 0, "", 0, reg::KEY_ALL_ACCESS,
                           nullptr, &h, nullptr) != reg::ERROR_SUCCESS)
    return false;
  reg::RegCloseKey(h);
  return true;
}

std::string VersionText(WORD major, WORD minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

BOOL AfxOleRegisterControlClass(CModuleState& state, REFCLSID clsid, const char* progId,
                                UINT typeNameId, UINT bitmapId, UINT regFlags, DWORD miscStatus,
                                REFGUID typeLib, WORD major, WORD minor) {
  const std::string& path = state.ModulePath();
  if (path.empty()) return FALSE;
  com::ClassRegistration r{clsid, progId ? progId : "", AfxLoadString(state, typeNameId).str(),
                           path, (regFlags & afxRegApartmentThreading) ? "Apartment" : "Single"};
  if (FAILED(com::RegisterServerClass(r))) return FALSE;
  std::string key = "CLSID\\" + com::FormatGuid(clsid);
  // The chain stops at the first failure, and keys written before it stay. For example, a
  // miscStatus of OLEMISC_ACTIVATEWHENVISIBLE|OLEMISC_INSIDEOUT (0x180) is stored as "384", and
  // bitmapId 1 gives "<path>, 1".
  bool ok = MakeKey(key + "\\Control") && SetText(key + "\\MiscStatus", "", "0") &&
            SetText(key + "\\MiscStatus\\1", "", std::to_string(miscStatus)) &&
            SetText(key + "\\ToolboxBitmap32", "", path + ", " + std::to_string(bitmapId)) &&
            SetText(key + "\\TypeLib", "", com::FormatGuid(typeLib)) &&
            SetText(key + "\\Version", "", VersionText(major, minor));
  if (ok && (regFlags & afxRegInsertable)) {
    ok = MakeKey(key + "\\Insertable");
    // The ProgID's Insertable key is made only when a ProgID was given.
    if (ok && !r.progId.empty()) ok = MakeKey(r.progId + "\\Insertable");
  }
  return ok ? TRUE : FALSE;
}

BOOL AfxOleRegisterPropertyPageClass(CModuleState& state, REFCLSID clsid, UINT typeNameId) {
  const std::string& path = state.ModulePath();
  if (path.empty()) return FALSE;
  com::ClassRegistration r{clsid, "", AfxLoadString(state, typeNameId).str(), path, "Apartment"};
  return SUCCEEDED(com::RegisterServerClass(r)) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, const char* progId) {
  return SUCCEEDED(com::UnregisterServerClass(clsid, progId ? progId : "")) ? TRUE : FALSE;
}

BOOL AfxOleRegisterTypeLib(CModuleState& state, REFGUID typeLib, const char* fileName,
                           const char* helpDir) {
  // A null or empty fileName means the module's own file.
  std::string path = fileName && *fileName ? std::string(fileName) : state.ModulePath();
  com::ComPtr<com::ITypeLib> lib;
  if (FAILED(com::LoadTypeLib(path, lib.put()))) return FALSE;
  com::TLIBATTR* attr = nullptr;
  lib->GetLibAttr(&attr);
  // The library is registered only when its GUID matches typeLib; attributes that could not be
  // read count as a mismatch.
  bool same = attr && attr->guid == typeLib;
  lib->ReleaseTLibAttr(attr);
  if (!same) return FALSE;
  return SUCCEEDED(com::RegisterTypeLib(lib.get(), path, helpDir ? helpDir : "")) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterTypeLib(REFGUID typeLib, WORD major, WORD minor, com::LCID lcid) {
  return SUCCEEDED(com::UnRegisterTypeLib(typeLib, major, minor, lcid, com::SYS_WIN32)) ? TRUE
                                                                                        : FALSE;
}

}  // namespace platform::afx

// A library's module: its state (factories, live objects, locks, its file), the application
// object, class factories and the registration helpers of controls, pages and type libraries.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/afx/afx.h"
#include "platform/com/com.h"
#include "platform/com/typelib.h"

namespace platform::afx {

using com::CLSID;
using com::GUID;
using com::IID;
using com::IUnknown;
using com::REFCLSID;
using com::REFIID;

class COleObjectFactory;
class CCmdTarget;

// The state of one library. Each library owns exactly one, built before its factories (a
// function-local static of the library), so its objects never mix with another library's.
class CModuleState {
 public:
  // anchor: any address inside the library (names its file).
  explicit CModuleState(const void* anchor);
  CModuleState(const CModuleState&) = delete;
  CModuleState& operator=(const CModuleState&) = delete;

  // The native path of the library's file: its resources and registrations go by it.
  const std::string& ModulePath();

  void AddFactory(COleObjectFactory* factory);
  void RemoveFactory(COleObjectFactory* factory);
  const std::vector<COleObjectFactory*>& Factories() const { return factories_; }

  // DllGetClassObject: the factory of the class; CLASS_E_CLASSNOTAVAILABLE for another class.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
  // DllCanUnloadNow: S_OK when no object and no lock is left, and `busy` (when set) says
  // nothing else runs.
  HRESULT CanUnloadNow();
  std::function<bool()> busy;

  void LockApp() { ++locks_; }
  // An unlock without a lock is ignored: it must not offset a later lock.
  void UnlockApp() {
    long n = locks_.load();
    while (n > 0 && !locks_.compare_exchange_weak(n, n - 1)) {
    }
  }
  void ObjectCreated() { ++objects_; }
  void ObjectDestroyed() { --objects_; }
  long ObjectCount() const { return objects_; }
  long LockCount() const { return locks_; }

 private:
  const void* anchor_;
  std::string path_;
  std::vector<COleObjectFactory*> factories_;
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
};

// The library's application object: set up when the library starts, ended when it unloads.
class COleControlModule {
 public:
  explicit COleControlModule(CModuleState& state) : state_(state) {}
  virtual ~COleControlModule() = default;
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  CModuleState& ModuleState() { return state_; }

 private:
  CModuleState& state_;
};

// Base of the library's reference-counted objects: counted in their module while they live.
class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget();

  // QueryInterface of the object's interfaces (AddRef'd on success).
  virtual HRESULT InternalQueryInterface(REFIID iid, void** ppv) = 0;
  ULONG InternalAddRef() { return ++refs_; }
  ULONG InternalRelease();
  // The last reference is gone: deletes the object. An override may release what needs the
  // whole object first, and then call the base.
  virtual void OnFinalRelease();

  // Holds the object for a scope. Every call from a host holds it until it returns: a handler
  // the call runs may release the host's last reference.
  class KeepAlive {
   public:
    explicit KeepAlive(CCmdTarget& object) : object_(object) { object_.InternalAddRef(); }
    ~KeepAlive() { object_.InternalRelease(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

   private:
    CCmdTarget& object_;
  };

  // Ties the object to its module's count (the factory does this once).
  void AttachToModule(CModuleState* state);
  CModuleState* GetModuleState() const { return module_; }

 private:
  std::atomic<ULONG> refs_{1};
  CModuleState* module_ = nullptr;
};

// A class factory, one static object per class; adds itself to its module when built.
class COleObjectFactory : public com::IClassFactory {
 public:
  using Creator = std::function<CCmdTarget*()>;
  COleObjectFactory(CModuleState& state, REFCLSID clsid, const char* runtimeClassName,
                    Creator create, BOOL multiInstance, const char* progId);
  virtual ~COleObjectFactory();

  REFCLSID GetClassID() const { return clsid_; }
  const char* GetProgID() const { return progId_; }
  const char* GetRuntimeClassName() const { return className_; }
  CModuleState& ModuleState() { return state_; }

  // Writes (TRUE) or removes (FALSE) the class's registration.
  virtual BOOL UpdateRegistry(BOOL registering) = 0;
  // Runs every factory's UpdateRegistry of the module; FALSE when one fails.
  static BOOL UpdateRegistryAll(CModuleState& state, BOOL registering);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  CModuleState& state_;
  CLSID clsid_;
  const char* className_;
  Creator create_;
  const char* progId_;
};

// Registration flags of a control class.
inline constexpr UINT afxRegInsertable = 0x0001;
inline constexpr UINT afxRegApartmentThreading = 0x0002;

// Misc status bits.
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

// A string of the module's string table (resource "STRING", id), "" when missing.
CString AfxLoadString(CModuleState& state, UINT id);

// CLSID\{clsid}: type name, InprocServer32 (the module's file, threading model), ProgID,
// Control, Insertable (and <ProgID>\Insertable), MiscStatus (default "0", subkey "1" the
// status), ToolboxBitmap32 ("file, id"), TypeLib, Version "M.m"; <ProgID>: type name, CLSID.
BOOL AfxOleRegisterControlClass(CModuleState& state, REFCLSID clsid, const char* progId,
                                UINT typeNameId, UINT bitmapId, UINT regFlags, DWORD miscStatus,
                                REFGUID typeLib, WORD major, WORD minor);
// CLSID\{clsid}: type name and InprocServer32 (file, Apartment); no ProgID.
BOOL AfxOleRegisterPropertyPageClass(CModuleState& state, REFCLSID clsid, UINT typeNameId);
// Removes CLSID\{clsid} and, when given, <ProgID>.
BOOL AfxOleUnregisterClass(REFCLSID clsid, const char* progId);
// Registers the module's resource type library with the module's file.
BOOL AfxOleRegisterTypeLib(CModuleState& state, REFGUID typeLib, const char* fileName = nullptr,
                           const char* helpDir = nullptr);
BOOL AfxOleUnregisterTypeLib(REFGUID typeLib, WORD major, WORD minor, com::LCID lcid = 0);

}  // namespace platform::afx

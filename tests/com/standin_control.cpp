// A stand-in for the utility control: an in-process server whose one class (the control's
// CLSID) answers Action, FichierWAVE and OuvreAideHTML by DISPID and records every call.
// Strict about the calling convention, so that a host's faults show in the record.
#include <atomic>
#include <cctype>
#include <string>
#include <vector>

#include "control/quorvel_guids.h"
#include "platform/com/oleauto.h"
#include "platform/com/unknown_impl.h"

using namespace platform::com;

namespace {

// Target of Log, set through StandInAttachLog; while it is null, every call still runs but leaves
// no entry.
std::vector<std::string>* g_log = nullptr;
// Count of live StandInControl objects, read by DllCanUnloadNow and StandInObjectCount.
std::atomic<int> g_objects{0};
// Net LockServer count: each TRUE adds one and each FALSE takes one away; DllCanUnloadNow needs it
// at zero.
std::atomic<int> g_locks{0};
// When set, CreateInstance returns E_OUTOFMEMORY before allocating, so a host's handling of a
// failed creation can be observed.
bool g_failCreate = false;

class StandInControl;
StandInControl* g_last = nullptr;  // the control created last, while it lives

// Takes the entry by value and moves it into the log, so callers can pass temporaries built with +
// cheaply.
void Log(std::string entry) {
  if (g_log) g_log->push_back(std::move(entry));
}

// UnknownImpl's arguments name IID_IDispatch and the control's dispinterface; this class supplies
// only the IDispatch methods, answering from fixed DISPIDs with no type information behind them.
class StandInControl final
    : public UnknownImpl<IDispatch, IID_IDispatch, quorvel::DIID__DQuorvel> {
 public:
  StandInControl() { ++g_objects; }
  // Frees the stored FichierWAVE copy, and clears g_last only when it points here, so a newer
  // control stays reachable.
  ~StandInControl() override {
    SysFreeString(fichierWave_);
    if (g_last == this) g_last = nullptr;
    --g_objects;
  }

  // Reporting zero type infos leaves a host only GetIDsOfNames to find members; GetTypeInfo also
  // nulls its out pointer before refusing.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  // Only single-name lookups are served, so named-parameter lookups (count above 1) get
  // E_INVALIDARG. The name is lower-cased byte by byte before comparing, so "FICHIERWAVE" and
  // "FichierWave" both give dispidFichierWAVE.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count != 1) return E_INVALIDARG;
    std::string name = Utf8FromUtf16(names[0]);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    ids[0] = name == "action"          ? quorvel::dispidAction
             : name == "fichierwave"   ? quorvel::dispidFichierWAVE
             : name == "ouvreaidehtml" ? quorvel::dispidOuvreAideHTML
                                       : DISPID_UNKNOWN;
    // An unknown name leaves DISPID_UNKNOWN in ids[0] as well as returning DISP_E_UNKNOWNNAME.
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }

  // Every put must carry exactly one argument, named DISPID_PROPERTYPUT, or it fails before the
  // member is looked at. Any member and flag pair not handled below reaches the final Fail; for
  // example a put to OuvreAideHTML logs "error member" with its id.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (!p) return E_INVALIDARG;
    // A put is checked before a get, so flags holding both are treated as a put.
    bool put = flags & DISPATCH_PROPERTYPUT;
    if (put && (p->cArgs != 1 || p->cNamedArgs != 1 || !p->rgdispidNamedArgs ||
                p->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
      return Fail("bad put", DISP_E_PARAMNOTFOUND);
    switch (id) {
      case quorvel::dispidAction:
        if (put) {
          // No coercion: an action code sent as VT_I4 is refused, so a host sending the wrong type
          // leaves an "error Action not VT_I2" entry.
          if (p->rgvarg[0].vt != VT_I2) return Fail("Action not VT_I2", DISP_E_TYPEMISMATCH);
          Log("put Action " + std::to_string(p->rgvarg[0].iVal));
          return S_OK;  // the action runs; Action reads 0 again
        }
        if (flags & DISPATCH_PROPERTYGET) {
          // A get always answers VT_I2 0, whatever was put before.
          if (result) *result = MakeVariantI2(0);
          Log("get Action");
          return S_OK;
        }
        break;
      case quorvel::dispidFichierWAVE:
        if (put) {
          if (p->rgvarg[0].vt != VT_BSTR) return Fail("FichierWAVE not VT_BSTR", DISP_E_TYPEMISMATCH);
          // The copy is made before the old string is freed, so a put whose argument is the stored
          // string itself still reads live memory; copying by length keeps embedded zeros.
          BSTR copy = SysAllocStringLen(p->rgvarg[0].bstrVal, SysStringLen(p->rgvarg[0].bstrVal));
          SysFreeString(fichierWave_);
          fichierWave_ = copy;
          // Logs the stored copy, the same text a later get returns.
          Log("put FichierWAVE " + Utf8FromBstr(fichierWave_));
          return S_OK;
        }
        if (flags & DISPATCH_PROPERTYGET) {
          if (result) {
            // VariantInit only marks the result empty; it does not free what the variant held
            // before.
            VariantInit(result);
            result->vt = VT_BSTR;
            // The caller receives its own copy and owns it; fichierWave_ stays with the object.
            result->bstrVal = SysAllocStringLen(fichierWave_, SysStringLen(fichierWave_));
          }
          Log("get FichierWAVE");
          return S_OK;
        }
        break;
      case quorvel::dispidOuvreAideHTML:
        if (flags & DISPATCH_METHOD) {
          // Exactly one positional argument; named arguments are refused.
          if (p->cArgs != 1 || p->cNamedArgs != 0)
            return Fail("OuvreAideHTML arguments", DISP_E_BADPARAMCOUNT);
          if (p->rgvarg[0].vt != VT_BSTR) return Fail("OuvreAideHTML not VT_BSTR", DISP_E_TYPEMISMATCH);
          Log("call OuvreAideHTML " + Utf8FromBstr(p->rgvarg[0].bstrVal));
          // The return value is VT_BOOL false.
          if (result) *result = MakeVariantBool(false);  // no catalogue viewer here
          return S_OK;
        }
        break;
      default:
        break;
    }
    return Fail("member " + std::to_string(id), DISP_E_MEMBERNOTFOUND);
  }

  // The test's hook: a backdoor to set the property without a call record.
  void SetFichierWave(const std::string& v) {
    // Frees the old value first; no log entry is made, so the record shows only calls that came
    // through Invoke.
    SysFreeString(fichierWave_);
    fichierWave_ = SysAllocStringUtf8(v);
  }

 private:
  // Every refusal passes through here, so each failing call leaves an "error " entry and the
  // HRESULT is returned unchanged.
  HRESULT Fail(const std::string& what, HRESULT hr) {
    Log("error " + what);
    return hr;
  }

  // Owned by the object; null until the first put or SetFichierWave.
  BSTR fichierWave_ = nullptr;
};

// Used only as the static g_factory, so AddRef and Release return constants and never delete it.
class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // static object
  ULONG Release() override { return 1; }
  // Checks run in order: null ppv, aggregation, then the failure switch. g_last is set only when
  // QueryInterface succeeded, so StandInSetFichierWave never reaches a control that no caller
  // received.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (g_failCreate) return E_OUTOFMEMORY;
    auto* c = new StandInControl;
    HRESULT hr = c->QueryInterface(iid, ppv);
    if (SUCCEEDED(hr)) g_last = c;
    c->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    // TRUE counts up and FALSE counts down.
    g_locks += lock ? 1 : -1;
    return S_OK;
  }
};

Factory g_factory;

}  // namespace

extern "C" {

// Only CLSID_Quorvel is served; the static factory then answers the interface request, so anything
// other than IUnknown or IClassFactory gets E_NOINTERFACE.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                 void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(clsid == quorvel::CLSID_Quorvel)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // The module reports unloadable only with no live controls and no server locks.
  return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  ClassRegistration r{quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl, "Quorvel Control",
                      ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer))};
  return FAILED(RegisterServerClass(r)) ? SELFREG_E_CLASS : S_OK;
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return FAILED(UnregisterServerClass(quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl))
             ? SELFREG_E_CLASS
             : S_OK;
}

// Test hooks.
__attribute__((visibility("default"))) void StandInAttachLog(std::vector<std::string>* log) {
  // The vector is held by pointer, so it must outlive recording or be detached first by passing
  // nullptr.
  g_log = log;
}
__attribute__((visibility("default"))) void StandInFailCreate(bool fail) { g_failCreate = fail; }
__attribute__((visibility("default"))) int StandInObjectCount() { return g_objects; }
// Sets FichierWAVE of the last control created, unrecorded (as another host would).
__attribute__((visibility("default"))) void StandInSetFichierWave(const char* utf8) {
  // Does nothing while no created control is alive.
  if (g_last) g_last->SetFichierWave(utf8);
}
}

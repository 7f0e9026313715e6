// The module: application object, resources, the four exported entry points.
#include "control/quorvel.h"

#include "control/player/mpa_player.h"
#include "control/player/wave_file_player.h"
#include "control/quorvel_guids.h"
#include "platform/kernel/resources.h"

using namespace platform::afx;
using namespace platform::com;

// Generated from the pictures of control/res.
void RegisterQuorvelBitmaps(const std::string& module);
// The dialog templates (quorvel_dialogs.cpp).
void RegisterQuorvelDialogs(const std::string& module);

// Built by its first call rather than by static initialization order, so the library's other
// statics (g_resources, theApp, the factories) can use it whichever of them is constructed first.
CModuleState& QuorvelModuleState() {
  static CModuleState state(&state);
  return state;
}

namespace {

// The string table.
struct StringResource {
  const char* id;
  const char* text;
};
constexpr StringResource kStrings[] = {
    {"1", "Quorvel Control"},
    {"2", "Quorvel Property Page"},
    {"200", "General"},
    {"201", "Qourvel Property Page 2"},
    {"202", ".INI et Base registre"},
};

// The version block.
constexpr char kVersionBlock[] =
    "FileVersion=1.2.0.2\n"
    "ProductVersion=1.2.0.2\n"
    "ProductName=Quorvel\n"
    "FileDescription=Quorvel ActiveX Control module\n"
    "CompanyName=Quillomorph\n"
    "LegalCopyright=Quillomorph\n";

// Makes the library's resources findable under its own file while it is loaded.
struct ModuleResources {
  // Read once while the library's statics are built; the destructor unregisters under this same
  // string, so every registration below is keyed by it.
  std::string module = QuorvelModuleState().ModulePath();
  ModuleResources() {
    RegisterQuorvelBitmaps(module);
    RegisterQuorvelDialogs(module);
    // Lengths leave out the terminating zero: the string length for each string, and sizeof minus
    // one for the version block.
    for (const auto& s : kStrings)
      platform::kernel::RegisterResource(module, "STRING", s.id, s.text,
                                         std::char_traits<char>::length(s.text));
    platform::kernel::RegisterResource(module, "VERSION", "1", kVersionBlock,
                                       sizeof kVersionBlock - 1);
    RegisterTypeLibResource(module, QuorvelTypeLib());
  }
  ~ModuleResources() { platform::kernel::UnregisterModuleResources(module); }
};
// As a namespace-scope object, it registers the resources while the library's statics are built,
// before any entry point runs, and removes them when those statics are destroyed.
ModuleResources g_resources;

}  // namespace

CQuorvelApp theApp;

namespace {

// The application object starts before the first entry point runs and ends at unloading,
// before it is destroyed (it is built first).
struct AppLifetime {
  bool started = false;
  // Every entry point calls this, and the flag makes InitInstance run on the first call only.
  void Start() {
    if (started) return;
    started = true;
    theApp.InitInstance();
  }
  // If the library is unloaded before any entry point has run, ExitInstance is never called on an
  // instance that was not started.
  ~AppLifetime() {
    if (started) theApp.ExitInstance();
  }
};
AppLifetime g_app;

}  // namespace

BOOL CQuorvelApp::InitInstance() { return COleControlModule::InitInstance(); }

int CQuorvelApp::ExitInstance() { return COleControlModule::ExitInstance(); }

// The player is busy while the MPA player reports running, or while a WAV player exists and its
// done flag is still clear. With no WAV player, only the MPA check counts.
bool QuorvelPlayerBusy() {
  if (MpaPlayerRunning()) return true;
  return g_pWaveFilePlayer && !g_pWaveFilePlayer->done.load();
}

// C linkage keeps the names unmangled, and default visibility exports them even when the rest of
// the library is built hidden.
#define QUORVEL_EXPORT extern "C" __attribute__((visibility("default")))

QUORVEL_EXPORT HRESULT DllCanUnloadNow() {
  g_app.Start();
  CModuleState& state = QuorvelModuleState();
  // Installs the player check as the module state's busy hook on the first call only; a hook that
  // is already set stays in place.
  if (!state.busy) state.busy = QuorvelPlayerBusy;
  return state.CanUnloadNow();
}

QUORVEL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  g_app.Start();
  return QuorvelModuleState().GetClassObject(clsid, iid, ppv);
}

QUORVEL_EXPORT HRESULT DllRegisterServer() {
  g_app.Start();
  CModuleState& state = QuorvelModuleState();
  // Registers the type library first, then the classes; each failure maps to its own
  // self-registration code.
  if (!AfxOleRegisterTypeLib(state, quorvel::LIBID_QUORVELLib)) return SELFREG_E_TYPELIB;
  if (!COleObjectFactory::UpdateRegistryAll(state, TRUE)) return SELFREG_E_CLASS;
  return S_OK;
}

QUORVEL_EXPORT HRESULT DllUnregisterServer() {
  g_app.Start();
  // Unregisters by the identity and version 1.0 from quorvel_guids.h, the same library that
  // DllRegisterServer registers.
  if (!AfxOleUnregisterTypeLib(quorvel::LIBID_QUORVELLib, quorvel::kTypeLibMajor,
                               quorvel::kTypeLibMinor))
    return SELFREG_E_TYPELIB;
  if (!COleObjectFactory::UpdateRegistryAll(QuorvelModuleState(), FALSE)) return SELFREG_E_CLASS;
  return S_OK;
}

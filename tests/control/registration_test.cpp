// Registration through regsvr, creation from the registry alone, and the type library.
#include <dlfcn.h>

#include <map>

#include "platform/com/typelib.h"
#include "platform/gdi/image.h"
#include "platform/kernel/resources.h"
#include "platform/registry/registry.h"
#include "tests/control/control_fixture.h"

using namespace controltest;
namespace reg = platform::registry;

namespace {

// Every key and value of the registry, as "root\path" → "name=value" lines.
std::multimap<std::string, std::string> Snapshot() {
  // Walks the three roots depth-first and records each key and each value under its full path, so
  // that two snapshots compare as whole registries.
  std::multimap<std::string, std::string> all;
  struct Walk {
    std::multimap<std::string, std::string>& out;
    void operator()(reg::HKEY key, const std::string& path) {
      // The empty entry records the key itself. A key without values still shows up, and a key
      // left behind or removed still changes the snapshot.
      out.emplace(path, "");
      std::string name;
      for (reg::DWORD i = 0; reg::RegEnumValueA(key, i, &name) == reg::ERROR_SUCCESS; ++i) {
        char data[2048];
        reg::DWORD size = sizeof data, type = 0;
        reg::RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<reg::BYTE*>(data), &size);
        // Only the size bytes that were returned are kept, so the recorded value does not run past
        // the data.
        out.emplace(path, name + "=" + std::string(data, size));
      }
      std::vector<std::string> children;
      // Child names are gathered before any child is opened. The enumeration of this key's index
      // therefore finishes before the recursion starts.
      for (reg::DWORD i = 0; reg::RegEnumKeyA(key, i, &name) == reg::ERROR_SUCCESS; ++i)
        children.push_back(name);
      for (const auto& child : children) {
        reg::HKEY sub{};
        // A child that cannot be opened is skipped and left out of the snapshot.
        if (reg::RegOpenKeyExA(key, child.c_str(), 0, reg::KEY_READ, &sub) != reg::ERROR_SUCCESS)
          continue;
        (*this)(sub, path + "\\" + child);
        reg::RegCloseKey(sub);
      }
    }
  } walk{all};
  walk(reg::HKEY_CLASSES_ROOT, "HKCR");
  walk(reg::HKEY_CURRENT_USER, "HKCU");
  walk(reg::HKEY_LOCAL_MACHINE, "HKLM");
  return all;
}

// Reads one string value under HKEY_CLASSES_ROOT. An empty name means the key's default value, and
// an absent value gives no result.
std::optional<std::string> Value(const std::string& path, const char* name = "") {
  return reg::GetStringValue(reg::HKEY_CLASSES_ROOT, path, name);
}

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

}  // namespace

TEST(Registration, TwiceSucceedsAndUnregisteringRemovesOnlyTheLibrarysKeys) {
  // What another program registered, beside and inside the same folders.
  for (const char* path : {"CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32",
                           "TypeLib\\{00000000-1111-2222-3333-555555555555}\\1.0\\0\\win32",
                           "Interface\\{00000000-1111-2222-3333-666666666666}\\TypeLib",
                           ".htm", "Autre.Controle.1\\CLSID"})
    ASSERT_EQ(reg::SetStringValue(reg::HKEY_CLASSES_ROOT, path, "", "autre"), reg::ERROR_SUCCESS);
  ASSERT_EQ(reg::SetStringValue(reg::HKEY_CURRENT_USER, "Software\\Autre", "Nom", "valeur"),
            reg::ERROR_SUCCESS);
  const auto before = Snapshot();

  // An empty argument registers and "-u" unregisters. The result 0 is success.
  ASSERT_EQ(Regsvr(""), 0);
  const auto once = Snapshot();
  ASSERT_EQ(Regsvr(""), 0);
  EXPECT_EQ(Snapshot(), once);  // registering again changes nothing

  char real[PATH_MAX];
  // InprocServer32 and the type library entry hold the library's resolved absolute path, so the
  // expected value is resolved the same way.
  ASSERT_TRUE(realpath(QUORVEL_PATH, real));
  const std::string file = real;
  const std::string ctl = "CLSID\\" + FormatGuid(quorvel::CLSID_Quorvel);
  const std::string lib = FormatGuid(quorvel::LIBID_QUORVELLib);
  struct {
    std::string path;
    const char* name;
    std::optional<std::string> value;  // none: a key without values
  } keys[] = {
      {ctl, "", "Quorvel Control"},
      {ctl + "\\ProgID", "", "QUORVEL.QuorvelCtrl.1"},
      {ctl + "\\InprocServer32", "", file},
      {ctl + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {ctl + "\\Control", "", std::nullopt},
      {ctl + "\\Insertable", "", std::nullopt},
      {ctl + "\\MiscStatus", "", "0"},
      {ctl + "\\MiscStatus\\1", "", "131473"},  // 0x20191
      {ctl + "\\ToolboxBitmap32", "", file + ", 1"},
      {ctl + "\\TypeLib", "", lib},
      {ctl + "\\Version", "", "1.0"},
      {"QUORVEL.QuorvelCtrl.1", "", "Quorvel Control"},
      {"QUORVEL.QuorvelCtrl.1\\CLSID", "", FormatGuid(quorvel::CLSID_Quorvel)},
      {"QUORVEL.QuorvelCtrl.1\\Insertable", "", std::nullopt},
      {"CLSID\\" + FormatGuid(quorvel::CLSID_QuorvelPropPage), "", "Quorvel Property Page"},
      {"CLSID\\" + FormatGuid(quorvel::CLSID_QuorvelPropPage) + "\\InprocServer32", "", file},
      {"CLSID\\" + FormatGuid(quorvel::CLSID_QuorvelPpg2), "", "Qourvel Property Page 2"},
      {"CLSID\\" + FormatGuid(quorvel::CLSID_QuorvelPpg2) + "\\InprocServer32", "", file},
      {"TypeLib\\" + lib + "\\1.0", "", "Quorvel ActiveX Control module"},
      {"TypeLib\\" + lib + "\\1.0\\409\\win32", "", file},
      {"TypeLib\\" + lib + "\\1.0\\FLAGS", "", "2"},
      {"Interface\\" + FormatGuid(quorvel::DIID__DQuorvel), "", "_DQuorvel"},
      {"Interface\\" + FormatGuid(quorvel::DIID__DQuorvel) + "\\TypeLib", "", lib},
      {"Interface\\" + FormatGuid(quorvel::DIID__DQuorvelEvents), "", "_DQuorvelEvents"},
      {"Interface\\" + FormatGuid(quorvel::DIID__DQuorvelEvents) + "\\TypeLib", "Version", "1.0"},
  };
  // Each key must exist and its named value must match. For the entries marked none, the key has
  // no default value.
  for (const auto& k : keys) {
    EXPECT_TRUE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, k.path)) << k.path;
    EXPECT_EQ(Value(k.path, k.name), k.value) << k.path << " " << k.name;
  }
  // Pages have no ProgID.
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CLASSES_ROOT,
                              "CLSID\\" + FormatGuid(quorvel::CLSID_QuorvelPropPage) + "\\ProgID"));
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, "QUORVEL.QuorvelPropPage.1"));

  ASSERT_EQ(Regsvr("-u"), 0);
  // The registry must match its state before registration exactly: every added key is gone, and
  // the foreign entries are untouched.
  EXPECT_EQ(Snapshot(), before);
}

TEST(Registration, AHostThatKnowsOnlyTheRegistryGetsTheControlAndItsPages) {
  ASSERT_EQ(Regsvr(""), 0);
  CLSID clsid{};
  // The host starts from the ProgID alone and resolves it to the control's CLSID through the
  // registry.
  ASSERT_EQ(CLSIDFromProgID("QUORVEL.QuorvelCtrl.1", &clsid), S_OK);
  EXPECT_EQ(clsid, quorvel::CLSID_Quorvel);
  ComPtr<IDispatch> ctrl;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, ctrl.put_void()),
            S_OK);
  ComPtr<IDispatch> same;
  // Asking for the dispatch interface by its own IID must also succeed.
  EXPECT_EQ(ctrl->QueryInterface(quorvel::DIID__DQuorvel, same.put_void()), S_OK);

  for (const CLSID& page : {quorvel::CLSID_QuorvelPropPage, quorvel::CLSID_QuorvelPpg2}) {
    ComPtr<IClassFactory> factory;
    // Each page is created through its class factory, found by CLSID alone.
    ASSERT_EQ(CoGetClassObject(page, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()), S_OK);
    EXPECT_TRUE(object);
  }
  // RTLD_NOLOAD returns a handle only if the library is already loaded, here by the creations
  // above. It does not load the library.
  void* h = dlopen(QUORVEL_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(h);
  auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
  ASSERT_TRUE(get);
  // The out pointer starts non-null so the check can see DllGetClassObject set it to null when it
  // refuses.
  void* none = reinterpret_cast<void*>(1);
  // These are GUIDs of an interface, of the library and the null GUID. None of them is a creatable
  // class.
  for (const CLSID& other : {quorvel::DIID__DQuorvel, quorvel::LIBID_QUORVELLib, GUID_NULL}) {
    EXPECT_EQ(get(other, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
  }
  // Its resources are its own, found by its file: none of them is the host's.
  char real[PATH_MAX];
  ASSERT_TRUE(realpath(QUORVEL_PATH, real));
  namespace kernel = platform::kernel;
  struct {
    const char* type;
    const char* id;
    int width, height;
  } pictures[] = {{"BITMAP", "204", 28, 28}, {"BITMAP", "1", 16, 15}, {"ICON", "1", 32, 32}};
  // Each picture is found in the library's file by type and id, and decodes to the given size.
  for (const auto& p : pictures) {
    auto block = kernel::FindResource(real, p.type, p.id);
    auto image = platform::gdi::LoadImageFromMemory(block.data(), block.size());
    EXPECT_EQ(image.width(), p.width) << p.type << p.id;
    EXPECT_EQ(image.height(), p.height) << p.type << p.id;
    EXPECT_EQ(block[28], 4) << "16 colours: 4 bits a pixel";
    // The same lookup without a file searches the host and must find nothing.
    EXPECT_TRUE(kernel::FindResource(p.type, p.id).empty());
  }
  auto version = kernel::FindResource(real, "VERSION", "1");
  EXPECT_NE(std::string(version.begin(), version.end()).find("FileVersion=1.2.0.2\n"),
            std::string::npos);
  EXPECT_EQ(kernel::FindResource(real, "TYPELIB", "1").empty(), false);
  auto caption = kernel::FindResource(real, "STRING", "202");
  EXPECT_EQ(std::string(caption.begin(), caption.end()), ".INI et Base registre");

  // Only the four entry points are exported.
  EXPECT_EQ(dlsym(h, "_Z18QuorvelModuleStatev"), nullptr);
  dlclose(h);

  // Once nothing is held the library unloads, and loads again for the next control.
  same.reset();
  ctrl.reset();
  // With no references left, CoFreeUnusedLibraries may unload the library. The NOLOAD probe then
  // shows that it did.
  CoFreeUnusedLibraries();
  h = dlopen(QUORVEL_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(h, nullptr);
  // If the library was still loaded, the handle is closed so the load count stays as it was.
  if (h) dlclose(h);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, ctrl.put_void()),
            S_OK);
  // The internal object is fetched through its own IID to read the size.
  auto* object = static_cast<platform::afx::COleControl*>(nullptr);
  ASSERT_EQ(ctrl->QueryInterface(platform::afx::IID_COleControlObject, reinterpret_cast<void**>(&object)),
            S_OK);
  int cx = 0, cy = 0;
  object->GetControlSize(&cx, &cy);
  EXPECT_EQ(cx, 28);  // its face found again among its resources
  // InternalRelease balances the reference taken by the query.
  object->InternalRelease();
}

TEST(Registration, TheRegisteredTypeLibraryDescribesTheInterfaces) {
  ASSERT_EQ(Regsvr(""), 0);
  ComPtr<ITypeLib> lib;
  // The library is registered under version 1.0 and locale 409, so it loads by that version and
  // locale.
  ASSERT_EQ(LoadRegTypeLib(quorvel::LIBID_QUORVELLib, 1, 0, 0x409, lib.put()), S_OK);
  TLIBATTR* la = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&la), S_OK);
  EXPECT_EQ(la->wMajorVerNum, 1);
  EXPECT_EQ(la->wMinorVerNum, 0);
  EXPECT_EQ(la->lcid, 0x409u);
  EXPECT_EQ(la->wLibFlags, LIBFLAG_FCONTROL);
  BSTR name = nullptr, doc = nullptr, file = nullptr;
  // Index -1 asks for the library's own name, documentation string and help file.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, &file), S_OK);
  EXPECT_EQ(Utf8FromBstr(name), "QUORVELLib");
  EXPECT_EQ(Utf8FromBstr(doc), "Quorvel ActiveX Control module");
  EXPECT_EQ(Utf8FromBstr(file), "quorvel.hlp");
  SysFreeString(name), SysFreeString(doc), SysFreeString(file);
  // The three types are the dispatch interface, the event interface and the coclass.
  ASSERT_EQ(lib->GetTypeInfoCount(), 3u);

  ComPtr<ITypeInfo> disp;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(quorvel::DIID__DQuorvel, disp.put()), S_OK);
  TYPEATTR* ta = nullptr;
  ASSERT_EQ(disp->GetTypeAttr(&ta), S_OK);
  EXPECT_EQ(ta->typekind, TKIND_DISPATCH);
  EXPECT_EQ(ta->wTypeFlags, TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE);
  ASSERT_EQ(ta->cVars, 21);
  ASSERT_EQ(ta->cFuncs, 9);
  const char* properties[21] = {"Action", "ExisteMIDI", "ExisteWAVE", "FichierMIDI", "FichierWAVE",
                                "PlayMIDI", "PlayWAVE", "BoucleMIDI", "BoucleWAVE", "FichierINI",
                                "ChampINI", "SectionINI", "ValeurINI", "FichierHLP", "RubriqueHLP",
                                "NbJoystick", "RegClef", "RegNom", "RegValeur", "RegClefBase",
                                "NomURL"};
  for (UINT i = 0; i < 21; ++i) {
    VARDESC* v = nullptr;
    ASSERT_EQ(disp->GetVarDesc(i, &v), S_OK);
    EXPECT_EQ(v->memid, DISPID(i + 1));
    // Ids 1, 16 and 20 (Action, NbJoystick, RegClefBase) are two-byte integers. Ids 2–3 and 6–9
    // are booleans, and all the others are strings. For example, id 7 (PlayWAVE) is a boolean and
    // id 5 (FichierWAVE) is a string.
    VARTYPE want = (i + 1 == 1 || i + 1 == 16 || i + 1 == 20) ? VT_I2
                   : (i + 1 >= 2 && i + 1 <= 3) || (i + 1 >= 6 && i + 1 <= 9) ? VT_BOOL
                                                                                : VT_BSTR;
    EXPECT_EQ(v->elemdescVar.tdesc.vt, want) << properties[i];
    BSTR n = nullptr;
    UINT count = 0;
    ASSERT_EQ(disp->GetNames(v->memid, &n, 1, &count), S_OK);
    EXPECT_EQ(Utf8FromBstr(n), properties[i]);
    SysFreeString(n);
  }
  struct {
    DISPID id;
    VARTYPE result;
    std::vector<std::pair<std::string, VARTYPE>> params;  // VT_PTR stands for long*
  } methods[] = {
      {22, VT_BOOL, {{"numero", VT_I2}, {"pX", VT_PTR}, {"pY", VT_PTR}, {"pB", VT_PTR}}},
      {23, VT_BOOL, {{"NomFichier", VT_BSTR}, {"DateAnnee", VT_I2}, {"DateJour", VT_I2},
                     {"DateMois", VT_I2}, {"DateHeure", VT_I2}, {"DateMinute", VT_I2},
                     {"DateSeconde", VT_I2}}},
      {24, VT_BOOL, {{"NomFichier", VT_BSTR}}},
      {25, VT_I4, {{"NomFichier", VT_BSTR}}},
      {26, VT_BOOL, {{"SourcePath", VT_BSTR}, {"DestPath", VT_BSTR}, {"Qualite", VT_I4}}},
      {27, VT_BOOL, {{"SourcePath", VT_BSTR}, {"DestPath", VT_BSTR}, {"Qualite", VT_I4}}},
      {28, VT_BOOL, {{"NomDomain", VT_BSTR}, {"Port", VT_I4}}},
      {29, VT_BOOL, {{"NomFichier", VT_BSTR}, {"NomPage", VT_BSTR}}},
      {DISPID_ABOUTBOX, VT_VOID, {}},
  };
  for (UINT i = 0; i < 9; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(disp->GetFuncDesc(i, &f), S_OK);
    const auto& m = methods[i];
    EXPECT_EQ(f->memid, m.id);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, m.result) << m.id;
    ASSERT_EQ(std::size_t(f->cParams), m.params.size()) << m.id;
    // 8 slots are enough: method 23 has the most parameters, 7, plus its own name.
    BSTR names[8] = {};
    UINT count = 0;
    ASSERT_EQ(disp->GetNames(m.id, names, 8, &count), S_OK);
    // GetNames returns the method's name first, then one name per parameter.
    ASSERT_EQ(count, m.params.size() + 1);
    SysFreeString(names[0]);
    for (std::size_t p = 0; p < m.params.size(); ++p) {
      EXPECT_EQ(Utf8FromBstr(names[p + 1]), m.params[p].first);
      SysFreeString(names[p + 1]);
      EXPECT_EQ(f->lprgelemdescParam[p].tdesc.vt, m.params[p].second) << m.id << " " << p;
      if (m.params[p].second == VT_PTR) {
        // A pointer parameter must point to a four-byte integer.
        EXPECT_EQ(f->lprgelemdescParam[p].tdesc.lptdesc->vt, VT_I4);
      }
    }
  }

  ComPtr<ITypeInfo> events;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(quorvel::DIID__DQuorvelEvents, events.put()), S_OK);
  ASSERT_EQ(events->GetTypeAttr(&ta), S_OK);
  // Unlike the dispatch interface, the event interface is not hidden.
  EXPECT_EQ(ta->wTypeFlags, TYPEFLAG_FDISPATCHABLE);
  ASSERT_EQ(ta->cFuncs, 4);
  const char* eventNames[] = {"BoucleMIDI", "BoucleWAVE", "FinMIDI", "FinWAVE"};
  for (UINT i = 0; i < 4; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(events->GetFuncDesc(i, &f), S_OK);
    // The events take ids 1 to 4 and carry no parameters.
    EXPECT_EQ(f->memid, DISPID(i + 1));
    EXPECT_EQ(f->cParams, 0);
    BSTR n = nullptr;
    ASSERT_EQ(events->GetDocumentation(f->memid, &n, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Utf8FromBstr(n), eventNames[i]);
    SysFreeString(n);
  }

  ComPtr<ITypeInfo> cls;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(quorvel::CLSID_Quorvel, cls.put()), S_OK);
  ASSERT_EQ(cls->GetTypeAttr(&ta), S_OK);
  EXPECT_EQ(ta->typekind, TKIND_COCLASS);
  EXPECT_EQ(ta->wTypeFlags, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  int flags = 0;
  ASSERT_EQ(cls->GetImplTypeFlags(0, &flags), S_OK);
  // Implementation 0 is the default interface, and 1 is the default event source.
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  ASSERT_EQ(cls->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);

  // The control serves the same description through IDispatch.
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID("QUORVEL.QuorvelCtrl.1", &clsid), S_OK);
  ComPtr<IDispatch> ctrl;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, ctrl.put_void()),
            S_OK);
  ComPtr<ITypeInfo> served;
  // The running control's type information must be the same dispatch interface as the registered
  // library's.
  ASSERT_EQ(ctrl->GetTypeInfo(0, 0x409, served.put()), S_OK);
  ASSERT_EQ(served->GetTypeAttr(&ta), S_OK);
  EXPECT_EQ(ta->guid, quorvel::DIID__DQuorvel);
}

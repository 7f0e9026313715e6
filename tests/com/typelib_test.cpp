// Type libraries served from a description, their registration, lookup by version and locale,
// and the memory stream.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/objidl.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"
#include "tests/com/test_support.h"

using namespace platform::com;
namespace reg = platform::registry;
using M = MemberDescription;
using platform::win::TRUE;

namespace {

// Fixed GUIDs for the library, its dispatch interface, its events interface and its coclass; the
// registration test reads registry keys built from them.
constexpr GUID kLibId = MakeGuid("{0B0D1E59-5C8A-4E54-9E2A-7E1B6F00A001}");
constexpr IID kIface = MakeGuid("{0B0D1E59-5C8A-4E54-9E2A-7E1B6F00A002}");
constexpr IID kEvents = MakeGuid("{0B0D1E59-5C8A-4E54-9E2A-7E1B6F00A003}");
constexpr CLSID kClass = MakeGuid("{0B0D1E59-5C8A-4E54-9E2A-7E1B6F00A004}");

// Only the minor version and LCID vary, so two calls give two versions of one library sharing
// GUIDs and interfaces, with major version 1. The order of the three types fixes their indexes:
// interface 0, events 1, coclass 2.
TypeLibDescription MakeLib(WORD minor, LCID lcid) {
  return TypeLibDescription{
      kLibId, "EssaiLib", "Essai module", "essai.hlp", lcid, 1, minor, LIBFLAG_FCONTROL,
      {
          TypeDescription{kIface, TKIND_DISPATCH, TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE,
                          "_DEssai", "Dispatch interface",
                          {M{1, "Valeur", M::Property, VT_I2, {}, "la valeur"},
                           M{2, "Position", M::Method, VT_BOOL,
                             {{"numero", VT_I2}, {"pX", VT_BYREF | VT_I4}}},
                           M{-552, "AboutBox", M::Method, VT_VOID}}},
          TypeDescription{kEvents, TKIND_DISPATCH, TYPEFLAG_FDISPATCHABLE, "_DEssaiEvents",
                          "Events", {M{1, "Fin", M::Method, VT_VOID}}},
          TypeDescription{kClass, TKIND_COCLASS, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL, "Essai",
                          "Essai Control", {},
                          {{kIface, IMPLTYPEFLAG_FDEFAULT},
                           {kEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}},
      }};
}

// Takes ownership of the BSTR: it converts the text and then frees the string, so out parameters
// can be passed straight in.
std::string Text(BSTR s) {
  std::string t = Utf8FromBstr(s);
  SysFreeString(s);
  return t;
}

// Collects up to 8 names for the member (its own name, then its parameters), freeing each BSTR
// through Text.
std::vector<std::string> Names(ITypeInfo* info, MEMBERID id) {
  BSTR names[8] = {};
  UINT count = 0;
  EXPECT_EQ(info->GetNames(id, names, 8, &count), S_OK);
  std::vector<std::string> out;
  for (UINT i = 0; i < count; ++i) out.push_back(Text(names[i]));
  return out;
}

}  // namespace

TEST(TypeLib, ServesItsDescription) {
  // LCID 0x409 and minor version 0 give library version 1.0 in that locale.
  const TypeLibDescription desc = MakeLib(0, 0x409);
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(CreateTypeLib(desc, lib.put()), S_OK);
  ASSERT_EQ(lib->GetTypeInfoCount(), 3u);
  TLIBATTR* la = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&la), S_OK);
  EXPECT_EQ(la->guid, kLibId);
  EXPECT_EQ(la->lcid, 0x409u);
  EXPECT_EQ(la->wLibFlags, LIBFLAG_FCONTROL);
  lib->ReleaseTLibAttr(la);
  BSTR name = nullptr, doc = nullptr, file = nullptr;
  // Index -1 asks for the library's own documentation; the help context pointer may be null.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, &file), S_OK);
  EXPECT_EQ(Text(name), "EssaiLib");
  EXPECT_EQ(Text(doc), "Essai module");
  EXPECT_EQ(Text(file), "essai.hlp");

  ComPtr<ITypeInfo> info;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(kIface, info.put()), S_OK);
  TYPEATTR* ta = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
  EXPECT_EQ(ta->typekind, TKIND_DISPATCH);
  EXPECT_EQ(ta->wTypeFlags, TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE);
  // The property becomes a VARDESC and the two methods FUNCDESCs, numbered apart, so function
  // index 0 is Position (memid 2), not the property.
  EXPECT_EQ(ta->cVars, 1);
  EXPECT_EQ(ta->cFuncs, 2);
  info->ReleaseTypeAttr(ta);

  VARDESC* var = nullptr;
  ASSERT_EQ(info->GetVarDesc(0, &var), S_OK);
  EXPECT_EQ(var->memid, 1);
  EXPECT_EQ(var->varkind, VAR_DISPATCH);
  EXPECT_EQ(var->elemdescVar.tdesc.vt, VT_I2);
  FUNCDESC* fn = nullptr;
  ASSERT_EQ(info->GetFuncDesc(0, &fn), S_OK);
  EXPECT_EQ(fn->memid, 2);
  EXPECT_EQ(fn->funckind, FUNC_DISPATCH);
  EXPECT_EQ(fn->elemdescFunc.tdesc.vt, VT_BOOL);
  ASSERT_EQ(fn->cParams, 2);
  EXPECT_EQ(fn->lprgelemdescParam[0].tdesc.vt, VT_I2);
  // A by-reference long is a pointer to a long, passed in and out.
  EXPECT_EQ(fn->lprgelemdescParam[1].tdesc.vt, VT_PTR);
  EXPECT_EQ(fn->lprgelemdescParam[1].tdesc.lptdesc->vt, VT_I4);
  EXPECT_EQ(fn->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
  info->ReleaseFuncDesc(fn);
  ASSERT_EQ(info->GetFuncDesc(1, &fn), S_OK);
  EXPECT_EQ(fn->memid, -552);
  EXPECT_EQ(fn->elemdescFunc.tdesc.vt, VT_VOID);
  // One past the last function and the last variable each give TYPE_E_ELEMENTNOTFOUND.
  EXPECT_EQ(info->GetFuncDesc(2, &fn), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(info->GetVarDesc(1, &var), TYPE_E_ELEMENTNOTFOUND);

  EXPECT_EQ(Names(info.get(), 2), (std::vector<std::string>{"Position", "numero", "pX"}));
  // Lookup ignores case, and names after the first resolve as parameters of the first: "px" is
  // Position's second parameter, so it gets 1, its index in the parameter list.
  std::u16string a = u"POSITION", b = u"px", c = u"absent";
  LPOLESTR names[] = {a.data(), b.data()};
  MEMBERID ids[2];
  EXPECT_EQ(info->GetIDsOfNames(names, 2, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 1);
  // An unknown member name fails the whole call and sets its id to DISPID_UNKNOWN.
  names[0] = c.data();
  EXPECT_EQ(info->GetIDsOfNames(names, 1, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  BSTR help = nullptr;
  // Member 1's help string is the doc text given to the Valeur property.
  ASSERT_EQ(info->GetDocumentation(1, nullptr, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(help), "la valeur");
  EXPECT_EQ(info->GetDocumentation(99, nullptr, nullptr, nullptr, nullptr),
            TYPE_E_ELEMENTNOTFOUND);

  // The coclass: default interface and default source.
  ComPtr<ITypeInfo> cls;
  // Index 2 is the coclass; its impl type 1 is the events interface, flagged as default source,
  // and impl type 2 is out of range.
  ASSERT_EQ(lib->GetTypeInfo(2, cls.put()), S_OK);
  int flags = 0;
  ASSERT_EQ(cls->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  HREFTYPE ref = 0;
  // From impl type to HREFTYPE to ITypeInfo: the resolved type must carry kEvents.
  ASSERT_EQ(cls->GetRefTypeOfImplType(1, &ref), S_OK);
  ComPtr<ITypeInfo> events;
  ASSERT_EQ(cls->GetRefTypeInfo(ref, events.put()), S_OK);
  ASSERT_EQ(events->GetTypeAttr(&ta), S_OK);
  EXPECT_EQ(ta->guid, kEvents);
  EXPECT_EQ(cls->GetImplTypeFlags(2, &flags), TYPE_E_ELEMENTNOTFOUND);
  ComPtr<ITypeLib> owner;
  // Preset to 9, so a call that wrote nothing could not pass; 1 is the events type's place in
  // MakeLib's list.
  UINT index = 9;
  ASSERT_EQ(events->GetContainingTypeLib(owner.put(), &index), S_OK);
  EXPECT_EQ(index, 1u);
  // Index 3 is past the three types.
  EXPECT_EQ(lib->GetTypeInfo(3, info.put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeLib, RegistrationFindsTheVersionAndLocaleAndUnregistersOnlyItsOwn) {
  // A null subkey clears the whole of HKEY_CLASSES_ROOT, so keys left by earlier tests cannot
  // answer the lookups below.
  reg::RegDeleteTreeA(reg::HKEY_CLASSES_ROOT, nullptr);
  const TypeLibDescription v10 = MakeLib(0, 0x409), v12 = MakeLib(2, 0);
  ComPtr<ITypeLib> a, b;
  ASSERT_EQ(CreateTypeLib(v10, a.put()), S_OK);
  ASSERT_EQ(CreateTypeLib(v12, b.put()), S_OK);
  ASSERT_EQ(RegisterTypeLib(a.get(), "/opt/essai/libessai10.so", ""), S_OK);
  // Registering the same library twice succeeds and writes the same keys.
  ASSERT_EQ(RegisterTypeLib(a.get(), "/opt/essai/libessai10.so", ""), S_OK);  // again: same keys
  std::string lib = "TypeLib\\" + FormatGuid(kLibId);
  // The version key holds the library's doc string, not its name.
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CLASSES_ROOT, lib + "\\1.0", ""), "Essai module");
  // The path sits under the version, then the LCID in hex with no prefix, then win32.
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CLASSES_ROOT, lib + "\\1.0\\409\\win32", ""),
            "/opt/essai/libessai10.so");
  // FLAGS holds the library flags as decimal text, here LIBFLAG_FCONTROL alone.
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CLASSES_ROOT, lib + "\\1.0\\FLAGS", ""), "2");
  // With an empty help folder argument, HELPDIR is the folder of the library path.
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CLASSES_ROOT, lib + "\\1.0\\HELPDIR", ""), "/opt/essai");
  std::string iface = "Interface\\" + FormatGuid(kIface);
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CLASSES_ROOT, iface, ""), "_DEssai");
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CLASSES_ROOT, iface + "\\TypeLib", ""),
            FormatGuid(kLibId));
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CLASSES_ROOT, iface + "\\TypeLib", "Version"), "1.0");
  // Dispatch interfaces get CLSID_PSDispatch as their proxy-stub class.
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CLASSES_ROOT, iface + "\\ProxyStubClsid32", ""),
            FormatGuid(CLSID_PSDispatch));
  // The coclass gets no Interface key.
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, "Interface\\" + FormatGuid(kClass)));

  // An interface key of another library stays whatever happens to this one.
  std::string foreign = "Interface\\{0B0D1E59-5C8A-4E54-9E2A-7E1B6F00A0FF}";
  // This interface names a different library GUID, so unregistering kLibId must leave it alone.
  ASSERT_EQ(reg::SetStringValue(reg::HKEY_CLASSES_ROOT, foreign + "\\TypeLib", "",
                                "{0B0D1E59-5C8A-4E54-9E2A-7E1B6F00A0FE}"),
            reg::ERROR_SUCCESS);
  ASSERT_EQ(reg::SetStringValue(reg::HKEY_CLASSES_ROOT, foreign + "\\TypeLib", "Version", "1.0"),
            reg::ERROR_SUCCESS);

  std::string path;
  // Each row asks for version 1.minor in one locale and gives the expected HRESULT and, on
  // success, the path.
  struct {
    WORD minor;
    LCID lcid;
    HRESULT hr;
    const char* path;
  } lookups[] = {
      {0, 0x409, S_OK, "/opt/essai/libessai10.so"},
      {0, 0x9, TYPE_E_LIBNOTREGISTERED, nullptr},  // only version 1.0 in 0x409
      {0, LOCALE_USER_DEFAULT, S_OK, "/opt/essai/libessai10.so"},
      {0, LOCALE_SYSTEM_DEFAULT, S_OK, "/opt/essai/libessai10.so"},
      {1, 0x409, TYPE_E_LIBNOTREGISTERED, nullptr},
  };
  for (auto& l : lookups) {
    // The LCID is streamed into the failure message to show which row failed.
    EXPECT_EQ(QueryPathOfRegTypeLib(kLibId, 1, l.minor, l.lcid, &path), l.hr) << l.lcid;
    if (l.path) {
      EXPECT_EQ(path, l.path);
    }
  }
  // Version 1.2 is registered in locale 0 with an explicit help folder.
  ASSERT_EQ(RegisterTypeLib(b.get(), "/opt/essai/libessai12.so", "/opt/aide"), S_OK);
  // The highest minor version at least the one asked for; any locale falls back to neutral.
  ASSERT_EQ(QueryPathOfRegTypeLib(kLibId, 1, 1, 0x40C, &path), S_OK);
  EXPECT_EQ(path, "/opt/essai/libessai12.so");
  ASSERT_EQ(QueryPathOfRegTypeLib(kLibId, 1, 0, 0x409, &path), S_OK);
  EXPECT_EQ(path, "/opt/essai/libessai12.so");
  // A different major version matches nothing.
  EXPECT_EQ(QueryPathOfRegTypeLib(kLibId, 2, 0, 0, &path), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CLASSES_ROOT, lib + "\\1.2\\HELPDIR", ""), "/opt/aide");

  // Version 1.0 goes; 1.2, which now owns the interface keys, stays.
  EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0x409, SYS_WIN32), S_OK);
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, lib + "\\1.0"));
  EXPECT_TRUE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, lib + "\\1.2"));
  // The interface key survives because registering 1.2 rewrote it, so its TypeLib version now
  // names 1.2.
  EXPECT_TRUE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, iface));
  EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 2, 0, SYS_WIN32), S_OK);
  // Removing the last version removes the library key and both interface keys, events included;
  // the foreign key stays because its TypeLib names another library.
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, lib));
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, iface));
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, "Interface\\" + FormatGuid(kEvents)));
  EXPECT_TRUE(reg::KeyExists(reg::HKEY_CLASSES_ROOT, foreign));
  // Nothing left to remove is no failure.
  EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 2, 0, SYS_WIN32), S_OK);
  ComPtr<ITypeLib> none;
  // Loading through the registry fails once nothing is registered.
  EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, none.put()), TYPE_E_LIBNOTREGISTERED);
}

TEST(TypeLib, FilesWithoutATypeLibraryDoNotLoad) {
  // The text file sits inside the test prefix, so it is removed with it.
  std::string text = testsupport::g_testPrefix.path + "plain.txt";
  FILE* f = fopen(text.c_str(), "w");
  ASSERT_TRUE(f);
  fputs("not a library", f);
  fclose(f);
  // A build-supplied path, a plain text file, a missing file and the empty string must each fail
  // the same way and leave the out pointer null.
  for (std::string path : {std::string(NOENTRY_PATH), text, std::string("/absent/lib.so"),
                           std::string()}) {
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLib(path, lib.put()), TYPE_E_CANTLOADLIBRARY) << path;
    EXPECT_FALSE(lib);
  }
}

TEST(MemoryStream, ReadsWritesSeeksAndReportsShortReads) {
  ComPtr<IStream> s;
  // A null memory handle asks for a new buffer; TRUE lets the stream free it on release.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
  ULONG n = 0;
  ASSERT_EQ(s->Write("abcdef", 6, &n), S_OK);
  EXPECT_EQ(n, 6u);
  // Preset to 99, so the check shows that Seek wrote the new position.
  std::uint64_t pos = 99;
  ASSERT_EQ(s->Seek(2, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos, 2u);
  char buf[8] = {};
  // From position 2, six bytes minus two leaves 4 of the 8 asked for; a short read is S_FALSE with
  // the count set.
  EXPECT_EQ(s->Read(buf, 8, &n), S_FALSE);  // fewer bytes than asked
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, n), "cdef");
  // At the end, a read gives S_FALSE with 0 bytes, not an error.
  EXPECT_EQ(s->Read(buf, 1, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
  // 6 − 7 = −1 lies before the start and is refused; 6 − 1 = 5 is allowed.
  EXPECT_EQ(s->Seek(-7, STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(s->Seek(-1, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 5u);
  // Origin 7 is none of the STREAM_SEEK values.
  EXPECT_EQ(s->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);
  // Writing past the end grows the stream with zeros.
  ASSERT_EQ(s->Seek(10, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(s->Write("z", 1, nullptr), S_OK);
  STATSTG st{};
  ASSERT_EQ(s->Stat(&st, 0), S_OK);
  // Seeking to 10 and writing one byte gives size 11, with bytes 6 to 9 zero.
  EXPECT_EQ(st.cbSize, 11u);
  // Shrinking to 3 leaves "abc"; the next read then stops short at 3 bytes.
  ASSERT_EQ(s->SetSize(3), S_OK);
  ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->Read(buf, 8, &n), S_FALSE);
  EXPECT_EQ(std::string(buf, n), "abc");
  // A write far past the end that no memory can hold fails and changes nothing.
  ASSERT_EQ(s->Seek(std::numeric_limits<std::int64_t>::max(), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->Write("z", 1, &n), STG_E_MEDIUMFULL);
  // The count is set to 0 on failure, and the size is still 3.
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(s->Stat(&st, 0), S_OK);
  EXPECT_EQ(st.cbSize, 3u);
  IStream* other = nullptr;
  // A non-null handle that is not one the stream accepts is refused, with the out pointer nulled.
  EXPECT_EQ(CreateStreamOnHGlobal(buf, TRUE, &other), E_INVALIDARG);
  EXPECT_EQ(other, nullptr);
}

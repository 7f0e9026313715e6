// Type libraries served from a library's own description; registration and loading by GUID.
#include "platform/com/typelib.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/com/comptr.h"
#include "platform/com/unknown_impl.h"
#include "platform/kernel/resources.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace platform::com {
namespace reg = platform::registry;

namespace {

// The resource block: a tagged pointer to the description, so a stray block of another
// kind is never taken for one.
struct TypeLibResource {
  // LoadTypeLib compares this with kTypeLibMagic before it uses description.
  std::uint32_t magic;
  const TypeLibDescription* description;
};
constexpr std::uint32_t kTypeLibMagic = 0x42494C54;  // "TLIB"

std::mutex g_resourcesMutex;
// Keyed by module name; registering a module again replaces and frees its earlier block.
std::map<std::string, std::unique_ptr<TypeLibResource>> g_resources;

// Null text gives an empty string; a null out is skipped, which lets callers ask for only some
// outputs.
void SetBstr(BSTR* out, const char* text) {
  if (out) *out = SysAllocStringUtf8(text ? text : "");
}

// Lowercase hex without leading zeros, used for locale, flag and version key names: 0x409 gives
// "409", 10 gives "a".
std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

// VersionName(1, 10) gives "1.a"; ParseVersion reads the same form back.
std::string VersionName(WORD major, WORD minor) { return Hex(major) + "." + Hex(minor); }

class TypeLibImpl;

// The references of a type to types of the standard OLE library: this bit and the type's
// index there.
constexpr HREFTYPE kStdOleRef = 0x40000000;
// Virtual functions take four bytes of a 32-bit vtable each, as the library is described.
constexpr short kVftSlot = 4;

// The slot offset of the first function of an interface: after its bases' functions.
short BaseVftSize(const TypeLibDescription& lib, const TypeDescription& type);

// All descriptions are built once in the constructor, and the Get* methods hand out pointers into
// this object's own members, so the Release* methods do nothing and the pointers stay valid while
// the object lives.
class TypeInfoImpl final : public UnknownImpl<ITypeInfo, IID_ITypeInfo> {
 public:
  TypeInfoImpl(TypeLibImpl* lib, UINT index);

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_POINTER;
    *attr = &attr_;
    return S_OK;
  }
  void ReleaseTypeAttr(TYPEATTR*) override {}
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
    if (!desc) return E_POINTER;
    *desc = nullptr;
    if (index >= funcs_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = &funcs_[index];
    return S_OK;
  }
  void ReleaseFuncDesc(FUNCDESC*) override {}
  HRESULT GetVarDesc(UINT index, VARDESC** desc) override {
    if (!desc) return E_POINTER;
    *desc = nullptr;
    if (index >= vars_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = &vars_[index];
    return S_OK;
  }
  void ReleaseVarDesc(VARDESC*) override {}

  // Fills the member's name first, then its parameter names until maxNames is reached: a method
  // with two parameters and maxNames 2 gives the name and the first parameter, count 2. The caller
  // frees each BSTR.
  HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override {
    if (!names || !count) return E_POINTER;
    *count = 0;
    const MemberDescription* m = Member(memid);
    if (!m) return TYPE_E_ELEMENTNOTFOUND;
    // The member is looked up before this check, so an unknown id still fails even with no room
    // for names.
    if (maxNames == 0) return S_OK;
    names[(*count)++] = SysAllocStringUtf8(m->name);
    for (const auto& p : m->params) {
      if (*count >= maxNames) break;
      names[(*count)++] = SysAllocStringUtf8(p.name);
    }
    return S_OK;
  }

  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
  HRESULT GetImplTypeFlags(UINT index, int* flags) override {
    if (!flags) return E_POINTER;
    if (index >= type_.implTypes.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = type_.implTypes[index].flags;
    return S_OK;
  }
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;

  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    return com::GetIDsOfNames(type_, names, count, ids);
  }

  HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext,
                           BSTR* helpFile) override;
  HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;

 private:
  ~TypeInfoImpl() override;

  // Linear scan; the first member with that id wins.
  const MemberDescription* Member(MEMBERID memid) const {
    for (const auto& m : type_.members)
      if (m.id == memid) return &m;
    return nullptr;
  }
  // A by-reference type becomes VT_PTR to a TYPEDESC of the base type held in pointees_:
  // VT_BYREF|VT_I4 gives VT_PTR pointing at VT_I4.
  ELEMDESC Elem(VARTYPE vt, WORD paramFlags) {
    ELEMDESC e{};
    e.paramdesc.wParamFlags = paramFlags;
    if (vt & VT_BYREF) {
      // pointees_ is a deque, so push_back never moves earlier elements and the lptdesc pointers
      // handed out before stay valid.
      pointees_.push_back(TYPEDESC{nullptr, VARTYPE(vt & ~VT_BYREF)});
      e.tdesc = TYPEDESC{&pointees_.back(), VT_PTR};
    } else {
      e.tdesc = TYPEDESC{nullptr, vt};
    }
    return e;
  }

  TypeLibImpl* lib_;
  UINT index_;
  // Refers into the library's description; lib_ is AddRef'd in the constructor, which keeps that
  // description reachable.
  const TypeDescription& type_;
  TYPEATTR attr_{};
  std::vector<FUNCDESC> funcs_;
  std::vector<VARDESC> vars_;
  // One parameter vector per function, whose data() a FUNCDESC points at; a deque keeps earlier
  // vectors in place as more are added.
  std::deque<std::vector<ELEMDESC>> params_;
  std::deque<TYPEDESC> pointees_;
};

class TypeLibImpl final : public UnknownImpl<ITypeLib, IID_ITypeLib> {
 public:
  // Library attributes are fixed at construction; syskind is always SYS_WIN32.
  TypeLibImpl(const TypeLibDescription& d, void* module) : desc_(d), module_(module) {
    attr_.guid = d.libid;
    attr_.lcid = d.lcid;
    attr_.syskind = SYS_WIN32;
    attr_.wMajorVerNum = d.majorVersion;
    attr_.wMinorVerNum = d.minorVersion;
    attr_.wLibFlags = d.flags;
  }

  UINT GetTypeInfoCount() override { return UINT(desc_.types.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Each successful call makes a new TypeInfoImpl, so two requests for one index give distinct
    // objects.
    if (index >= desc_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *info = new TypeInfoImpl(this, index);
    return S_OK;
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (!kind) return E_POINTER;
    if (index >= desc_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = desc_.types[index].kind;
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Returns the first type whose GUID matches.
    for (UINT i = 0; i < desc_.types.size(); ++i)
      if (desc_.types[i].guid == guid) return GetTypeInfo(i, info);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** attr) override {
    if (!attr) return E_POINTER;
    *attr = &attr_;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR*) override {}
  HRESULT GetDocumentation(int index, BSTR* name, BSTR* docString, DWORD* helpContext,
                           BSTR* helpFile) override {
    const char *n, *doc;
    // -1 asks for the library itself; other indexes name its types.
    if (index == -1) {
      n = desc_.name;
      doc = desc_.help;
    } else if (index >= 0 && std::size_t(index) < desc_.types.size()) {
      n = desc_.types[std::size_t(index)].name;
      doc = desc_.types[std::size_t(index)].help;
    } else {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    SetBstr(name, n);
    SetBstr(docString, doc);
    // No help contexts are described, so this is always 0.
    if (helpContext) *helpContext = 0;
    SetBstr(helpFile, desc_.helpFile);
    return S_OK;
  }

  const TypeLibDescription& desc() const { return desc_; }

 private:
  ~TypeLibImpl() override {
    // module_ is set only by LoadTypeLib; libraries from CreateTypeLib have none to close.
    if (module_) dlclose(module_);
  }

  // Not owned: the description must outlive this object, which for CreateTypeLib is the caller's
  // duty.
  const TypeLibDescription& desc_;
  void* module_;  // keeps the file holding the description loaded
  TLIBATTR attr_{};
};

TypeInfoImpl::TypeInfoImpl(TypeLibImpl* lib, UINT index)
    : lib_(lib), index_(index), type_(lib->desc().types[index]) {
  // Keeps the library, and so type_, alive for this object's lifetime; released in the destructor.
  lib_->AddRef();
  const TypeLibDescription& d = lib->desc();
  const bool vtable = type_.kind == TKIND_INTERFACE;
  // Interface functions are numbered from the end of their bases' tables; dispatch types and other
  // kinds get no slots.
  short slot = vtable ? BaseVftSize(d, type_) : 0;
  attr_.guid = type_.guid;
  attr_.lcid = d.lcid;
  attr_.memidConstructor = MEMBERID_NIL;
  attr_.memidDestructor = MEMBERID_NIL;
  attr_.typekind = type_.kind;
  attr_.wTypeFlags = type_.flags;
  attr_.wMajorVerNum = d.majorVersion;
  attr_.wMinorVerNum = d.minorVersion;
  attr_.cImplTypes = WORD(type_.implTypes.size());
  attr_.cbAlignment = 4;
  for (const auto& m : type_.members) {
    // Properties become VAR_DISPATCH variables; every other member becomes a function.
    if (m.kind == MemberDescription::Property) {
      VARDESC v{};
      v.memid = m.id;
      v.elemdescVar = Elem(m.vt, 0);
      v.varkind = VAR_DISPATCH;
      vars_.push_back(v);
      continue;
    }
    auto& params = params_.emplace_back();
    // By-reference parameters are marked in and out, others in only.
    for (const auto& p : m.params)
      params.push_back(Elem(p.vt, (p.vt & VT_BYREF) ? WORD(PARAMFLAG_FIN | PARAMFLAG_FOUT)
                                                      : PARAMFLAG_FIN));
    FUNCDESC f{};
    f.memid = m.id;
    // params is complete before data() is taken, so the pointer is final; null when there are no
    // parameters.
    f.lprgelemdescParam = params.empty() ? nullptr : params.data();
    f.funckind = vtable ? FUNC_PUREVIRTUAL : FUNC_DISPATCH;
    // Each function takes the next four-byte slot after the bases': with IUnknown's three members
    // as base, slot is 12 and the first two functions get 12 and 16.
    if (vtable) f.oVft = short(slot + kVftSlot * short(funcs_.size()));
    f.invkind = INVOKE_FUNC;
    f.callconv = CC_STDCALL;
    f.cParams = short(params.size());
    f.elemdescFunc = Elem(m.vt, 0);
    funcs_.push_back(f);
  }
  attr_.cFuncs = WORD(funcs_.size());
  // For a dispatch type the table size is its base's: on IDispatch, BaseVftSize counts IDispatch's
  // four and IUnknown's three members, 28. An interface on IDispatch with two methods gets 28 + 8
  // = 36. Other kinds keep 0.
  attr_.cVars = WORD(vars_.size());
  // A dispatch interface is called through IDispatch's table; an interface extends its base's.
  if (type_.kind == TKIND_DISPATCH || vtable)
    attr_.cbSizeVft = WORD(type_.kind == TKIND_DISPATCH ? BaseVftSize(d, type_)
                                                         : slot + kVftSlot * short(funcs_.size()));
}

TypeInfoImpl::~TypeInfoImpl() { lib_->Release(); }

// The reference of the type of that IID: of the library itself, else of the standard OLE
// library; false when neither has it.
bool FindRef(const TypeLibDescription& lib, REFIID iid, HREFTYPE* ref) {
  // The library's own types are searched first, so a local type with a stdole GUID shadows it;
  // stdole indexes are marked with kStdOleRef.
  for (std::size_t i = 0; i < lib.types.size(); ++i) {
    if (lib.types[i].guid == iid) {
      *ref = HREFTYPE(i);
      return true;
    }
  }
  const auto& ole = StdOleTypeLib().types;
  for (std::size_t i = 0; i < ole.size(); ++i) {
    if (ole[i].guid == iid) {
      *ref = kStdOleRef | HREFTYPE(i);
      return true;
    }
  }
  return false;
}

// Follows only the first implemented type at each step and adds four bytes per member of each base
// reached.
short BaseVftSize(const TypeLibDescription& lib, const TypeDescription& type) {
  short size = 0;
  const TypeLibDescription* in = &lib;
  const TypeDescription* t = &type;
  // Chains of bases are short; a description that loops stops at a depth no interface has.
  for (int depth = 0; depth < 16 && !t->implTypes.empty(); ++depth) {
    HREFTYPE ref = 0;
    if (!FindRef(*in, t->implTypes[0].iid, &ref)) break;
    // Once the chain reaches stdole it stays there; FindRef then finds stdole types without the
    // bit, so the index is read from stdole.
    if (ref & kStdOleRef) in = &StdOleTypeLib();
    const HREFTYPE index = ref & ~kStdOleRef;
    // An index outside the current library ends the walk with what was summed so far.
    if (index >= in->types.size()) break;
    t = &in->types[index];
    size = short(size + kVftSlot * short(t->members.size()));
  }
  return size;
}

HRESULT TypeInfoImpl::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
  if (!ref) return E_POINTER;
  if (index >= type_.implTypes.size()) return TYPE_E_ELEMENTNOTFOUND;
  // A base whose type cannot be found gives TYPE_E_ELEMENTNOTFOUND even though the index is in
  // range.
  return FindRef(lib_->desc(), type_.implTypes[index].iid, ref) ? S_OK : TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfoImpl::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  // References without the stdole bit are indexes into this library; GetTypeInfo checks their
  // range and a null info.
  if (!(ref & kStdOleRef)) return lib_->GetTypeInfo(ref, info);
  if (!info) return E_POINTER;
  *info = nullptr;
  ComPtr<ITypeLib> ole;
  // A new stdole library object per call; the returned type info AddRefs it, so it outlives ole's
  // release here.
  HRESULT hr = CreateTypeLib(StdOleTypeLib(), ole.put());
  return SUCCEEDED(hr) ? ole->GetTypeInfo(ref & ~kStdOleRef, info) : hr;
}

HRESULT TypeInfoImpl::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString,
                                       DWORD* helpContext, BSTR* helpFile) {
  const char *n, *doc;
  // MEMBERID_NIL asks for the type itself rather than one member.
  if (memid == MEMBERID_NIL) {
    n = type_.name;
    doc = type_.help;
  } else if (const MemberDescription* m = Member(memid)) {
    n = m->name;
    doc = m->help;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  SetBstr(name, n);
  SetBstr(docString, doc);
  if (helpContext) *helpContext = 0;
  SetBstr(helpFile, lib_->desc().helpFile);
  return S_OK;
}

HRESULT TypeInfoImpl::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  // Either output may be null; the library is AddRef'd only when handed out.
  if (lib) {
    *lib = lib_;
    lib_->AddRef();
  }
  if (index) *index = index_;
  return S_OK;
}

std::string LibKey(REFGUID libid) { return "TypeLib\\" + FormatGuid(libid); }

// Accepts exactly hex major, '.', hex minor with nothing after, each at most 0xFFFF: "2.a" gives 2
// and 10, while "2" and "2.0 " are rejected.
bool ParseVersion(const std::string& text, unsigned* major, unsigned* minor) {
  char* end = nullptr;
  unsigned long a = std::strtoul(text.c_str(), &end, 16);
  if (end == text.c_str() || *end != '.') return false;
  const char* rest = end + 1;
  unsigned long b = std::strtoul(rest, &end, 16);
  if (end == rest || *end || a > 0xFFFF || b > 0xFFFF) return false;
  *major = unsigned(a);
  *minor = unsigned(b);
  return true;
}

std::vector<std::string> SubkeysOf(reg::HKEY root, const std::string& path) {
  std::vector<std::string> names;
  reg::HKEY key{};
  // A key that cannot be opened gives an empty list, as does one with no subkeys.
  if (reg::RegOpenKeyExA(root, path.c_str(), 0, reg::KEY_READ, &key) != reg::ERROR_SUCCESS)
    return names;
  std::string name;
  // Enumeration stops at the first index for which RegEnumKeyA fails.
  for (reg::DWORD i = 0; reg::RegEnumKeyA(key, i, &name) == reg::ERROR_SUCCESS; ++i)
    names.push_back(name);
  reg::RegCloseKey(key);
  return names;
}

}  // namespace

void RegisterTypeLibResource(const std::string& module, const TypeLibDescription& description) {
  std::lock_guard lock(g_resourcesMutex);
  // Only a pointer to description is stored, so the description must outlive any library loaded
  // from this module.
  auto& slot = g_resources[module];
  slot = std::make_unique<TypeLibResource>(TypeLibResource{kTypeLibMagic, &description});
  // The resource bytes are the TypeLibResource itself; LoadTypeLib copies them back and checks the
  // magic.
  kernel::RegisterResource(module, "TYPELIB", "1", slot.get(), sizeof(TypeLibResource));
}

HRESULT GetIDsOfNames(const TypeDescription& type, LPOLESTR* names, UINT count, DISPID* ids) {
  // With count zero, null arrays are accepted and nothing is written.
  if (count && (!names || !ids)) return E_POINTER;
  if (count == 0) return S_OK;
  // Every id starts as DISPID_UNKNOWN so any name left unmatched reads as unknown.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (!names[0]) return DISP_E_UNKNOWNNAME;
  std::string first = Utf8FromOle(names[0]);
  const MemberDescription* found = nullptr;
  // The loop does not stop at a match, so with duplicate names the last member wins.
  for (const auto& m : type.members)
    if (paths::SameAsciiName(m.name, first)) found = &m;
  if (!found) return DISP_E_UNKNOWNNAME;
  ids[0] = found->id;
  HRESULT hr = S_OK;
  // Later names are parameter names of the found member; each id is the parameter's zero-based
  // position, so the second parameter gets 1.
  for (UINT i = 1; i < count; ++i) {
    std::string name = Utf8FromOle(names[i]);
    for (std::size_t p = 0; p < found->params.size(); ++p)
      if (paths::SameAsciiName(found->params[p].name, name)) ids[i] = DISPID(p);
    // A missing parameter name makes the result DISP_E_UNKNOWNNAME, but the remaining names are
    // still resolved.
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

const TypeLibDescription& StdOleTypeLib() {
  using M = MemberDescription;
  constexpr VARTYPE kOut = VT_BYREF;  // a pointer to what the caller receives
  constexpr VARTYPE VT_UI2 = 18, VT_UI4 = 19, VT_UINT = 23, VT_VOIDPTR = VT_BYREF | VT_VOID;
  // Built on first call and shared; IDispatch names IUnknown as its base, which BaseVftSize
  // follows to count IUnknown's three slots under IDispatch's four.
  static const TypeLibDescription lib{
      LIBID_StdOle,
      "stdole",
      "OLE Automation",
      "",
      0,
      2,
      0,
      0,
      {
          TypeDescription{
              IID_IUnknown,
              TKIND_INTERFACE,
              TYPEFLAG_FHIDDEN,
              "IUnknown",
              "",
              {
                  M{0x60000000, "QueryInterface", M::Method, VT_HRESULT,
                    {{"riid", VT_VOIDPTR}, {"ppvObj", VARTYPE(kOut | VT_VOIDPTR)}}},
                  M{0x60000001, "AddRef", M::Method, VT_UI4},
                  M{0x60000002, "Release", M::Method, VT_UI4},
              },
          },
          TypeDescription{
              IID_IDispatch,
              TKIND_INTERFACE,
              TYPEFLAG_FHIDDEN,
              "IDispatch",
              "",
              {
                  M{0x60010000, "GetTypeInfoCount", M::Method, VT_HRESULT,
                    {{"pctinfo", VARTYPE(kOut | VT_UINT)}}},
                  M{0x60010001, "GetTypeInfo", M::Method, VT_HRESULT,
                    {{"itinfo", VT_UINT},
                     {"lcid", VT_UI4},
                     {"pptinfo", VARTYPE(kOut | VT_VOIDPTR)}}},
                  M{0x60010002, "GetIDsOfNames", M::Method, VT_HRESULT,
                    {{"riid", VT_VOIDPTR},
                     {"rgszNames", VARTYPE(kOut | VT_VOIDPTR)},
                     {"cNames", VT_UINT},
                     {"lcid", VT_UI4},
                     {"rgdispid", VARTYPE(kOut | VT_I4)}}},
                  M{0x60010003, "Invoke", M::Method, VT_HRESULT,
                    {{"dispidMember", VT_I4},
                     {"riid", VT_VOIDPTR},
                     {"lcid", VT_UI4},
                     {"wFlags", VT_UI2},
                     {"pdispparams", VT_VOIDPTR},
                     {"pvarResult", VARTYPE(kOut | VT_VARIANT)},
                     {"pexcepinfo", VT_VOIDPTR},
                     {"puArgErr", VARTYPE(kOut | VT_UINT)}}},
              },
              {{IID_IUnknown, 0}},
          },
      },
  };
  return lib;
}

HRESULT CreateTypeLib(const TypeLibDescription& description, ITypeLib** lib) {
  // No module is kept, so description must outlive the returned library; it is not checked.
  if (!lib) return E_POINTER;
  *lib = new TypeLibImpl(description, nullptr);
  return S_OK;
}

HRESULT LoadTypeLib(const std::string& path, ITypeLib** lib) {
  if (!lib) return E_POINTER;
  *lib = nullptr;
  std::string native = paths::ToNative(path);
  // The canonical path is the module name the resource is looked up under; an empty or
  // unresolvable path fails here.
  char* real = native.empty() ? nullptr : realpath(native.c_str(), nullptr);
  if (!real) return TYPE_E_CANTLOADLIBRARY;
  std::string module = real;
  free(real);
  // The module is opened before the lookup and, on success, its handle passes to the TypeLibImpl.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return TYPE_E_CANTLOADLIBRARY;
  auto block = kernel::FindResource(module, "TYPELIB", "1");
  TypeLibResource res{};
  // A block of any other size leaves res zeroed, which the magic check below rejects.
  if (block.size() == sizeof res) std::memcpy(&res, block.data(), sizeof res);
  if (res.magic != kTypeLibMagic || !res.description) {
    dlclose(handle);
    return TYPE_E_CANTLOADLIBRARY;
  }
  *lib = new TypeLibImpl(*res.description, handle);
  return S_OK;
}

HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid,
                              std::string* path) {
  if (!path) return E_POINTER;
  std::string libKey = LibKey(libid);
  std::string best;
  unsigned bestMinor = 0;
  for (const std::string& name : SubkeysOf(reg::HKEY_CLASSES_ROOT, libKey)) {
    unsigned ma, mi;
    // Only versions with the requested major and a minor at least the requested one qualify.
    if (!ParseVersion(name, &ma, &mi) || ma != major || mi < minor) continue;
    // The highest minor wins: with 1.0, 1.2 and 2.0 registered, a request for 1.1 picks 1.2.
    if (best.empty() || mi > bestMinor) {
      best = name;
      bestMinor = mi;
    }
  }
  if (best.empty()) return TYPE_E_LIBNOTREGISTERED;
  // The user's and the system's default locale are US English here.
  if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT) lcid = 0x409;
  // Tries the exact locale, then its primary language, then neutral: 0x409 tries keys "409", "9"
  // and "0".
  for (LCID lc : {lcid, LCID(lcid & 0x3FF), LCID(0)}) {
    auto text = reg::GetStringValue(reg::HKEY_CLASSES_ROOT,
                                    libKey + "\\" + best + "\\" + Hex(lc) + "\\win32", "");
    if (text && !text->empty()) {
      *path = *text;
      return S_OK;
    }
  }
  return TYPE_E_LIBNOTREGISTERED;
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
  if (!lib) return E_POINTER;
  *lib = nullptr;
  // stdole 2.0 is served from the built-in description without any registry lookup; other versions
  // go through the registry.
  if (libid == LIBID_StdOle && major == 2 && minor == 0) return CreateTypeLib(StdOleTypeLib(), lib);
  std::string path;
  HRESULT hr = QueryPathOfRegTypeLib(libid, major, minor, lcid, &path);
  if (FAILED(hr)) return hr;
  return LoadTypeLib(path, lib);
}

HRESULT RegisterTypeLib(ITypeLib* lib, const std::string& path, const std::string& helpDir) {
  if (!lib) return E_POINTER;
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  // Copied so the attributes stay usable after ReleaseTLibAttr.
  const TLIBATTR a = *attr;
  lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr;
  lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
  // The registered title is the doc string when it is non-empty, else the library name.
  std::string title = Utf8FromBstr(SysStringLen(doc) ? doc : name);
  SysFreeString(name);
  SysFreeString(doc);

  std::string version = VersionName(a.wMajorVerNum, a.wMinorVerNum);
  std::string verKey = LibKey(a.guid) + "\\" + version;
  std::string folder = helpDir;
  // Without a help folder, the folder of path is used, up to its last '/' or '\'; a path with
  // neither gives an empty folder.
  if (folder.empty()) {
    std::size_t slash = path.find_last_of("/\\");
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  auto set = [](const std::string& key, const char* value, const std::string& text) {
    return reg::SetStringValue(reg::HKEY_CLASSES_ROOT, key, value, text) == reg::ERROR_SUCCESS;
  };
  // Writes under TypeLib\{libid}\<major.minor> the title, the win32 path under the hex locale, the
  // hex flags and the help folder; && stops at the first failed write.
  bool ok = set(verKey, "", title) && set(verKey + "\\" + Hex(a.lcid) + "\\win32", "", path) &&
            set(verKey + "\\FLAGS", "", Hex(a.wLibFlags)) && set(verKey + "\\HELPDIR", "", folder);

  // The loop ends at the first failed write; only dispatch and interface types get Interface keys,
  // and other kinds are skipped.
  for (UINT i = 0; ok && i < lib->GetTypeInfoCount(); ++i) {
    TYPEKIND kind;
    if (FAILED(lib->GetTypeInfoType(i, &kind)) ||
        (kind != TKIND_DISPATCH && kind != TKIND_INTERFACE))
      continue;
    ComPtr<ITypeInfo> info;
    if (FAILED(lib->GetTypeInfo(i, info.put()))) continue;
    TYPEATTR* ta = nullptr;
    info->GetTypeAttr(&ta);
    std::string key = "Interface\\" + FormatGuid(ta->guid);
    info->ReleaseTypeAttr(ta);
    BSTR typeName = nullptr;
    lib->GetDocumentation(int(i), &typeName, nullptr, nullptr, nullptr);
    // Every interface is registered with CLSID_PSDispatch as its proxy-stub class.
    std::string proxy = FormatGuid(CLSID_PSDispatch);
    ok = set(key, "", Utf8FromBstr(typeName)) && set(key + "\\ProxyStubClsid", "", proxy) &&
         set(key + "\\ProxyStubClsid32", "", proxy) &&
         set(key + "\\TypeLib", "", FormatGuid(a.guid)) &&
         set(key + "\\TypeLib", "Version", version);
    SysFreeString(typeName);
  }
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

// The locale and system kind are ignored: every interface tied to this library version is removed,
// then the version key.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
  std::string version = VersionName(major, minor);
  std::string libKey = LibKey(libid);
  std::string libText = FormatGuid(libid);
  auto removeTree = [](const std::string& key) {
    if (!reg::KeyExists(reg::HKEY_CLASSES_ROOT, key)) return true;  // nothing to change
    LONG rc = reg::RegDeleteTreeA(reg::HKEY_CLASSES_ROOT, key.c_str());
    return rc == reg::ERROR_SUCCESS || rc == reg::ERROR_FILE_NOT_FOUND;
  };
  bool ok = true;
  for (const std::string& iid : SubkeysOf(reg::HKEY_CLASSES_ROOT, "Interface")) {
    std::string key = "Interface\\" + iid;
    auto owner = reg::GetStringValue(reg::HKEY_CLASSES_ROOT, key + "\\TypeLib", "");
    auto ver = reg::GetStringValue(reg::HKEY_CLASSES_ROOT, key + "\\TypeLib", "Version");
    // The owning libid is compared with SameAsciiName, but the version text must match exactly.
    if (!owner || !ver || !paths::SameAsciiName(*owner, libText) || *ver != version) continue;
    ok = removeTree(key) && ok;
  }
  ok = removeTree(libKey + "\\" + version) && ok;
  // The library key goes only when no version subkeys remain; a missing key also gives an empty
  // list, and removeTree then does nothing.
  if (SubkeysOf(reg::HKEY_CLASSES_ROOT, libKey).empty()) ok = removeTree(libKey) && ok;
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

}  // namespace platform::com

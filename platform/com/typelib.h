// Type libraries: a server describes its types once, in its own source (TypeLibDescription);
// the runtime serves that description as ITypeLib / ITypeInfo, registers it under
// HKEY_CLASSES_ROOT\TypeLib with the keys of its interfaces, and loads it by GUID, version
// and locale.
//
// A library's description is its resource TYPELIB 1 (RegisterTypeLibResource); loading a
// type library from a file loads that file and serves its description, keeping the file
// loaded while the type library lives.
//
// Registry layout written by RegisterTypeLib:
//   TypeLib\{libid}\M.m                   (default) help string of the library
//   TypeLib\{libid}\M.m\<lcid hex>\win32  (default) path of the file
//   TypeLib\{libid}\M.m\FLAGS             (default) library flags, hexadecimal
//   TypeLib\{libid}\M.m\HELPDIR           (default) help folder
//   Interface\{iid}                       (default) interface name; ProxyStubClsid(32);
//                                         TypeLib (default) {libid}, Version "M.m"
#pragma once

#include <string>
#include <vector>

#include "platform/com/oleauto.h"

namespace platform::com {

// ---- The description a library writes ----
enum TYPEKIND : int {
  TKIND_ENUM = 0,
  TKIND_RECORD,
  TKIND_MODULE,
  TKIND_INTERFACE,
  TKIND_DISPATCH,
  TKIND_COCLASS,
  TKIND_ALIAS,
  TKIND_UNION,
};

inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FLICENSED = 0x4;
inline constexpr WORD TYPEFLAG_FPREDECLID = 0x8;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FCONTROL = 0x20;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FRESTRICTED = 0x200;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

inline constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
inline constexpr WORD LIBFLAG_FCONTROL = 0x2;
inline constexpr WORD LIBFLAG_FHIDDEN = 0x4;

inline constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;

// Types of members beyond the variant types.
inline constexpr VARTYPE VT_VOID = 24;
inline constexpr VARTYPE VT_HRESULT = 25;
inline constexpr VARTYPE VT_PTR = 26;

struct ParamDescription {
  const char* name;
  VARTYPE vt;  // VT_BYREF | t for a pointer to t
};

// A property (a dispatch variable) or a method of a dispatch interface.
struct MemberDescription {
  enum Kind { Property, Method };
  DISPID id;
  const char* name;
  Kind kind;
  VARTYPE vt;  // the property's type, or the method's result (VT_VOID for none)
  std::vector<ParamDescription> params = {};
  const char* help = "";
};

// A coclass's interfaces, or an interface's base (a dispatch interface's is IID_IDispatch).
// The iid is a type of the same library or one of the standard OLE library's.
struct ImplTypeDescription {
  IID iid;
  int flags;  // IMPLTYPEFLAG_*
};

struct TypeDescription {
  GUID guid;
  TYPEKIND kind;
  WORD flags;  // TYPEFLAG_*
  const char* name;
  const char* help;
  std::vector<MemberDescription> members = {};
  std::vector<ImplTypeDescription> implTypes = {};
};

struct TypeLibDescription {
  GUID libid;
  const char* name;
  const char* help;
  const char* helpFile;
  LCID lcid;
  WORD majorVersion;
  WORD minorVersion;
  WORD flags;  // LIBFLAG_*
  std::vector<TypeDescription> types;
};

// Makes the description the resource TYPELIB 1 of the module (a library's file path, see
// platform/kernel/resources.h). The description must live until the module unregisters its
// resources.
void RegisterTypeLibResource(const std::string& module, const TypeLibDescription& description);

// The id of the member names[0] and the positions of its parameters names[1..], matched without
// regard to ASCII case; DISP_E_UNKNOWNNAME (and DISPID_UNKNOWN in its place) for a name not found.
HRESULT GetIDsOfNames(const TypeDescription& type, LPOLESTR* names, UINT count, DISPID* ids);

// ---- What a client reads ----
using MEMBERID = DISPID;
using HREFTYPE = DWORD;
inline constexpr MEMBERID MEMBERID_NIL = -1;

enum FUNCKIND : int { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND : int {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};
enum VARKIND : int { VAR_PERINSTANCE, VAR_STATIC, VAR_CONST, VAR_DISPATCH };
enum CALLCONV : int { CC_CDECL = 1, CC_STDCALL = 4 };
enum SYSKIND : int { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };

inline constexpr WORD PARAMFLAG_FIN = 0x1;
inline constexpr WORD PARAMFLAG_FOUT = 0x2;

// A type: vt, or VT_PTR with the pointed-to type in *lptdesc.
struct TYPEDESC {
  const TYPEDESC* lptdesc;
  VARTYPE vt;
};
struct PARAMDESC {
  void* pparamdescex;
  WORD wParamFlags;
};
struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};

struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  short cParams;
  short cParamsOpt;
  short oVft;
  short cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};

struct VARDESC {
  MEMBERID memid;
  LPOLESTR lpstrSchema;
  ULONG oInst;
  ELEMDESC elemdescVar;
  WORD wVarFlags;
  VARKIND varkind;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

inline constexpr IID IID_ITypeInfo = MakeGuid("{00020401-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeLib = MakeGuid("{00020402-0000-0000-C000-000000000046}");
// The proxy class of dispatch interfaces, named in their Interface keys.
inline constexpr CLSID CLSID_PSDispatch = MakeGuid("{00020420-0000-0000-C000-000000000046}");

struct ITypeLib;

// The attribute and description structures handed out stay valid while the type
// information lives; their Release calls are there for the usual pairing.
struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  // Methods by index (0 .. cFuncs-1) and dispatch variables by index (0 .. cVars-1).
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;
  // The member's name, then its parameters' names.
  virtual HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, int* flags) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  // Member name first, then parameter names (their indexes); compared without regard to case.
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  // MEMBERID_NIL documents the type itself. Any out pointer may be null.
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString,
                                   DWORD* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;

 protected:
  ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
  // Index -1 documents the library itself. Any out pointer may be null.
  virtual HRESULT GetDocumentation(int index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                   BSTR* helpFile) = 0;

 protected:
  ~ITypeLib() = default;
};

inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeHresult(0x8002801D);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHresult(0x80029C4A);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHresult(0x8002801C);

// The standard OLE library (stdole 2.0, "OLE Automation") that every library imports: IUnknown
// and IDispatch with their members. Served built in, also by LoadRegTypeLib.
inline constexpr GUID LIBID_StdOle = MakeGuid("{00020430-0000-0000-C000-000000000046}");
const TypeLibDescription& StdOleTypeLib();

// Serves a description directly (the caller keeps it alive longer than the type library).
HRESULT CreateTypeLib(const TypeLibDescription& description, ITypeLib** lib);
// Loads the file (a native or drive path) and serves its resource TYPELIB 1.
// TYPE_E_CANTLOADLIBRARY when the file cannot be loaded or holds no type library.
HRESULT LoadTypeLib(const std::string& path, ITypeLib** lib);
// The registered file of the library: the highest registered minor version at least
// `minor` of version `major`, in locale lcid, else its primary language, else neutral (0).
// TYPE_E_LIBNOTREGISTERED when none is registered.
HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid,
                              std::string* path);
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);
// Writes the keys of the library and of its interfaces. helpDir "" writes none.
// TYPE_E_REGISTRYACCESS when the registry cannot be written.
HRESULT RegisterTypeLib(ITypeLib* lib, const std::string& path, const std::string& helpDir);
// Removes the library's version (the library's key too when no other version is left) and
// the Interface keys that name this library and version. S_OK also when nothing was there.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

}  // namespace platform::com

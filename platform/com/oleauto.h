// Automation: length-prefixed UTF-16 strings (BSTR), variants, and late binding through
// IDispatch.
//
// A BSTR points at its first character; the four bytes before it hold its length in bytes and
// a zero character follows it. Null is a valid, empty BSTR. Every BSTR crossing an interface is
// allocated and freed by this library, so a host and a server share one allocator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace platform::com {

using BSTR = OLECHAR*;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// ---- Automation strings ----
BSTR SysAllocString(const OLECHAR* text);                 // zero-terminated; null gives null
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: zero-filled
BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
void SysFreeString(BSTR s);
UINT SysStringLen(BSTR s);      // characters
UINT SysStringByteLen(BSTR s);  // bytes
// Replaces *s with a copy of text; false (and *s unchanged) when out of memory.
bool SysReAllocString(BSTR* s, const OLECHAR* text);

// UTF-8 <-> UTF-16 (BSTR). Any bytes come back unchanged: each byte that starts no well-formed
// UTF-8 sequence becomes a lone surrogate U+DC80-U+DCFF, which turns back into that byte.
// Other lone surrogates become U+FFFD.
BSTR SysAllocStringUtf8(std::string_view utf8);
std::string Utf8FromBstr(BSTR s);
std::string Utf8FromOle(const OLECHAR* s);  // zero-terminated; null gives ""
std::u16string Utf16FromUtf8(std::string_view utf8);
std::string Utf8FromUtf16(std::u16string_view utf16);
// Decodes the well-formed UTF-8 sequence at s[*pos] and moves *pos past it; false (and *pos
// unchanged) at the end or on a malformed sequence.
bool NextUtf8(std::string_view s, std::size_t* pos, char32_t* c);
// Appends one code point (at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// ---- Variants ----
enum VarEnum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct IDispatch;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    std::uint8_t bVal;
    std::int16_t iVal;
    std::int32_t lVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    std::uint8_t* pbVal;
    std::int16_t* piVal;
    std::int32_t* plVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    VARIANT* pvarVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what the variant owns (BSTR, interface) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Deep copy: a new BSTR, an AddRef'd interface. dest is cleared first.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts src (by reference or by value) to the plain type vt into dest (which may be src).
// Numbers convert with range checks (DISP_E_OVERFLOW), Booleans are -1/0, strings parse as
// numbers or "True"/"False" (DISP_E_TYPEMISMATCH otherwise) and numbers print as strings.
// flags: VARIANT_ALPHABOOL turns Booleans into "True"/"False" rather than "-1"/"0".
inline constexpr WORD VARIANT_ALPHABOOL = 0x2;
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD flags, VARTYPE vt);

// Builders for by-value variants (the string one allocates a BSTR the variant owns).
VARIANT MakeVariantI2(std::int16_t v);
VARIANT MakeVariantI4(std::int32_t v);
VARIANT MakeVariantR8(double v);
VARIANT MakeVariantBool(bool v);
VARIANT MakeVariantString(std::string_view utf8);

// A variant that clears itself.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  explicit Variant(const VARIANT& owned) : v_(owned) {}  // takes ownership
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  VARIANT* operator->() { return &v_; }
  const VARIANT* operator->() const { return &v_; }

 private:
  VARIANT v_;
};

// ---- Late binding ----
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;

// Arguments of an Invoke, in reverse order (the last argument first); a property put passes
// its value as one named argument DISPID_PROPERTYPUT.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// Type descriptions; defined with the type library support.
struct ITypeInfo;

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                DISPID* dispids) = 0;
  virtual HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) = 0;

 protected:
  ~IDispatch() = default;
};

// Client-side calls by DISPID. Results are written only on success.
HRESULT DispGetProperty(IDispatch* disp, DISPID dispid, VARIANT* result);
HRESULT DispPutProperty(IDispatch* disp, DISPID dispid, const VARIANT& value);
// args in their natural order (first argument first); result may be null.
HRESULT DispCallMethod(IDispatch* disp, DISPID dispid, const VARIANT* args, UINT argCount,
                       VARIANT* result);
// One name's DISPID through GetIDsOfNames.
HRESULT DispGetIdOfName(IDispatch* disp, std::string_view name, DISPID* dispid);

}  // namespace platform::com

// Automation strings and variants.
#include "platform/com/oleauto.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <vector>

namespace platform::com {

// ---- Automation strings ----

namespace {
// SysAllocStringLen rejects lengths above half of this, so length * 2 cannot wrap in UINT.
constexpr UINT kMaxBstrBytes = 0x7FFFFFF0u;

// Allocates the prefix, byteLength bytes and a zero character; the bytes are left to fill.
BSTR AllocBytes(UINT byteLength) {
  // Block layout: a 4-byte length prefix, then byteLength bytes, then two zero bytes. The returned
  // pointer skips the prefix.
  if (byteLength > kMaxBstrBytes) return nullptr;
  auto* block = static_cast<char*>(std::malloc(std::size_t(byteLength) + 4 + 2));
  if (!block) return nullptr;
  std::uint32_t len = byteLength;
  std::memcpy(block, &len, 4);
  block[4 + byteLength] = 0;
  block[4 + byteLength + 1] = 0;
  return reinterpret_cast<BSTR>(block + 4);
}

// Steps back to the address malloc returned; valid only for strings made by AllocBytes.
char* BlockOf(BSTR s) { return reinterpret_cast<char*>(s) - 4; }
}  // namespace

// Null text gives a zero-filled string of length characters instead of failing, and length 0 gives
// an empty, non-null string.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxBstrBytes / 2) return nullptr;
  BSTR s = AllocBytes(length * 2);
  if (!s) return nullptr;
  if (text)
    std::memcpy(s, text, std::size_t(length) * 2);
  else
    std::memset(s, 0, std::size_t(length) * 2);
  return s;
}

// Counts up to the first zero character, so text after an embedded zero is dropped. Null text
// gives null, unlike SysAllocStringLen.
BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, UINT(std::char_traits<OLECHAR>::length(text)));
}

// VariantCopy uses this form to duplicate the exact stored byte count, an odd one included.
BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) {
  BSTR s = AllocBytes(byteLength);
  if (!s) return nullptr;
  if (bytes)
    std::memcpy(s, bytes, byteLength);
  else
    std::memset(s, 0, byteLength);
  return s;
}

void SysFreeString(BSTR s) {
  if (s) std::free(BlockOf(s));
}

// Reads the prefix rather than scanning, so embedded zeros count. Null gives 0.
UINT SysStringByteLen(BSTR s) {
  if (!s) return 0;
  std::uint32_t len;
  std::memcpy(&len, BlockOf(s), 4);
  return len;
}

// An odd byte length rounds down, e.g. 5 bytes give 2 characters.
UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / 2; }

// Allocates before freeing, so on failure *s is untouched and false is returned. Null text frees
// *s and leaves it null.
bool SysReAllocString(BSTR* s, const OLECHAR* text) {
  if (!s) return false;
  BSTR n = text ? SysAllocString(text) : nullptr;
  if (text && !n) return false;
  SysFreeString(*s);
  *s = n;
  return true;
}

// Decodes one code point at *pos and advances only on success. Lead bytes 0x80–0xC1 and above 0xF4
// fail at once. Example: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9, and *pos moves by 2.
bool NextUtf8(std::string_view s, std::size_t* pos, char32_t* out) {
  std::size_t i = *pos;
  if (i >= s.size()) return false;
  unsigned char b = static_cast<unsigned char>(s[i]);
  char32_t c;
  int len;
  if (b < 0x80) {
    c = b;
    len = 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    c = b & 0x1F;
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    c = b & 0x0F;
    len = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    c = b & 0x07;
    len = 4;
  } else {
    return false;
  }
  // A sequence cut off by the end of the input fails.
  if (i + len > s.size()) return false;
  for (int k = 1; k < len; ++k) {
    unsigned char cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return false;
    c = (c << 6) | (cb & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF))
    return false;
  *out = c;
  *pos = i + len;
  return true;
}

// Each input byte yields at most one UTF-16 unit, except four-byte sequences, which yield two, so
// reserving in.size() is enough.
std::u16string Utf16FromUtf8(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t c;
    // Only the first byte is consumed, and decoding resumes at the next one; E2 41 gives U+DCE2
    // then 'A'. Bytes below 0x80 always decode, so these units lie in DC80–DCFF, the range
    // Utf8FromUtf16 turns back into raw bytes.
    if (!NextUtf8(in, &i, &c)) {
      // A byte that starts no well-formed sequence stands as a lone low surrogate.
      out += char16_t(0xDC00 | static_cast<unsigned char>(in[i]));
      ++i;
      continue;
    }
    // U+1F600: c becomes 0xF600, the high unit is 0xD800 + 0x3D = D83D, and the low unit is 0xDC00
    // + 0x200 = DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// The branch is chosen by magnitude alone; the callers here pass decoded code points or U+FFFD.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Pairs are tried first, so D800 DC80 becomes U+10080 and not a raw byte. Then an unpaired
// DC80–DCFF unit gives back its byte, and any other unpaired surrogate becomes U+FFFD. D83D DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
std::string Utf8FromUtf16(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += char(c & 0xFF);  // a byte that was not UTF-8, given back
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

BSTR SysAllocStringUtf8(std::string_view utf8) {
  std::u16string w = Utf16FromUtf8(utf8);
  // The limit is checked on the UTF-16 length, which sets the BSTR size. Too long gives null, as
  // out of memory does.
  if (w.size() > kMaxBstrBytes / 2) return nullptr;
  return SysAllocStringLen(w.data(), UINT(w.size()));
}

std::string Utf8FromBstr(BSTR s) {
  // The length comes from the prefix, so embedded zeros survive; null gives "".
  return s ? Utf8FromUtf16(std::u16string_view(s, SysStringLen(s))) : std::string();
}

std::string Utf8FromOle(const OLECHAR* s) {
  // Stops at the first zero character; null gives "".
  return s ? Utf8FromUtf16(std::u16string_view(s)) : std::string();
}

// ---- Variants ----

void VariantInit(VARIANT* v) {
  if (!v) return;
  // Zeroes the whole union so no stale pointer survives. Null is ignored.
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

// Frees only values held directly: BSTR, IUnknown and IDispatch. VT_BYREF variants point at the
// caller's storage and are left alone. The variant always ends as VT_EMPTY.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!(v->vt & VT_BYREF)) {
    switch (v->vt) {
      case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
      case VT_UNKNOWN:
        if (v->punkVal) v->punkVal->Release();
        break;
      case VT_DISPATCH:
        if (v->pdispVal) v->pdispVal->Release();
        break;
      default:
        break;
    }
  }
  VariantInit(v);
  return S_OK;
}

// The string is duplicated and references taken before dest is cleared, so a failed allocation
// leaves dest as it was. dest == src returns early because clearing dest would free the source.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt == VT_BSTR && src->bstrVal) {
      copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                           SysStringByteLen(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if (src->vt == VT_UNKNOWN && src->punkVal) {
      src->punkVal->AddRef();
    } else if (src->vt == VT_DISPATCH && src->pdispVal) {
      src->pdispVal->AddRef();
    }
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

namespace {

// A source value reduced to one of a few kinds.
struct Plain {
  // Only the field matching kind is meaningful. s is an own copy, so VariantChangeType can clear
  // the source afterwards even when dest is src.
  enum Kind { Empty, Integer, Real, Boolean, String, Other } kind = Other;
  std::int64_t i = 0;
  double d = 0;
  bool b = false;
  std::u16string s;
};

// VT_BYREF is read through the pointer as the same base type, and a null pointer gives
// E_INVALIDARG. Types other than EMPTY, UI1, I2, I4, R4, R8, BOOL and BSTR, e.g. VT_UNKNOWN, give
// DISP_E_TYPEMISMATCH.
HRESULT Reduce(const VARIANT* src, Plain* p) {
  VARTYPE vt = src->vt & VT_TYPEMASK;
  bool ref = (src->vt & VT_BYREF) != 0;
  if (ref && !src->byref) return E_INVALIDARG;
  if (ref && vt == VT_VARIANT) {
    // One level only: a variant by reference holds a value, never another variant by reference.
    if (src->pvarVal->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    return Reduce(src->pvarVal, p);
  }
  switch (vt) {
    case VT_EMPTY:
      p->kind = Plain::Empty;
      return S_OK;
    case VT_UI1:
      p->kind = Plain::Integer;
      p->i = ref ? *src->pbVal : src->bVal;
      return S_OK;
    case VT_I2:
      p->kind = Plain::Integer;
      p->i = ref ? *src->piVal : src->iVal;
      return S_OK;
    case VT_I4:
      p->kind = Plain::Integer;
      p->i = ref ? *src->plVal : src->lVal;
      return S_OK;
    case VT_R4:
      p->kind = Plain::Real;
      p->d = ref ? *src->pfltVal : src->fltVal;
      return S_OK;
    case VT_R8:
      p->kind = Plain::Real;
      p->d = ref ? *src->pdblVal : src->dblVal;
      return S_OK;
    case VT_BOOL:
      p->kind = Plain::Boolean;
      // Any nonzero value counts as true, not only VARIANT_TRUE.
      p->b = (ref ? *src->pboolVal : src->boolVal) != VARIANT_FALSE;
      return S_OK;
    case VT_BSTR: {
      BSTR s = ref ? *src->pbstrVal : src->bstrVal;
      p->kind = Plain::String;
      // A null BSTR reads as the empty string, since SysStringLen(null) is 0.
      p->s.assign(s ? s : u"", SysStringLen(s));
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Text as a number: optional blanks around a decimal or floating-point literal.
bool ParseNumber(const std::u16string& s, double* out) {
  // from_chars works on chars, so any non-ASCII character rejects the text. Only spaces and tabs
  // are trimmed, and a leading '+' is skipped for from_chars. The whole rest must parse: " 12.5 "
  // gives 12.5, but "0x10" stops at 'x' and fails.
  std::string a;
  for (char16_t c : s) {
    if (c > 0x7F) return false;
    a += char(c);
  }
  std::size_t b = 0, e = a.size();
  while (b < e && IsBlank(char16_t(a[b]))) ++b;
  while (e > b && IsBlank(char16_t(a[e - 1]))) --e;
  if (b == e) return false;
  if (a[b] == '+') ++b;
  auto [ptr, ec] = std::from_chars(a.data() + b, a.data() + e, *out);
  return ec == std::errc() && ptr == a.data() + e;
}

// Folds only ASCII a–z by subtracting 32; all other characters must match exactly.
bool EqualsNoCase(const std::u16string& s, std::u16string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i] >= u'a' && s[i] <= u'z' ? char16_t(s[i] - 32) : s[i];
    char16_t w = word[i] >= u'a' && word[i] <= u'z' ? char16_t(word[i] - 32) : word[i];
    if (c != w) return false;
  }
  return true;
}

// Rounds half to even, as automation does.
double RoundEven(double d) { return std::nearbyint(d); }

// Rounds reals and parsed text half to even, then range-checks: 2.5 into VT_I2 gives 2, 3.5 gives
// 4, 40000 overflows. Empty gives 0. True is -1, so it overflows any range starting at 0, e.g.
// VT_UI1. NaN, which from_chars accepts as "nan", gives DISP_E_OVERFLOW.
HRESULT ToInteger(const Plain& p, std::int64_t lo, std::int64_t hi, std::int64_t* out) {
  double d = 0;
  switch (p.kind) {
    case Plain::Empty:
      *out = 0;
      return S_OK;
    case Plain::Integer:
      if (p.i < lo || p.i > hi) return DISP_E_OVERFLOW;
      *out = p.i;
      return S_OK;
    case Plain::Boolean:
      if (p.b && lo > -1) return DISP_E_OVERFLOW;
      *out = p.b ? -1 : 0;
      return S_OK;
    case Plain::Real:
      d = p.d;
      break;
    case Plain::String:
      if (!ParseNumber(p.s, &d)) return DISP_E_TYPEMISMATCH;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (std::isnan(d)) return DISP_E_OVERFLOW;
  d = RoundEven(d);
  if (d < double(lo) || d > double(hi)) return DISP_E_OVERFLOW;
  *out = std::int64_t(d);
  return S_OK;
}

// True becomes -1.0, the same value ToInteger uses.
HRESULT ToReal(const Plain& p, double* out) {
  switch (p.kind) {
    case Plain::Empty:
      *out = 0;
      return S_OK;
    case Plain::Integer:
      *out = double(p.i);
      return S_OK;
    case Plain::Boolean:
      *out = p.b ? -1 : 0;
      return S_OK;
    case Plain::Real:
      *out = p.d;
      return S_OK;
    case Plain::String:
      return ParseNumber(p.s, out) ? S_OK : DISP_E_TYPEMISMATCH;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Numbers use to_chars' shortest form, e.g. 0.1 gives "0.1" and 1e21 gives "1e+21"; 64 bytes hold
// any such output. Without VARIANT_ALPHABOOL a Boolean gives "-1" or "0".
HRESULT ToText(const Plain& p, WORD flags, std::u16string* out) {
  char buf[64];
  switch (p.kind) {
    case Plain::Empty:
      out->clear();
      return S_OK;
    case Plain::String:
      *out = p.s;
      return S_OK;
    case Plain::Boolean:
      if (flags & VARIANT_ALPHABOOL)
        *out = p.b ? u"True" : u"False";
      else
        *out = p.b ? u"-1" : u"0";
      return S_OK;
    case Plain::Integer: {
      auto r = std::to_chars(buf, buf + sizeof buf, p.i);
      *out = Utf16FromUtf8(std::string_view(buf, std::size_t(r.ptr - buf)));
      return S_OK;
    }
    case Plain::Real: {
      auto r = std::to_chars(buf, buf + sizeof buf, p.d);
      *out = Utf16FromUtf8(std::string_view(buf, std::size_t(r.ptr - buf)));
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// "True" or "False" in any ASCII case is matched first. Other values go through ToReal and count
// as true when nonzero: "0" is false, "2.5" is true, and "yes" gives DISP_E_TYPEMISMATCH.
HRESULT ToBool(const Plain& p, bool* out) {
  if (p.kind == Plain::String) {
    if (EqualsNoCase(p.s, u"True")) {
      *out = true;
      return S_OK;
    }
    if (EqualsNoCase(p.s, u"False")) {
      *out = false;
      return S_OK;
    }
  }
  if (p.kind == Plain::Boolean) {
    *out = p.b;
    return S_OK;
  }
  double d;
  HRESULT hr = ToReal(p, &d);
  if (SUCCEEDED(hr)) *out = d != 0;
  return hr;
}

}  // namespace

// Reduces src to a Plain copy and builds the result in a separate variant. dest is cleared and
// replaced only on success, so any failure leaves dest unchanged. A target type outside the switch
// gives DISP_E_BADVARTYPE.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  Plain p;
  HRESULT hr = Reduce(src, &p);
  if (FAILED(hr)) return hr;
  VARIANT out;
  VariantInit(&out);
  out.vt = vt;
  std::int64_t i = 0;
  switch (vt) {
    case VT_EMPTY:
      break;
    case VT_UI1:
      hr = ToInteger(p, 0, 255, &i);
      out.bVal = std::uint8_t(i);
      break;
    case VT_I2:
      hr = ToInteger(p, -32768, 32767, &i);
      out.iVal = std::int16_t(i);
      break;
    case VT_I4:
      hr = ToInteger(p, std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max(), &i);
      out.lVal = std::int32_t(i);
      break;
    case VT_R4: {
      double d = 0;
      hr = ToReal(p, &d);
      // Infinities and NaN pass through. Only finite magnitudes above the float maximum overflow,
      // e.g. 1e39, while 1e-50 becomes 0.
      if (SUCCEEDED(hr) && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        hr = DISP_E_OVERFLOW;
      out.fltVal = float(d);
      break;
    }
    case VT_R8:
      hr = ToReal(p, &out.dblVal);
      break;
    case VT_BOOL: {
      bool b = false;
      hr = ToBool(p, &b);
      out.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: {
      std::u16string text;
      hr = ToText(p, flags, &text);
      if (SUCCEEDED(hr)) {
        // Allocated only after the conversion succeeded, so the failing paths hold nothing to
        // free.
        out.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
        if (!out.bstrVal) hr = E_OUTOFMEMORY;
      }
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  VariantClear(dest);  // src may be dest: it is no longer needed
  *dest = out;
  return S_OK;
}

VARIANT MakeVariantI2(std::int16_t v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I2;
  r.iVal = v;
  return r;
}

VARIANT MakeVariantI4(std::int32_t v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

VARIANT MakeVariantR8(double v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_R8;
  r.dblVal = v;
  return r;
}

VARIANT MakeVariantBool(bool v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BOOL;
  r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}

// If allocation fails, bstrVal is null while vt stays VT_BSTR, which VariantClear accepts. The
// caller owns the string.
VARIANT MakeVariantString(std::string_view utf8) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocStringUtf8(utf8);
  return r;
}

// ---- Client-side late binding ----

HRESULT DispGetProperty(IDispatch* disp, DISPID dispid, VARIANT* result) {
  if (!disp || !result) return E_POINTER;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT out;
  VariantInit(&out);
  HRESULT hr = disp->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                            &out, nullptr, nullptr);
  // Clears whatever the callee may have put in out on failure. result is replaced, after clearing,
  // only on success.
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  VariantClear(result);
  *result = out;
  return hr;
}

HRESULT DispPutProperty(IDispatch* disp, DISPID dispid, const VARIANT& value) {
  if (!disp) return E_POINTER;
  // The copy is shallow; the callee must not free it, and the caller's value keeps ownership.
  VARIANT arg = value;  // the caller keeps ownership
  DISPID named = DISPID_PROPERTYPUT;
  // The single named argument DISPID_PROPERTYPUT marks the value as the one being assigned.
  DISPPARAMS params{&arg, &named, 1, 1};
  return disp->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                      nullptr, nullptr, nullptr);
}

HRESULT DispCallMethod(IDispatch* disp, DISPID dispid, const VARIANT* args, UINT argCount,
                       VARIANT* result) {
  if (!disp || (argCount && !args)) return E_POINTER;
  // Invoke takes arguments last to first, so a shallow copy is reversed: {a, b, c} becomes {c, b,
  // a}. Ownership stays with the caller.
  std::vector<VARIANT> reversed(args, args + argCount);
  std::reverse(reversed.begin(), reversed.end());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, argCount, 0};
  VARIANT out;
  VariantInit(&out);
  HRESULT hr = disp->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                            &out, nullptr, nullptr);
  // When the caller wants no result, the returned value is cleared so nothing leaks.
  if (FAILED(hr) || !result) {
    VariantClear(&out);
    return hr;
  }
  VariantClear(result);
  *result = out;
  return hr;
}

HRESULT DispGetIdOfName(IDispatch* disp, std::string_view name, DISPID* dispid) {
  if (!disp || !dispid) return E_POINTER;
  // w holds the UTF-16 name and lives through the call, so names[0] stays valid while
  // GetIDsOfNames reads it.
  std::u16string w = Utf16FromUtf8(name);
  LPOLESTR names[1] = {w.data()};
  return disp->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, dispid);
}

}  // namespace platform::com

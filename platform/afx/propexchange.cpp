/*
 * Three exchangers carry a control's values: the reset one hands back each default, the stream one
 * reads and writes a fixed little-endian layout in call order, and the bag one stores each value
 * as a VARIANT under its name. In every exchanger failed_ is sticky: once a read or write fails,
 * every later exchange on the same object gives its default and reports failure. A caller can
 * therefore run a whole DoPropExchange and check Succeeded once at the end. The PX_* functions
 * only forward to the virtual exchanger.
 */
#include "platform/afx/propexchange.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace platform::afx {

BOOL CResetPropExchange::ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL) {
  version = version_ = defaultVersion;
  return TRUE;
}
BOOL CResetPropExchange::ExchangeShort(const char*, std::int16_t& v, std::int16_t d) {
  v = d;
  return TRUE;
}
BOOL CResetPropExchange::ExchangeLong(const char*, std::int32_t& v, std::int32_t d) {
  v = d;
  return TRUE;
}
BOOL CResetPropExchange::ExchangeBool(const char*, BOOL& v, BOOL d) {
  v = d;
  return TRUE;
}
BOOL CResetPropExchange::ExchangeString(const char*, CString& v, const CString& d) {
  v = d;
  return TRUE;
}

CStreamPropExchange::CStreamPropExchange(com::IStream* stream, bool loading)
    : CPropExchange(loading), stream_(stream) {
  if (!stream_) failed_ = true;
}

// Only a read of exactly size bytes counts; a short read fails the exchanger just like an error,
// and after a failure nothing more is read.
bool CStreamPropExchange::Read(void* data, std::uint32_t size) {
  if (failed_) return false;
  com::ULONG got = 0;
  if (FAILED(stream_->Read(data, size, &got)) || got != size) failed_ = true;
  return !failed_;
}

bool CStreamPropExchange::Write(const void* data, std::size_t size) {
  // A stream takes at most a ULONG at a time.
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (!failed_) {
    // Each pass writes at most 0xFFFFFFFF bytes. A zero-byte write still makes one call before the
    // loop ends, and a short write stops the loop with the exchanger failed.
    const auto part = com::ULONG(std::min<std::size_t>(size, std::uint32_t(-1)));
    com::ULONG put = 0;
    if (FAILED(stream_->Write(bytes, part, &put)) || put != part) failed_ = true;
    bytes += part;
    size -= part;
    if (size == 0) break;
  }
  return !failed_;
}

// Returns 0 when Stat or Seek fails, which makes any non-empty string fail to load.
std::uint64_t CStreamPropExchange::Remaining() {
  com::STATSTG st{};
  std::uint64_t pos = 0;
  if (FAILED(stream_->Stat(&st, 0)) || FAILED(stream_->Seek(0, com::STREAM_SEEK_CUR, &pos)))
    return 0;
  return st.cbSize > pos ? st.cbSize - pos : 0;
}

namespace {

template <class T>
void PutLittle(T v, unsigned char* out) {
  auto u = static_cast<std::make_unsigned_t<T>>(v);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<unsigned char>(u >> (8 * i));
}

// Builds the value in the unsigned type, so a top byte of 0x80 or more gives the negative value
// back.
template <class T>
T GetLittle(const unsigned char* in) {
  std::make_unsigned_t<T> u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    u = static_cast<std::make_unsigned_t<T>>(u | (std::make_unsigned_t<T>(in[i]) << (8 * i)));
  return static_cast<T>(u);
}

}  // namespace

// Saving ignores the incoming version and always writes defaultVersion.
BOOL CStreamPropExchange::ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL) {
  unsigned char b[4];
  if (!loading_) {
    PutLittle<std::uint32_t>(defaultVersion, b);
    version = version_ = defaultVersion;
    return Write(b, 4);
  }
  if (!Read(b, 4)) {
    version = version_ = defaultVersion;
    return FALSE;
  }
  // Only the high 16 bits are compared: with defaultVersion 0x00020001, a stored 0x00010005 or
  // 0x0002FFFF loads and becomes the version, while a stored 0x00030000 fails.
  DWORD stored = GetLittle<std::uint32_t>(b);
  // Older versions share the layout; a newer major version is not ours to read.
  if ((stored >> 16) > (defaultVersion >> 16)) {
    failed_ = true;
    version = version_ = defaultVersion;
    return FALSE;
  }
  version = version_ = stored;
  return TRUE;
}

// Shared by shorts and longs: loading takes the decoded value, or d when this read fails or the
// exchanger had already failed.
template <class T>
BOOL CStreamPropExchange::ExchangeInteger(T& v, T d) {
  unsigned char b[sizeof(T)];
  if (!loading_) {
    PutLittle(v, b);
    return Write(b, sizeof b);
  }
  v = Read(b, sizeof b) ? GetLittle<T>(b) : d;
  return !failed_;
}

BOOL CStreamPropExchange::ExchangeShort(const char*, std::int16_t& v, std::int16_t d) {
  return ExchangeInteger(v, d);
}

BOOL CStreamPropExchange::ExchangeLong(const char*, std::int32_t& v, std::int32_t d) {
  return ExchangeInteger(v, d);
}

// A Boolean is one byte; a short read, or any byte other than 0 or 1, fails the exchanger and
// gives d.
BOOL CStreamPropExchange::ExchangeBool(const char*, BOOL& v, BOOL d) {
  unsigned char b = 0;
  if (!loading_) {
    b = v ? 1 : 0;
    return Write(&b, 1);
  }
  if (Read(&b, 1) && b > 1) failed_ = true;  // only 0 and 1 are ever stored
  v = failed_ ? d : BOOL(b);
  return !failed_;
}

BOOL CStreamPropExchange::ExchangeString(const char*, CString& v, const CString& d) {
  unsigned char b[8];
  if (!loading_) {
    const std::string& s = v.str();
    // Lengths below the mark fit the four-byte field, so the mark never stands for a length
    // itself. For example, "abc" becomes 03 00 00 00 followed by its three bytes.
    if (s.size() < kLongStringMark) {
      PutLittle<std::uint32_t>(std::uint32_t(s.size()), b);
      if (!Write(b, 4)) return FALSE;
    } else {
      PutLittle<std::uint32_t>(kLongStringMark, b);
      if (!Write(b, 4)) return FALSE;
      PutLittle<std::uint64_t>(s.size(), b);
      if (!Write(b, 8)) return FALSE;
    }
    return Write(s.data(), s.size());
  }
  if (!Read(b, 4)) {
    v = d;
    return FALSE;
  }
  std::uint64_t size = GetLittle<std::uint32_t>(b);
  // A failed eight-byte read leaves size at 0 but has set failed_, which the check below catches.
  if (size == kLongStringMark) size = Read(b, 8) ? GetLittle<std::uint64_t>(b) : 0;
  // A length beyond what the stream still holds is damage: never allocate for it. The bytes
  // are taken as they come, so a stream that claims more than it has costs only what it gives.
  if (failed_ || size > Remaining()) {
    failed_ = true;
    v = d;
    return FALSE;
  }
  std::string s;
  constexpr std::uint32_t kPart = 1u << 20;
  while (s.size() < size) {
    const auto part = std::uint32_t(std::min<std::uint64_t>(size - s.size(), kPart));
    const std::size_t at = s.size();
    s.resize(at + part);
    if (!Read(s.data() + at, part)) {
      v = d;
      return FALSE;
    }
  }
  // v is replaced only when every byte has arrived; any short part leaves it at d.
  v = CString(std::move(s));
  return TRUE;
}

CPropBagPropExchange::CPropBagPropExchange(com::IPropertyBag* bag, com::IErrorLog* log,
                                           bool loading)
    : CPropExchange(loading), bag_(bag), log_(log) {
  if (!bag_) failed_ = true;
}

// Saving: a failed bag write fails the whole exchanger. Loading: a failed Load returns false but
// leaves failed_ alone, so a missing or unconvertible value costs only that one value.
bool CPropBagPropExchange::Exchange(const char* name, com::VARTYPE vt, com::VARIANT* value) {
  if (failed_) return false;
  if (!loading_) {
    if (FAILED(bag_->Write(com::Utf16FromUtf8(name).c_str(), value))) failed_ = true;
    return !failed_;
  }
  return SUCCEEDED(Load(name, vt, value));
}

com::HRESULT CPropBagPropExchange::Load(const char* name, com::VARTYPE vt, com::VARIANT* value) {
  const std::u16string wide = com::Utf16FromUtf8(name);
  com::VariantInit(value);
  // The requested type goes in as a hint, since a bag may read value->vt to choose what it hands
  // back, as CTextPropertyBag::Read does.
  value->vt = vt;
  HRESULT hr = bag_->Read(wide.c_str(), value, log_);
  // A bag may hand back what it holds as it is: the value is converted here in any case.
  if (SUCCEEDED(hr) && value->vt != vt) hr = com::VariantChangeType(value, value, 0, vt);
  // On any failure the VARIANT is cleared, so callers never see a half-converted value.
  if (FAILED(hr)) {
    com::VariantClear(value);
    if (hr != com::E_INVALIDARG) Report(wide, hr);  // there, but not of a type the property takes
  }
  return hr;
}

// Only the error code is filled in; without a log nothing is reported.
void CPropBagPropExchange::Report(const std::u16string& name, com::HRESULT hr) {
  if (!log_) return;
  com::EXCEPINFO info{};
  info.scode = hr;
  log_->AddError(name.c_str(), &info);
}

// The version starts at the default, so every early return leaves it defined.
BOOL CPropBagPropExchange::ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL) {
  com::Variant value;
  version = version_ = defaultVersion;
  if (!loading_) {
    *value.get() = com::MakeVariantI4(std::int32_t(defaultVersion));
    return Exchange("_Version", com::VT_I4, value.get());
  }
  if (failed_) return FALSE;
  // Read as text: only a 32-bit integer is a version; anything else cannot be read.
  const HRESULT hr = Load("_Version", com::VT_BSTR, value.get());
  if (hr == com::E_INVALIDARG) return TRUE;  // none stored: ours
  std::int32_t stored = 0;
  if (SUCCEEDED(hr)) {
    const std::string text = com::Utf8FromBstr(value->bstrVal);
    // The whole text must be one decimal integer that fits int32: "65537" gives 0x00010001, while
    // "1.0", "12 " or "9999999999" fail with DISP_E_TYPEMISMATCH reported.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), stored);
    if (error != std::errc() || end != text.data() + text.size()) {
      Report(u"_Version", com::DISP_E_TYPEMISMATCH);
      failed_ = true;
    }
  } else {
    // Any other Load failure, such as a value that will not convert to text, fails the exchanger;
    // Load has already reported it.
    failed_ = true;
  }
  // A newer major version is not ours to read.
  if (failed_ || (DWORD(stored) >> 16) > (defaultVersion >> 16)) {
    failed_ = true;
    return FALSE;
  }
  version = version_ = DWORD(stored);
  return TRUE;
}

// make turns v into a VARIANT for saving; take pulls T out of a VARIANT that Load has already
// converted to vt.
template <class T, class Make, class Take>
BOOL CPropBagPropExchange::ExchangeValue(const char* name, T& v, const T& d, com::VARTYPE vt,
                                         Make make, Take take) {
  com::Variant value;
  if (!loading_) {
    *value.get() = make(v);
    return Exchange(name, vt, value.get());
  }
  // A value the bag lacks or cannot convert gives d while the call still returns TRUE, since only
  // a failed exchanger makes it FALSE.
  v = Exchange(name, vt, value.get()) ? take(*value.get()) : d;
  return !failed_;
}

BOOL CPropBagPropExchange::ExchangeShort(const char* name, std::int16_t& v, std::int16_t d) {
  return ExchangeValue(name, v, d, com::VT_I2, com::MakeVariantI2,
                       [](const com::VARIANT& x) { return x.iVal; });
}

BOOL CPropBagPropExchange::ExchangeLong(const char* name, std::int32_t& v, std::int32_t d) {
  return ExchangeValue(name, v, d, com::VT_I4, com::MakeVariantI4,
                       [](const com::VARIANT& x) { return x.lVal; });
}

BOOL CPropBagPropExchange::ExchangeBool(const char* name, BOOL& v, BOOL d) {
  return ExchangeValue(
      name, v, d, com::VT_BOOL, [](BOOL b) { return com::MakeVariantBool(b != FALSE); },
      [](const com::VARIANT& x) { return x.boolVal ? TRUE : FALSE; });
}

BOOL CPropBagPropExchange::ExchangeString(const char* name, CString& v, const CString& d) {
  return ExchangeValue(
      name, v, d, com::VT_BSTR, [](const CString& s) { return com::MakeVariantString(s.str()); },
      [](const com::VARIANT& x) { return CString::FromBstr(x.bstrVal); });
}

BOOL PX_Short(CPropExchange* px, const char* name, std::int16_t& value,
              std::int16_t defaultValue) {
  return px->ExchangeShort(name, value, defaultValue);
}
BOOL PX_Long(CPropExchange* px, const char* name, std::int32_t& value,
             std::int32_t defaultValue) {
  return px->ExchangeLong(name, value, defaultValue);
}
BOOL PX_Bool(CPropExchange* px, const char* name, BOOL& value, BOOL defaultValue) {
  return px->ExchangeBool(name, value, defaultValue);
}
BOOL PX_String(CPropExchange* px, const char* name, CString& value,
               const CString& defaultValue) {
  return px->ExchangeString(name, value, defaultValue);
}

}  // namespace platform::afx

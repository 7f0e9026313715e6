// Property exchange: one DoPropExchange both loads a control's state from a stream, saves it
// to one, and resets it to its defaults.
//
// Stream layout (little-endian): the version (major << 16 | minor) in four bytes, then every
// exchanged value in exchange order: a short in two bytes, a long in four, a Boolean in one,
// a string as its byte length in four bytes followed by its UTF-8 bytes (from 4 GiB - 1 bytes
// on: FF FF FF FF, then the length in eight bytes).
#pragma once

#include <cstdint>
#include <string>

#include "platform/afx/afx.h"
#include "platform/com/objidl.h"

namespace platform::afx {

class CPropExchange {
 public:
  virtual ~CPropExchange() = default;
  BOOL IsLoading() const { return loading_; }
  DWORD GetVersion() const { return version_; }
  // FALSE once a value could not be read or written; the rest take their defaults.
  BOOL Succeeded() const { return !failed_; }

  // Loading: reads the stored version into version (a version with a newer major number
  // than defaultVersion cannot be read and fails). Saving: stores defaultVersion.
  virtual BOOL ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL convert) = 0;
  virtual BOOL ExchangeShort(const char* name, std::int16_t& value, std::int16_t defaultValue) = 0;
  virtual BOOL ExchangeLong(const char* name, std::int32_t& value, std::int32_t defaultValue) = 0;
  virtual BOOL ExchangeBool(const char* name, BOOL& value, BOOL defaultValue) = 0;
  virtual BOOL ExchangeString(const char* name, CString& value, const CString& defaultValue) = 0;

 protected:
  explicit CPropExchange(bool loading) : loading_(loading) {}
  bool loading_;
  bool failed_ = false;
  DWORD version_ = 0;
};

// Sets every value to its default.
class CResetPropExchange final : public CPropExchange {
 public:
  CResetPropExchange() : CPropExchange(true) {}
  BOOL ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL) override;
  BOOL ExchangeShort(const char*, std::int16_t& v, std::int16_t d) override;
  BOOL ExchangeLong(const char*, std::int32_t& v, std::int32_t d) override;
  BOOL ExchangeBool(const char*, BOOL& v, BOOL d) override;
  BOOL ExchangeString(const char*, CString& v, const CString& d) override;
};

// Loads from or saves to a stream.
class CStreamPropExchange final : public CPropExchange {
 public:
  // A string's four-byte length that announces an eight-byte one.
  static constexpr std::uint32_t kLongStringMark = 0xFFFFFFFFu;

  CStreamPropExchange(com::IStream* stream, bool loading);
  BOOL ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL convert) override;
  BOOL ExchangeShort(const char*, std::int16_t& v, std::int16_t d) override;
  BOOL ExchangeLong(const char*, std::int32_t& v, std::int32_t d) override;
  BOOL ExchangeBool(const char*, BOOL& v, BOOL d) override;
  BOOL ExchangeString(const char*, CString& v, const CString& d) override;

 private:
  template <class T>
  BOOL ExchangeInteger(T& v, T d);
  bool Read(void* data, std::uint32_t size);
  bool Write(const void* data, std::size_t size);
  std::uint64_t Remaining();
  com::IStream* stream_;
};

// Loads from or saves to a host's property bag, each value under its name (the version as
// "_Version"). Loading: a name the bag lacks gives the value's default; a stored value of
// another type is converted, or gives the default when it cannot be (reported to the error
// log, when there is one). Only a "_Version" that is no 32-bit integer or a newer major version
// fails the load.
class CPropBagPropExchange final : public CPropExchange {
 public:
  CPropBagPropExchange(com::IPropertyBag* bag, com::IErrorLog* log, bool loading);
  BOOL ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL convert) override;
  BOOL ExchangeShort(const char* name, std::int16_t& v, std::int16_t d) override;
  BOOL ExchangeLong(const char* name, std::int32_t& v, std::int32_t d) override;
  BOOL ExchangeBool(const char* name, BOOL& v, BOOL d) override;
  BOOL ExchangeString(const char* name, CString& v, const CString& d) override;

 private:
  // Saving: stores the value. Loading: the stored value as `vt` into *value; false (the
  // value's default to be taken) when there is none or it does not convert.
  bool Exchange(const char* name, com::VARTYPE vt, com::VARIANT* value);
  // Loading: the bag's answer, E_INVALIDARG when it lacks the name; a value there but not of
  // the type is reported to the error log.
  com::HRESULT Load(const char* name, com::VARTYPE vt, com::VARIANT* value);
  void Report(const std::u16string& name, com::HRESULT hr);
  template <class T, class Make, class Take>
  BOOL ExchangeValue(const char* name, T& v, const T& d, com::VARTYPE vt, Make make, Take take);
  com::IPropertyBag* bag_;
  com::IErrorLog* log_;
};

BOOL PX_Short(CPropExchange* px, const char* name, std::int16_t& value, std::int16_t defaultValue);
BOOL PX_Long(CPropExchange* px, const char* name, std::int32_t& value, std::int32_t defaultValue);
BOOL PX_Bool(CPropExchange* px, const char* name, BOOL& value, BOOL defaultValue);
BOOL PX_String(CPropExchange* px, const char* name, CString& value, const CString& defaultValue);

}  // namespace platform::afx

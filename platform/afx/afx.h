// The control framework's basics: strings, exceptions, rectangles and window messages.
// Names follow the framework the control code was written against; "ANSI" text is UTF-8.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/oleauto.h"
#include "platform/com/wintypes.h"

namespace platform::afx {

using namespace platform::win;
using com::BSTR;
using com::DISPID;
using com::HRESULT;
using com::SCODE;
using com::FAILED;
using com::SUCCEEDED;
using com::REFGUID;

// 8-bit text (UTF-8), as the framework's CString.
class CString {
 public:
  CString() = default;
  CString(const char* text) : s_(text ? text : "") {}
  CString(std::string text) : s_(std::move(text)) {}
  CString(std::string_view text) : s_(text) {}

  int GetLength() const { return int(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  operator const char*() const { return s_.c_str(); }
  const std::string& str() const { return s_; }

  CString& operator+=(const CString& o) {
    s_ += o.s_;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }

  // Index of the first occurrence at or after start, or -1.
  int Find(char c, int start = 0) const;
  int Find(const char* text, int start = 0) const;
  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;

  // A new automation string holding the text; the receiver frees it.
  BSTR AllocSysString() const { return com::SysAllocStringUtf8(s_); }
  static CString FromBstr(BSTR s) { return CString(com::Utf8FromBstr(s)); }

 private:
  std::string s_;
};

using CStringArray = std::vector<CString>;
using CDWordArray = std::vector<DWORD>;

// Exceptions the framework passes to an automation client.
class CException {
 public:
  virtual ~CException() = default;
  // A text for the client; "" when there is none.
  virtual CString GetErrorMessage() const { return CString(); }
  // The automation status reported for it.
  virtual SCODE GetScode() const { return com::E_FAIL; }
};

// An automation error with its status and description (AfxThrowOleDispatchException).
class COleDispatchException : public CException {
 public:
  COleDispatchException(SCODE scode, CString description)
      : scode_(scode), description_(std::move(description)) {}
  CString GetErrorMessage() const override { return description_; }
  SCODE GetScode() const override { return scode_; }

 private:
  SCODE scode_;
  CString description_;
};

[[noreturn]] void AfxThrowOleDispatchException(SCODE scode, const char* description);

struct CRect {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  bool operator==(const CRect&) const = default;
};
using RECT = CRect;

struct CSize {
  LONG cx = 0, cy = 0;
  bool operator==(const CSize&) const = default;
};

// Window messages that reach a control's window procedure.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SIZING = 0x0214;
inline constexpr UINT WM_USER = 0x0400;

constexpr LPARAM MAKELPARAM(int low, int high) {
  return LPARAM((std::uint32_t(std::uint16_t(low)) | (std::uint32_t(std::uint16_t(high)) << 16)));
}
constexpr int LOWORD(LPARAM v) { return int(std::uint16_t(std::uint32_t(v) & 0xFFFF)); }
constexpr int HIWORD(LPARAM v) { return int(std::uint16_t((std::uint32_t(v) >> 16) & 0xFFFF)); }
constexpr DWORD MAKELONG(WORD low, WORD high) { return DWORD(low) | (DWORD(high) << 16); }

struct CREATESTRUCT {
  int cx = 0, cy = 0;
};
using LPCREATESTRUCT = CREATESTRUCT*;

}  // namespace platform::afx

/*
 * Implements CString's search and substring helpers over its std::string, clamping bad positions
 * and counts to an empty or -1 result instead of throwing, and the helper that throws an
 * automation error.
 */
#include "platform/afx/afx.h"

namespace platform::afx {

int CString::Find(char c, int start) const {
  // A negative start returns -1 at once. A start equal to the length is allowed, and find then
  // answers npos, which becomes -1.
  if (start < 0 || std::size_t(start) > s_.size()) return -1;
  auto at = s_.find(c, std::size_t(start));
  return at == std::string::npos ? -1 : int(at);
}

int CString::Find(const char* text, int start) const {
  if (start < 0 || std::size_t(start) > s_.size()) return -1;
  auto at = s_.find(text ? text : "", std::size_t(start));
  return at == std::string::npos ? -1 : int(at);
}

CString CString::Left(int count) const {
  if (count <= 0) return CString();
  // substr clamps a count that runs past the end, so Left(10) of "abc" gives "abc".
  return CString(s_.substr(0, std::size_t(count)));
}

CString CString::Mid(int first) const {
  if (first < 0) first = 0;
  // A first index at or past the end gives an empty string. Checking here keeps substr from
  // throwing out_of_range.
  if (std::size_t(first) >= s_.size()) return CString();
  return CString(s_.substr(std::size_t(first)));
}

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count <= 0 || std::size_t(first) >= s_.size()) return CString();
  return CString(s_.substr(std::size_t(first), std::size_t(count)));
}

void AfxThrowOleDispatchException(SCODE scode, const char* description) {
  throw COleDispatchException(scode, CString(description));
}

}  // namespace platform::afx

#include "platform/afx/textbag.h"

#include <algorithm>

#include "platform/paths/paths.h"

namespace platform::afx {

using namespace platform::com;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && (IsBlank(s[b - 1]) || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

bool NeedsQuotes(const std::string& v) {
  if (v.empty()) return false;
  if (IsBlank(v.front()) || IsBlank(v.back()) || v.front() == '"') return true;
  return v.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string Quote(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// The text between quotes; false when the quotes are not closed at the end or an escape is
// not one of ours.
bool Unquote(const std::string& q, std::string* out) {
  if (q.size() < 2 || q.back() != '"') return false;
  out->clear();
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    char c = q[i];
    if (c == '"') return false;
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (++i + 1 >= q.size()) return false;
    switch (q[i]) {
      case '"': *out += '"'; break;
      case '\\': *out += '\\'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case '0': *out += '\0'; break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

std::string* CTextPropertyBag::Find(const std::string& name) {
  for (auto& [n, v] : values_)
    if (paths::SameAsciiName(n, name)) return &v;
  return nullptr;
}

bool CTextPropertyBag::Parse(const std::string& text, int* badLine) {
  std::vector<std::pair<std::string, std::string>> parsed;
  std::size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    ++number;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::size_t eq = line.find('=');
    std::string name = eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
    if (!value.empty() && value[0] == '"' && !Unquote(std::string(value), &value)) name.clear();
    if (name.empty()) {
      if (badLine) *badLine = number;
      return false;
    }
    auto same = std::find_if(parsed.begin(), parsed.end(),
                             [&](const auto& p) { return paths::SameAsciiName(p.first, name); });
    if (same != parsed.end())
      same->second = std::move(value);  // the last one counts
    else
      parsed.emplace_back(std::move(name), std::move(value));
  }
  values_ = std::move(parsed);
  return true;
}

std::string CTextPropertyBag::Text() const {
  std::string out;
  for (const auto& [name, value] : values_)
    out += name + " = " + (NeedsQuotes(value) ? Quote(value) : value) + "\n";
  return out;
}

HRESULT CTextPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  const std::string* text = Find(Utf8FromUtf16(name));
  if (!text) return E_INVALIDARG;
  const VARTYPE want = value->vt;
  VariantInit(value);
  Variant held(MakeVariantString(*text));
  if (want == VT_EMPTY || want == VT_BSTR) return VariantCopy(value, held.get());
  return VariantChangeType(value, held.get(), 0, want);
}

HRESULT CTextPropertyBag::Write(LPCOLESTR name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  const std::string key = Utf8FromUtf16(name);
  if (key.empty() || key.find_first_of("=\r\n") != std::string::npos || key[0] == '#' ||
      key[0] == ';' || IsBlank(key.front()) || IsBlank(key.back()))
    return E_INVALIDARG;  // a name the text could not give back
  Variant text;
  HRESULT hr = VariantChangeType(text.get(), value, VARIANT_ALPHABOOL, VT_BSTR);
  if (FAILED(hr)) return hr;
  std::string v = Utf8FromBstr(text->bstrVal);
  if (std::string* old = Find(key))
    *old = std::move(v);
  else
    values_.emplace_back(key, std::move(v));
  return S_OK;
}

}  // namespace platform::afx

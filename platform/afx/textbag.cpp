/*
 * Keeps a bag's values as UTF-8 text in the order their names first appeared, beside a hash index
 * that finds a name whatever its ASCII case. Parse builds a fresh list and index and takes them
 * over only when the whole text is valid. Text writes them back out, quoting values that would not
 * survive as bare text. Read converts the stored text to the type the caller puts in the VARIANT,
 * and Write turns any VARIANT into text before storing it.
 */
#include "platform/afx/textbag.h"

#include <sys/random.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string_view>
#include <utility>

#include "platform/paths/paths.h"

namespace platform::afx {

using namespace platform::com;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A key drawn once per process, so that no text can choose names that share their places.
struct HashKey {
  std::uint64_t k0 = 0, k1 = 0;
};

const HashKey& ProcessKey() {
  static const HashKey key = [] {
    std::uint64_t k[2] = {0, 0};
    // A short or failed getrandom falls back to std::random_device with two 32-bit draws per word;
    // the static runs this only once per process.
    if (::getrandom(k, sizeof k, 0) != ssize_t(sizeof k)) {
      std::random_device device;
      for (std::uint64_t& word : k) word = std::uint64_t(device()) << 32 | device();
    }
    return HashKey{k[0], k[1]};
  }();
  return key;
}

// bits must be 1 to 63, and every call here passes 13, 16, 17, 21 or 32.
std::uint64_t Rotl(std::uint64_t x, int bits) { return x << bits | x >> (64 - bits); }

// SipHash-1-3 under the process's key, over the name's bytes as names compare
// (paths::SameAsciiName): equal names, equal hashes.
std::uint32_t NameHash(std::string_view name) {
  const HashKey& key = ProcessKey();
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575u, v1 = key.k1 ^ 0x646f72616e646f6du,
                v2 = key.k0 ^ 0x6c7967656e657261u, v3 = key.k1 ^ 0x7465646279746573u;
  auto round = [&] {
    v0 += v1, v1 = Rotl(v1, 13), v1 ^= v0, v0 = Rotl(v0, 32);
    v2 += v3, v3 = Rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = Rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = Rotl(v1, 17), v1 ^= v2, v2 = Rotl(v2, 32);
  };
  auto take = [&](std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  };
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Each byte is lowered before packing, so "Key" and "KEY" hash alike; eight bytes fill one
    // word, first byte lowest.
    m |= std::uint64_t(std::uint8_t(paths::AsciiLower(name[i]))) << (8 * (i % 8));
    if (i % 8 == 7) take(std::exchange(m, 0));
  }
  // The last word carries the 0 to 7 leftover bytes and the length modulo 256 in its top byte:
  // "abc" gives one word with three bytes and 3 on top.
  take(m | std::uint64_t(name.size() & 0xFF) << 56);
  v2 ^= 0xFF;
  round(), round(), round();
  return std::uint32_t(v0 ^ v1 ^ v2 ^ v3);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// An empty value stays bare because Parse reads "name = " back as empty; a quote matters only in
// first place, so a"b is written bare.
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
bool Unquote(std::string_view q, std::string* out) {
  // The caller has checked the opening quote. The last character must close it and cannot be
  // escaped, so in "a\" the backslash takes it and the text fails.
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

std::size_t CTextPropertyBag::Index::Find(const Values& values, std::string_view name) const {
  if (slots.empty()) return values.size();
  const std::uint32_t hash = NameHash(name);
  const std::size_t mask = slots.size() - 1;
  // Probing ends at the first free slot, which exists because at most half the slots are used.
  // Hashes are compared before names, and each slot looked at, the free one included, adds to
  // steps.
  for (std::size_t i = hash & mask; ++steps, slots[i].place; i = (i + 1) & mask)
    if (slots[i].hash == hash && paths::SameAsciiName(values[slots[i].place - 1].first, name))
      return slots[i].place - 1;
  return values.size();
}

bool CTextPropertyBag::Index::Put(Values& values, std::string name, std::string value) {
  if (const std::size_t at = Find(values, name); at < values.size()) {
    // The value keeps its place and the first spelling of its name.
    values[at].second = std::move(value);  // the last one counts
    return true;
  }
  // Keeps place + 1 within the uint32 field of a slot.
  if (values.size() >= UINT32_MAX - 1) return false;
  // Starts at 16 slots and doubles, so the count stays a power of two for the mask: the ninth name
  // gives 18 > 16, so 32 slots. Old slots are placed again by their stored hash, with no name
  // hashed anew.
  if ((values.size() + 1) * 2 > slots.size()) {  // twice as many slots, placed again
    std::vector<Slot> old(std::max<std::size_t>(16, slots.size() * 2));
    old.swap(slots);
    for (const Slot& s : old)
      if (s.place) Place(s);
  }
  Place(Slot{NameHash(name), std::uint32_t(values.size() + 1)});
  values.emplace_back(std::move(name), std::move(value));
  return true;
}

void CTextPropertyBag::Index::Place(const Slot& slot) {
  const std::size_t mask = slots.size() - 1;
  std::size_t i = slot.hash & mask;
  while (++steps, slots[i].place) i = (i + 1) & mask;
  slots[i] = slot;
}

// The pointer stays valid only until the next Put adds a name.
std::string* CTextPropertyBag::Find(const std::string& name) {
  const std::size_t at = index_.Find(values_, name);
  return at < values_.size() ? &values_[at].second : nullptr;
}

bool CTextPropertyBag::Parse(const std::string& text, int* badLine) {
  std::string_view rest = text;
  // A text converted more than once starts with as many marks.
  while (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
  Values parsed;
  Index index;
  int number = 0;
  while (!rest.empty()) {
    // A line ends at CR or LF, with CR LF taken as one end: "a=1\r\rb=2" is three lines, the
    // middle one blank.
    const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
    const std::string_view line = Trim(rest.substr(0, end));
    std::size_t next = end;
    if (next < rest.size()) next += rest.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    rest.remove_prefix(next);
    if (number < INT_MAX) ++number;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::size_t eq = line.find('=');
    std::string_view name, value;
    if (eq != std::string_view::npos) {
      name = Trim(line.substr(0, eq));
      value = Trim(line.substr(eq + 1));
    }
    std::string taken;
    // A quoted value must unquote fully, or the cleared name marks the line bad. Any other value
    // is taken as trimmed text, with inner quotes and backslashes literal.
    if (!value.empty() && value[0] == '"') {
      if (!Unquote(value, &taken)) name = {};
    } else {
      taken = value;
    }
    if (name.empty() || !index.Put(parsed, std::string(name), std::move(taken))) {
      // The bag's values stay as they were, but the probes spent on the failed text still count.
      index_.steps += index.steps;
      if (badLine) *badLine = number;
      return false;
    }
  }
  values_ = std::move(parsed);
  index.steps += index_.steps;
  index_ = std::move(index);
  return true;
}

std::string CTextPropertyBag::Text() const {
  std::string out;
  for (const auto& [name, value] : values_) {
    out.append(name).append(" = ");
    out.append(NeedsQuotes(value) ? Quote(value) : value).push_back('\n');
  }
  return out;
}

HRESULT CTextPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  const std::string* text = Find(Utf8FromUtf16(name));
  // E_INVALIDARG for a missing name is what CPropBagPropExchange::Load takes as "nothing stored".
  if (!text) return E_INVALIDARG;
  // The caller's vt on entry is the type asked for; VT_EMPTY, like VT_BSTR, gives the text itself.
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
      key[0] == ';' || IsBlank(key.front()) || IsBlank(key.back()) ||
      key.starts_with(kByteOrderMark))
    return E_INVALIDARG;  // a name the text could not give back
  Variant text;
  // VARIANT_ALPHABOOL writes Booleans as True or False rather than as numbers.
  HRESULT hr = VariantChangeType(text.get(), value, VARIANT_ALPHABOOL, VT_BSTR);
  if (FAILED(hr)) return hr;
  std::string v = Utf8FromBstr(text->bstrVal);
  return index_.Put(values_, key, std::move(v)) ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform::afx

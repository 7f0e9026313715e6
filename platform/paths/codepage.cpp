/*
 * Converts text between UTF-8 and Windows-1252. Bytes below 0x80 and from 0xA0 to 0xFF stand for
 * the code point of the same value, and bytes 0x80 to 0x9F go through the 32-entry table. IsUtf8
 * decodes with com::NextUtf8 until that fails. TextAsUtf8 keeps valid UTF-8 and decodes anything
 * else byte by byte, and Windows1252FromUtf8 maps each decoded character back to one byte.
 */
#include "platform/paths/codepage.h"

#include "platform/com/oleauto.h"

namespace platform::paths {
namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined stand for themselves.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool IsUtf8(std::string_view bytes) {
  std::size_t i = 0;
  char32_t c = 0;
  // Stops at the first sequence that does not decode, leaving i short of the end.
  while (i < bytes.size() && com::NextUtf8(bytes, &i, &c)) {
  }
  // An empty input counts as well-formed.
  return i == bytes.size();
}

std::string TextAsUtf8(std::string_view bytes) {
  // Well-formed UTF-8, plain ASCII included, is returned unchanged.
  if (IsUtf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    // Only 0x80 to 0x9F go through the table; every other byte becomes the code point of its own
    // value.
    com::AppendUtf8(text, u >= 0x80 && u < 0xA0 ? kHigh[u - 0x80] : u);
  }
  return text;
}

bool Windows1252FromUtf8(std::string_view utf8, std::string* out) {
  std::string bytes;
  bytes.reserve(utf8.size());
  std::size_t i = 0;
  char32_t c = 0;
  while (i < utf8.size()) {
    if (!com::NextUtf8(utf8, &i, &c)) return false;
    // These characters are their own byte: U+00E9 becomes byte 0xE9.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      bytes += char(c);
      continue;
    }
    std::size_t k = 0;
    while (k < 32 && kHigh[k] != c) ++k;
    // Bytes are collected in a local string, so out is written only on success.
    if (k == 32) return false;
    bytes += char(0x80 + k);
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace platform::paths

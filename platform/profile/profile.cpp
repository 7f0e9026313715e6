#include "platform/profile/profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/com/oleauto.h"
#include "platform/paths/codepage.h"
#include "platform/paths/paths.h"

namespace platform::profile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One line of the file as read, and what it is.
struct Line {
  std::string text;  // without its line end, in the file's encoding (UTF-8 for UTF-16)
  std::string end;   // the line end as read ("" on a last line without one), or the file's
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string name;   // section name or key, trimmed, in UTF-8
  std::string value;  // entry value, trimmed, in UTF-8
  bool windows1252 = false;  // read as Windows-1252: the text is no well-formed UTF-8

  Line(std::string t, std::string e) : text(std::move(t)), end(std::move(e)) {}
};

// The file in memory: its lines as read (a UTF-16 file converted to UTF-8), what they say in
// UTF-8, and how to write it back as it was.
struct IniFile {
  std::vector<Line> lines;
  std::string bom;
  std::string eol = "\r\n";  // for new lines: the first line's end
  bool utf16 = false;        // UTF-16LE with its byte-order mark
  bool windows1252 = false;  // lines are written in Windows-1252 when they can be
  std::string tail;          // a UTF-16 file's odd last byte
  bool exists = false;

  // The line index of a section header, or npos.
  std::size_t FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == Line::kSection && paths::SameAsciiName(lines[i].name, Trim(section))) return i;
    return std::string::npos;
  }
  // The end of the section starting at header: the next header or the end.
  std::size_t SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Line::kSection) ++i;
    return i;
  }
  std::size_t FindKey(std::size_t header, std::string_view key) const {
    for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
      if (lines[i].kind == Line::kEntry && paths::SameAsciiName(lines[i].name, Trim(key))) return i;
    return std::string::npos;
  }

  Line NewLine(std::string_view utf8) const { return Line(Encode(utf8), eol); }

  // A line to write, in the file's encoding: in Windows-1252 when the file is, the line has a
  // form there and that form reads back as the same text; else in UTF-8.
  std::string Encode(std::string_view utf8) const {
    std::string bytes;
    if (windows1252 && paths::Windows1252FromUtf8(utf8, &bytes) && paths::TextAsUtf8(bytes) == utf8)
      return bytes;
    return std::string(utf8);
  }

  // The file's bytes, in its own encoding.
  std::string Bytes() const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      text += lines[i].text;
      // A line that had none gets a line end when others follow it.
      text += lines[i].end.empty() && i + 1 < lines.size() ? eol : lines[i].end;
    }
    if (!utf16) return bom + text;
    std::string out = "\xFF\xFE";
    for (char16_t c : com::Utf16FromUtf8(text)) {
      out += char(c & 0xFF);
      out += char(c >> 8);
    }
    return out + tail;
  }
};

// What the line says; its text is read as UTF-8 when it is well-formed UTF-8, else as
// Windows-1252, as files written on Windows hold it.
void Classify(Line& l, bool eightBit) {
  l.windows1252 = eightBit && !paths::IsUtf8(l.text);
  const std::string decoded = l.windows1252 ? paths::TextAsUtf8(l.text) : std::string();
  std::string_view t = Trim(l.windows1252 ? decoded : l.text);
  l.kind = Line::kOther;
  if (t.empty() || t.front() == ';') return;
  if (t.front() == '[') {
    std::size_t close = t.find(']');
    l.kind = Line::kSection;
    l.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return;
  }
  l.kind = Line::kEntry;
  std::size_t eq = t.find('=');
  l.name = Trim(t.substr(0, eq));
  l.value = eq == std::string_view::npos ? std::string_view() : Trim(t.substr(eq + 1));
}

// Reads the file into lines; a missing file reads as empty. Anything else that cannot be read
// whole (no regular file, too big, an error) gives nothing, so that it is never rewritten.
std::optional<IniFile> Load(const std::string& path) {
  IniFile ini;
  if (path.empty()) return std::nullopt;
  std::string bytes;
  const paths::ReadResult read = paths::ReadWholeFile(path, kMaxIniBytes, &bytes);
  if (read == paths::ReadResult::kCannotOpen && (errno == ENOENT || errno == ENOTDIR)) return ini;
  if (read != paths::ReadResult::kRead) return std::nullopt;
  ini.exists = true;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    ini.bom = bytes.substr(0, 3);
    bytes.erase(0, 3);
  } else if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
    ini.utf16 = true;
    std::u16string wide;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide += char16_t(static_cast<unsigned char>(bytes[i]) |
                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (bytes.size() % 2) ini.tail = bytes.substr(bytes.size() - 1);
    bytes = com::Utf8FromUtf16(wide);
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    // The line end: the line feed and every carriage return before it.
    std::size_t stop = end;
    if (stop > start && bytes[stop - 1] == '\n') {
      --stop;
      while (stop > start && bytes[stop - 1] == '\r') --stop;
    }
    ini.lines.emplace_back(bytes.substr(start, stop - start), bytes.substr(stop, end - stop));
    Classify(ini.lines.back(), !ini.utf16);
    start = end;
  }
  // Without a mark, a file whose lines are more often Windows-1252 than UTF-8 with letters
  // beyond ASCII is a Windows-1252 file.
  if (!ini.utf16 && ini.bom.empty()) {
    std::size_t windows = 0, utf8 = 0;
    for (const Line& l : ini.lines) {
      if (l.windows1252)
        ++windows;
      else if (std::any_of(l.text.begin(), l.text.end(), [](char c) { return c & 0x80; }))
        ++utf8;
    }
    ini.windows1252 = windows > utf8;
  }
  // New lines end as the first does (CR LF for a doubled carriage return).
  if (!ini.lines.empty() && !ini.lines.front().end.empty())
    ini.eol = ini.lines.front().end == "\n" ? "\n" : "\r\n";
  return ini;
}

// Copies text into out (size > 0), cut to size - 1 bytes. A well-formed UTF-8 character that
// the cut would split is left out whole; any other byte before the cut is kept.
DWORD CopyOut(std::string_view text, char* out, DWORD size) {
  std::size_t n = text.size();
  if (n > size - 1) {
    n = size - 1;
    // The character that the cut splits starts at most 3 bytes before it.
    for (std::size_t start = n - std::min<std::size_t>(n, 3); start < n; ++start) {
      std::size_t next = start;
      char32_t c;
      if (com::NextUtf8(text, &next, &c) && next > n) {
        n = start;
        break;
      }
    }
  }
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return DWORD(n);
}

// Names, each zero-terminated, ending in a second zero; cut names still end in two zeros.
DWORD CopyList(const std::vector<std::string_view>& names, char* out, DWORD size) {
  if (size < 2) {
    out[0] = '\0';
    return 0;
  }
  std::size_t used = 0;
  for (std::string_view name : names) {
    if (used + name.size() + 1 > size - 1) {
      std::size_t room = size - 2 - used;
      std::memcpy(out + used, name.data(), room);
      out[size - 2] = out[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(out + used, name.data(), name.size());
    used += name.size();
    out[used++] = '\0';
  }
  out[used] = '\0';
  return DWORD(used);
}

bool HasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// A caller's text as UTF-8, read as the lines of a file are; null stays null.
std::optional<std::string> Text(const char* s) {
  if (!s) return std::nullopt;
  return paths::TextAsUtf8(s);
}

}  // namespace

std::string ProfilePath(std::string_view fileName) {
  if (fileName.empty()) return {};
  bool bare = fileName.find_first_of("/\\") == std::string_view::npos &&
              !(fileName.size() >= 2 && fileName[1] == ':');
  if (!bare) return paths::ToNative(fileName);
  // The Windows folder, made when first needed.
  std::string windows = paths::DriveC() + "windows";
  ::mkdir(windows.c_str(), 0755);
  return paths::ToNative("c:\\windows\\" + std::string(fileName));
}

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* out, DWORD size, const char* fileName) {
  if (!out || size == 0) return 0;
  std::optional<IniFile> ini = Load(ProfilePath(fileName ? fileName : "win.ini"));
  const std::optional<std::string> sectionText = Text(section), keyText = Text(key);
  if (ini && !section) {
    std::vector<std::string_view> names;
    for (const Line& l : ini->lines)
      if (l.kind == Line::kSection) names.push_back(l.name);
    return CopyList(names, out, size);
  }
  std::size_t header = ini && section ? ini->FindSection(*sectionText) : std::string::npos;
  if (header != std::string::npos && !key) {
    std::vector<std::string_view> names;
    for (std::size_t i = header + 1, end = ini->SectionEnd(header); i < end; ++i)
      if (ini->lines[i].kind == Line::kEntry) names.push_back(ini->lines[i].name);
    return CopyList(names, out, size);
  }
  std::size_t at = header == std::string::npos || !key ? std::string::npos
                                                       : ini->FindKey(header, *keyText);
  if (at == std::string::npos) {
    // The default loses its trailing blanks, as Windows does.
    std::string_view def = defaultValue ? defaultValue : "";
    while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
    if (!key && !section) return CopyList({}, out, size);
    return CopyOut(def, out, size);
  }
  std::string_view value = ini->lines[at].value;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return CopyOut(value, out, size);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
  // What would change the file's structure is refused.
  if (!section || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      std::strchr(section, ']'))
    return win::FALSE;
  if (key) {
    std::string_view k = Trim(key);
    if (k.find('=') != std::string_view::npos || (!k.empty() && (k[0] == ';' || k[0] == '[')))
      return win::FALSE;
  }
  std::string path = ProfilePath(fileName ? fileName : "win.ini");
  std::optional<IniFile> ini = Load(path);
  if (!ini) return win::FALSE;

  // From here on the caller's text is UTF-8.
  const std::string sectionText = paths::TextAsUtf8(section);
  const std::optional<std::string> keyText = Text(key), valueText = Text(value);
  section = sectionText.c_str();
  key = keyText ? keyText->c_str() : nullptr;
  value = valueText ? valueText->c_str() : nullptr;
  std::size_t header = ini->FindSection(section);
  if (!key || !value) {
    // Deleting what is not there changes nothing.
    if (header == std::string::npos) return win::TRUE;
    if (!key) {
      ini->lines.erase(ini->lines.begin() + std::ptrdiff_t(header),
                       ini->lines.begin() + std::ptrdiff_t(ini->SectionEnd(header)));
    } else {
      std::size_t at = ini->FindKey(header, key);
      if (at == std::string::npos) return win::TRUE;
      ini->lines.erase(ini->lines.begin() + std::ptrdiff_t(at));
    }
  } else if (header == std::string::npos) {
    if (!ini->lines.empty() && !Trim(ini->lines.back().text).empty())
      ini->lines.push_back(ini->NewLine(""));
    ini->lines.push_back(ini->NewLine("[" + std::string(Trim(section)) + "]"));
    ini->lines.push_back(ini->NewLine(std::string(Trim(key)) + "=" + value));
  } else if (std::size_t at = ini->FindKey(header, key); at != std::string::npos) {
    // The key keeps the spelling it has in the file.
    ini->lines[at].text = ini->Encode(ini->lines[at].name + "=" + value);
  } else {
    // After the section's last non-blank line.
    std::size_t end = ini->SectionEnd(header);
    while (end > header + 1 && Trim(ini->lines[end - 1].text).empty()) --end;
    ini->lines.insert(ini->lines.begin() + std::ptrdiff_t(end),
                      ini->NewLine(std::string(Trim(key)) + "=" + value));
  }

  // A link is followed: its target is what gets rewritten.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  // A read-only file stays as it is, as on Windows.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return win::FALSE;
  return paths::WriteFileAtomically(path, ini->Bytes()) ? win::TRUE : win::FALSE;
}

}  // namespace platform::profile

#include "url.h"

#include <cstring>
#include <vector>

#include "platform/shell/shell.h"

using namespace platform::registry;
using platform::win::FALSE;
using platform::win::TRUE;

namespace {

// The browser command line may not reach this size, terminating zero included.
constexpr std::size_t kCommandLineSize = 520;

// text as one argument of a Windows command line: quoted, its quotes and the backslashes
// before them escaped.
std::string QuoteArgument(const std::string& text) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, '\\');
  return out + "\"";
}

// A URL that the command line could take for an option or that could break it.
bool UnsafeForCommandLine(const std::string& url) {
  if (url.empty() || url[0] == '-') return true;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// An argument of the registered command with its placeholders filled as the Windows shell
// fills them for one file and no parameters: %0, %1, %L and %l the URL, %* and %2 to %9
// nothing. Other text, the URL included, is kept as it is.
std::string FillPlaceholders(const std::string& arg, const std::string& url, bool* placed) {
  std::string out;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    char next = i + 1 < arg.size() && arg[i] == '%' ? arg[i + 1] : '\0';
    if (next == '0' || next == '1' || next == 'L' || next == 'l') {
      out += url;
      *placed = true;
      ++i;
    } else if (next == '*' || (next >= '2' && next <= '9')) {
      ++i;
    } else {
      out += arg[i];
    }
  }
  return out;
}

}  // namespace

LONG ReadRegistryDefaultValue(HKEY root, const char* subKey,
                              char (&out)[kRegistryDefaultValueSize]) {
  HKEY key = kNullKey;
  LONG rc = RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  BYTE buffer[kRegistryDefaultValueSize];
  DWORD size = sizeof buffer;
  rc = RegQueryValueExA(key, nullptr, nullptr, nullptr, buffer, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return rc;
  const void* zero = std::memchr(buffer, 0, size);
  std::size_t length = zero ? std::size_t(static_cast<const BYTE*>(zero) - buffer) : size;
  // Text that fills the buffer leaves no room for its end.
  if (length >= sizeof buffer) return ERROR_MORE_DATA;
  std::memcpy(out, buffer, length);
  out[length] = '\0';
  return ERROR_SUCCESS;
}

BOOL OpenUrl(const std::string& url, int showCommand) {
  if (platform::shell::ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr,
                                     showCommand) > 32)
    return TRUE;

  char htmlClass[kRegistryDefaultValueSize];
  if (ReadRegistryDefaultValue(HKEY_CLASSES_ROOT, ".htm", htmlClass) != ERROR_SUCCESS)
    return FALSE;
  std::string commandKey = std::string(htmlClass) + "\\shell\\open\\command";
  char command[kRegistryDefaultValueSize];
  if (ReadRegistryDefaultValue(HKEY_CLASSES_ROOT, commandKey.c_str(), command) != ERROR_SUCCESS)
    return FALSE;
  if (UnsafeForCommandLine(url)) return FALSE;

  // The URL in place of "%1" (and its likes) inside the arguments it stands in, else as a last
  // argument; an argument left empty by placeholders that stand for nothing is dropped. The
  // line is built again with every argument quoted, so that none is split or added.
  std::vector<std::string> split = platform::shell::SplitCommandLine(command);
  if (split.empty() || split[0].empty()) return FALSE;
  std::vector<std::string> args{split[0]};
  bool placed = false;
  for (std::size_t i = 1; i < split.size(); ++i) {
    std::string filled = FillPlaceholders(split[i], url, &placed);
    if (!filled.empty() || split[i].empty()) args.push_back(std::move(filled));
  }
  if (!placed) args.push_back(url);
  std::string line = "\"" + args[0] + "\"";
  for (std::size_t i = 1; i < args.size(); ++i) line += " " + QuoteArgument(args[i]);
  if (line.size() >= kCommandLineSize) return FALSE;
  return platform::shell::WinExec(line.c_str(), platform::win::UINT(showCommand)) >= 32 ? TRUE
                                                                                       : FALSE;
}

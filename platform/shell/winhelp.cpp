#include "platform/shell/winhelp.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/shell/launch.h"
#include "platform/shell/shell.h"
#include "platform/shell/xdg.h"

namespace platform::shell {
namespace {

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return paths::AsciiLower(slash == std::string::npos ? path : path.substr(slash + 1));
}

// WinHelp viewers (Windows' and Wine's winhlp32) take "-k keyword" before the file; the
// index of that viewer's name in argv, or -1.
int ViewerIndex(const std::vector<std::string>& argv) {
  for (std::size_t i = 0; i < argv.size() && i < 2; ++i) {
    std::string name = BaseName(argv[i]);
    if (name == "winhlp32" || name == "winhlp32.exe" || name == "winhelp" ||
        name == "winhelp.exe")
      return int(i);
    if (name != "wine") break;
  }
  return -1;
}

}  // namespace

BOOL WinHelpA(HWND, const char* file, UINT command, std::uintptr_t data) {
  if (command == HELP_QUIT) return win::TRUE;
  if (command != HELP_CONTENTS && command != HELP_KEY && command != HELP_CONTEXT)
    return win::FALSE;
  if (!file || !*file) return win::FALSE;
  std::string path = detail::NativePath(file, "");
  if (!detail::IsFile(path)) return win::FALSE;
  // A full path: the viewer may start elsewhere, and "-name" must not read as an option.
  if (path.front() != '/') path = paths::CurrentFolder() + "/" + path;

  std::string entry = xdg::DefaultApplicationFor(xdg::MimeTypeOfName(path));
  if (entry.empty()) return win::FALSE;
  std::vector<std::string> argv = detail::EntryCommand(entry, path);
  if (argv.empty()) return win::FALSE;

  const char* keyword = command == HELP_KEY ? reinterpret_cast<const char*>(data) : nullptr;
  if (keyword && *keyword && ViewerIndex(argv) >= 0) {
    auto at = std::find(argv.begin() + ViewerIndex(argv) + 1, argv.end(), path);
    if (at != argv.end()) {
      at = argv.insert(at, keyword);
      argv.insert(at, "-k");
    }
  }
  return detail::Spawn(argv, "") > 32 ? win::TRUE : win::FALSE;
}

}  // namespace platform::shell

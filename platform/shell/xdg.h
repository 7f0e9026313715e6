// Desktop associations (XDG): MIME types by file name, mimeapps.list, desktop entries and
// their Exec lines. Used by the shell; exposed for its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell::xdg {

// The MIME type of a file by its name (shared-mime-info globs, then a small built-in table);
// "" when unknown.
std::string MimeTypeOfName(std::string_view fileName);

// The desktop entry (full path) that opens the type, as xdg-mime finds it: [Default
// Applications] of the mimeapps.list files in precedence order, then [Added Associations] less
// [Removed Associations], then the desktop files of the data folders that list the type
// (whether or not a MIME cache was built), then the folders' mimeinfo.cache. "" when none.
std::string DefaultApplicationFor(std::string_view mimeType);

// Whether path is the desktop file that its desktop file ID names in the data folders'
// applications folders: an installed entry, as DefaultApplicationFor gives.
bool IsInstalledEntry(const std::string& path);

struct DesktopEntry {
  std::string path;
  std::string type;      // "Application", ...
  std::string name;
  std::string exec;      // unescaped value, field codes kept
  std::string tryExec;
  bool hidden = false;
  std::vector<std::string> mimeTypes;
};
std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path);

// An Exec line as an argument list: quoting and escapes resolved; %f %F %u %U replaced by file
// as one argument (dropped when file is empty); %% gives %; other field codes dropped. With no
// file field code, file is appended. Empty when the line is empty or malformed.
std::vector<std::string> ExpandExec(std::string_view exec, std::string_view file);

// An executable name as a path: itself when it holds a "/", else the first match in $PATH;
// "" when not found.
std::string FindInPath(std::string_view program);

}  // namespace platform::shell::xdg

// XDG MIME associations and desktop entries.
#include "platform/shell/xdg.h"
#include "platform/paths/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace platform::shell::xdg {
namespace {

// Unset and empty variables both come back as "", so callers treat them alike and fall back to
// their defaults.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Home() { return Env("HOME"); }

// Empty fields are dropped: "a::b:" gives {"a", "b"} and "" gives nothing. Because the loop runs
// until start passes the size, a last field with no separator after it is still taken.
std::vector<std::string> SplitList(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find(sep, start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string WithSlash(std::string dir) {
  // The trailing slash lets callers append "applications/" or a file name directly; an empty dir
  // stays empty.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string ConfigHome() {
  std::string v = Env("XDG_CONFIG_HOME");
  // The XDG defaults apply when a variable is unset or empty: $HOME/.config here, /etc/xdg for the
  // config search list and /usr/local/share:/usr/share for the data list.
  return WithSlash(v.empty() ? Home() + "/.config" : v);
}
std::vector<std::string> ConfigDirs() {
  std::string v = Env("XDG_CONFIG_DIRS");
  std::vector<std::string> dirs = SplitList(v.empty() ? "/etc/xdg" : v, ':');
  for (auto& d : dirs) d = WithSlash(d);
  return dirs;
}
std::string DataHome() {
  std::string v = Env("XDG_DATA_HOME");
  return WithSlash(v.empty() ? Home() + "/.local/share" : v);
}
std::vector<std::string> DataDirs() {
  std::string v = Env("XDG_DATA_DIRS");
  std::vector<std::string> dirs = SplitList(v.empty() ? "/usr/local/share:/usr/share" : v, ':');
  for (auto& d : dirs) d = WithSlash(d);
  return dirs;
}
// Data home first, then the data dirs.
std::vector<std::string> AllDataDirs() {
  // This order is the lookup precedence: a desktop file or glob under the data home wins over
  // those in the system folders.
  std::vector<std::string> dirs{DataHome()};
  for (auto& d : DataDirs()) dirs.push_back(d);
  return dirs;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts. Folders, missing paths and
  // stat failures give false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(std::string_view s) {
  // Only spaces, tabs and carriage returns are stripped, so files with CRLF line ends parse like
  // LF ones.
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// An INI-like file as group -> key -> value (first occurrence wins), keys with a locale
// suffix ("Name[fr]") skipped.
using KeyFile = std::map<std::string, std::map<std::string, std::string>>;
// Gives false only when the file cannot be opened. Comments, lines before the first group and
// lines without "=" are skipped. emplace never overwrites, so the first value of a repeated key
// stays.
bool ReadKeyFile(const std::string& path, KeyFile* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line, group;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t.front() == '[') {
      // A header with no closing bracket, such as "[Desktop Entry", clears the group, so its keys
      // are skipped instead of going to the previous group.
      group = t.back() == ']' ? t.substr(1, t.size() - 2) : "";
      continue;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string::npos || group.empty()) continue;
    std::string key = Trim(std::string_view(t).substr(0, eq));
    // Localized keys such as Name[de] are skipped, so Name keeps the untranslated value.
    if (key.find('[') != std::string::npos) continue;
    (*out)[group].emplace(key, Trim(std::string_view(t).substr(eq + 1)));
  }
  return true;
}

// The items of a ";"-separated list.
std::vector<std::string> Items(const std::string& value) {
  std::vector<std::string> out;
  // Blanks around items are trimmed and empty items dropped: "a.desktop; ;b.desktop;" gives
  // {"a.desktop", "b.desktop"}.
  for (auto& s : SplitList(value, ';')) {
    std::string t = Trim(s);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// The string escapes of desktop entry values.
std::string UnescapeValue(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      switch (n) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // Unknown escapes such as \" keep their backslash, and ExpandExec resolves them later when
        // it splits the Exec line. A lone trailing backslash goes to the else branch and is
        // copied.
        default: out += '\\'; out += n; break;
      }
    } else {
      out += v[i];
    }
  }
  return out;
}

// The file of a desktop file ID ("org.app.desktop", where "-" may stand for a subfolder).
std::string DesktopFileOf(const std::string& id) {
  // IDs with a slash or ".." are refused, so an ID read from a list can only name a file inside an
  // applications folder.
  if (id.find('/') != std::string::npos || id.find("..") != std::string::npos) return "";
  for (const std::string& dir : AllDataDirs()) {
    std::string apps = dir + "applications/";
    if (IsRegularFile(apps + id)) return apps + id;
    // Each dash is tried alone as a folder separator. For "kde-org-app.desktop" the tries are
    // "kde/org-app.desktop" and "kde-org/app.desktop", in one folder after another, and the first
    // data folder that holds any form wins.
    for (std::size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
      std::string sub = id;
      sub[dash] = '/';
      if (IsRegularFile(apps + sub)) return apps + sub;
    }
  }
  return "";
}

// The desktop files of an applications folder and its subfolders by desktop file ID
// ("sub/app.desktop" is "sub-app.desktop"), in the order of their IDs.
std::map<std::string, std::string> DesktopFilesIn(const std::string& apps, int depth = 0) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // An error from the iterator ends the walk quietly, so a missing folder gives an empty map.
  std::filesystem::directory_iterator it(apps, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::string path = apps + name;
    // Subfolders are followed down to four levels, and their IDs are joined with dashes:
    // applications/kde/foo.desktop gives "kde-foo.desktop".
    if (depth < 4 && it->is_directory(ec)) {
      // When two files map to the same ID, emplace keeps whichever the walk met first.
      for (auto& [id, sub] : DesktopFilesIn(path + "/", depth + 1)) files.emplace(name + "-" + id, sub);
    } else if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0 &&
               IsRegularFile(path)) {
      files.emplace(name, path);
    }
  }
  return files;
}

// An installed, usable application entry for a desktop file ID; "" otherwise.
// Whether an entry can start a program: a shown application whose program is there.
bool Usable(const DesktopEntry& entry) {
  // Hidden entries, other types and entries without Exec are rejected. A TryExec must also resolve
  // through FindInPath, so an entry whose program is gone is skipped.
  if (entry.hidden || entry.type != "Application" || entry.exec.empty()) return false;
  return entry.tryExec.empty() || !FindInPath(entry.tryExec).empty();
}

std::string UsableEntry(const std::string& id) {
  // Any failure on the way, whether no file, an unreadable file or an unusable entry, gives "",
  // and callers then move on to their next ID.
  std::string path = DesktopFileOf(id);
  if (path.empty()) return "";
  auto entry = ReadDesktopEntry(path);
  return entry && Usable(*entry) ? path : "";
}

// mimeapps.list files in precedence order.
std::vector<std::string> MimeAppsLists() {
  std::vector<std::string> desktops;
  // The desktop names are lowercased: "GNOME:Unity" yields gnome-mimeapps.list and
  // unity-mimeapps.list.
  for (auto& d : SplitList(Env("XDG_CURRENT_DESKTOP"), ':')) desktops.push_back(paths::AsciiLower(d));
  std::vector<std::string> dirs{ConfigHome()};
  for (auto& d : ConfigDirs()) dirs.push_back(d);
  dirs.push_back(DataHome() + "applications/");
  for (auto& d : DataDirs()) dirs.push_back(d + "applications/");
  std::vector<std::string> files;
  // In each folder the lists of the current desktops come before the generic one. The files need
  // not exist; callers skip those they cannot read.
  for (auto& dir : dirs) {
    for (auto& desk : desktops) files.push_back(dir + desk + "-mimeapps.list");
    files.push_back(dir + "mimeapps.list");
  }
  return files;
}

}  // namespace

bool IsInstalledEntry(const std::string& path) {
  for (const std::string& dir : AllDataDirs()) {
    std::string apps = dir + "applications/";
    // Only the first data folder whose applications path is a textual prefix of path decides.
    if (path.size() <= apps.size() || path.compare(0, apps.size(), apps) != 0) continue;
    std::string id = path.substr(apps.size());
    std::replace(id.begin(), id.end(), '/', '-');
    // The relative path becomes an ID with "/" turned into "-". Path is installed only if that ID
    // resolves back to this same file, so a file shadowed by a copy in an earlier folder gives
    // false.
    return DesktopFileOf(id) == path;
  }
  return false;
}

std::string FindInPath(std::string_view program) {
  if (program.empty()) return "";
  std::string p(program);
  // A name with a slash is checked where it stands, relative to the current folder when it does
  // not start with "/".
  if (p.find('/') != std::string::npos) return access(p.c_str(), X_OK) == 0 && IsRegularFile(p) ? p : "";
  std::string pathVar = Env("PATH");
  // $PATH entries are tried in order, with the default list when PATH is unset or empty; empty
  // fields are dropped by SplitList.
  for (auto& dir : SplitList(pathVar.empty() ? "/usr/local/bin:/usr/bin:/bin" : pathVar, ':')) {
    std::string candidate = WithSlash(dir) + p;
    if (IsRegularFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string MimeTypeOfName(std::string_view fileName) {
  std::string name(fileName);
  std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // Globs without the cs flag are matched against the lowercased base name; cs globs are matched
  // against the name as given.
  std::string lower = paths::AsciiLower(name);
  // shared-mime-info globs2: "weight:type:glob[:flags]"; only "*.ext" globs are used here.
  int bestWeight = -1;
  std::size_t bestLength = 0;
  std::string best;
  for (const std::string& dir : AllDataDirs()) {
    std::ifstream in(dir + "mime/globs2");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto parts = SplitList(line, ':');
      if (parts.size() < 3) continue;
      const std::string& glob = parts[2];
      // Only plain "*.ext" globs are used; a glob with more wildcards, or a literal file name, is
      // skipped.
      if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.' ||
          glob.find_first_of("*?[", 1) != std::string::npos)
        continue;
      bool caseSensitive = parts.size() > 3 && parts[3].find("cs") != std::string::npos;
      std::string suffix = glob.substr(1);
      const std::string& subject = caseSensitive ? name : lower;
      std::string want = caseSensitive ? suffix : paths::AsciiLower(suffix);
      // The name must be longer than the suffix, so a file named just ".txt" does not match
      // "*.txt".
      if (subject.size() <= want.size() ||
          subject.compare(subject.size() - want.size(), want.size(), want) != 0)
        continue;
      // A weight that is not a number reads as 0.
      int weight = std::atoi(parts[0].c_str());
      if (weight > bestWeight || (weight == bestWeight && suffix.size() > bestLength)) {
        bestWeight = weight;
        bestLength = suffix.size();
        best = parts[1];
      }
    }
    // A match in an earlier data folder ends the search, so a user's globs2 wins over the system
    // one even at a lower weight.
    if (!best.empty()) return best;
  }
  // The table is used only when no globs2 gave a match.
  static const std::pair<const char*, const char*> kTable[] = {
      {".htm", "text/html"},        {".html", "text/html"},
      {".chm", "application/vnd.ms-htmlhelp"}, {".hlp", "application/winhlp"},
      {".txt", "text/plain"},       {".pdf", "application/pdf"},
      {".wav", "audio/x-wav"},      {".mp3", "audio/mpeg"},
      {".mid", "audio/midi"},       {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
  };
  // Only the last extension counts: "notes.txt.html" gives text/html, and a name without a dot
  // gives "".
  std::size_t dot = lower.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = lower.substr(dot);
  for (auto& [e, type] : kTable)
    if (ext == e) return type;
  return "";
}

std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path) {
  KeyFile kf;
  // A missing file or a missing [Desktop Entry] group gives nullopt. Missing keys become empty
  // strings, and only the exact value "true" sets hidden.
  if (!ReadKeyFile(path, &kf)) return std::nullopt;
  auto g = kf.find("Desktop Entry");
  if (g == kf.end()) return std::nullopt;
  auto get = [&](const char* key) {
    auto it = g->second.find(key);
    return it == g->second.end() ? std::string() : UnescapeValue(it->second);
  };
  DesktopEntry e;
  e.path = path;
  e.type = get("Type");
  e.name = get("Name");
  e.exec = get("Exec");
  e.tryExec = get("TryExec");
  e.hidden = get("Hidden") == "true";
  e.mimeTypes = Items(get("MimeType"));
  return e;
}

std::string DefaultApplicationFor(std::string_view mimeType) {
  if (mimeType.empty()) return "";
  std::string type(mimeType);
  std::vector<KeyFile> lists;
  // Each list is read once; lists that cannot be read are left out, and the rest stay in
  // precedence order.
  for (const std::string& file : MimeAppsLists()) {
    KeyFile kf;
    if (ReadKeyFile(file, &kf)) lists.push_back(std::move(kf));
  }
  auto listed = [&](const KeyFile& kf, const char* group) {
    auto g = kf.find(group);
    if (g == kf.end()) return std::vector<std::string>();
    auto it = g->second.find(type);
    return it == g->second.end() ? std::vector<std::string>() : Items(it->second);
  };
  // The first ID, by list order and then by order within a list, that resolves to a usable entry
  // wins. At this stage [Removed Associations] is not consulted.
  for (const KeyFile& kf : lists)
    for (const std::string& id : listed(kf, "Default Applications"))
      if (std::string path = UsableEntry(id); !path.empty()) return path;
  // Added associations, each list minus what it or a list before it removed.
  std::set<std::string> removed;
  // removed grows as the lists are walked. A list's own removals are read before its additions,
  // and a removal also hides additions in every later list.
  for (const KeyFile& kf : lists) {
    for (const std::string& id : listed(kf, "Removed Associations")) removed.insert(id);
    for (const std::string& id : listed(kf, "Added Associations"))
      if (!removed.count(id))
        if (std::string path = UsableEntry(id); !path.empty()) return path;
  }
  // The desktop files that declare the type, folder by folder (a file hides those of the same
  // ID in later folders), then the caches built from them.
  std::set<std::string> seen;
  for (const std::string& dir : AllDataDirs()) {
    for (const auto& [id, path] : DesktopFilesIn(dir + "applications/")) {
      // An ID met in an earlier folder is skipped even if that earlier file does not list the
      // type, so a user's copy can withdraw a system entry.
      if (!seen.insert(id).second || removed.count(id)) continue;
      auto entry = ReadDesktopEntry(path);
      if (!entry || std::find(entry->mimeTypes.begin(), entry->mimeTypes.end(), type) ==
                        entry->mimeTypes.end())
        continue;
      if (Usable(*entry)) return path;
    }
  }
  // The caches come last, folder by folder, and the IDs they name still go through removed.
  for (const std::string& dir : AllDataDirs()) {
    std::string apps = dir + "applications/";
    KeyFile cache;
    if (ReadKeyFile(apps + "mimeinfo.cache", &cache)) {
      auto g = cache.find("MIME Cache");
      if (g != cache.end()) {
        auto it = g->second.find(type);
        if (it != g->second.end())
          for (const std::string& id : Items(it->second))
            if (!removed.count(id))
              if (std::string path = UsableEntry(id); !path.empty()) return path;
      }
    }
  }
  return "";
}

std::vector<std::string> ExpandExec(std::string_view exec, std::string_view file) {
  // Split into words: blanks separate, double quotes group, backslash escapes.
  struct Word {
    std::string text;
    bool quoted = false;
  };
  std::vector<Word> words;
  Word cur;
  bool inWord = false, inQuotes = false;
  // Example: app --x="a b" %U with file /t/f.txt splits into app, --x=a b and %U, which expand to
  // {"app", "--x=a b", "/t/f.txt"}.
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (inQuotes) {
      if (c == '"') {
        inQuotes = false;
      } else if (c == '\\' && i + 1 < exec.size()) {
        cur.text += exec[++i];
      } else {
        cur.text += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      // Runs of blanks separate words. A quoted "" still counts as a word, because the opening
      // quote set inWord, and it gives an empty argument.
      if (inWord) words.push_back(cur);
      cur = Word{};
      inWord = false;
    } else if (c == '"') {
      inQuotes = true;
      inWord = true;
      cur.quoted = true;
    } else if (c == '\\' && i + 1 < exec.size()) {
      cur.text += exec[++i];
      inWord = true;
    } else {
      cur.text += c;
      inWord = true;
    }
  }
  // An unclosed quote makes the line malformed, and the result is empty.
  if (inQuotes) return {};
  if (inWord) words.push_back(cur);

  std::vector<std::string> argv;
  bool fileUsed = false;
  for (const Word& w : words) {
    const std::string& t = w.text;
    // A word that is exactly a file code becomes the file as one argument, or nothing when file is
    // empty, so a path with blanks stays whole.
    if (t == "%f" || t == "%F" || t == "%u" || t == "%U") {
      fileUsed = true;
      if (!file.empty()) argv.emplace_back(file);
      continue;
    }
    std::string out;
    bool hadCode = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
      // A "%" at the end of a word is kept as it is.
      if (t[i] != '%' || i + 1 >= t.size()) {
        out += t[i];
        continue;
      }
      // Codes other than %%, %f, %F, %u and %U, such as %i or %c, add nothing.
      char code = t[++i];
      hadCode = true;
      if (code == '%') {
        out += '%';
      } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
        fileUsed = true;
        out += file;
      }
    }
    // A word that was only a dropped field code disappears.
    if (!out.empty() || !hadCode) argv.push_back(out);
  }
  if (argv.empty()) return {};
  // Exec "viewer" with no file code gives {"viewer", file}.
  if (!fileUsed && !file.empty()) argv.emplace_back(file);
  return argv;
}

}  // namespace platform::shell::xdg

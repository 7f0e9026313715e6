// Opening files and starting programs; message boxes.
#include "platform/shell/shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/forms/forms.h"
#include "platform/forms/message_box.h"
#include "platform/paths/paths.h"
#include "platform/shell/launch.h"
#include "platform/shell/xdg.h"

extern char** environ;

namespace platform::shell {
namespace {

// Unlike IsFile, stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// SE_ERR_FNF, or SE_ERR_PNF when even the folder is missing.
int MissingFileError(const std::string& path) {
  // The folder keeps its trailing slash: "/home/u/x/doc.txt" checks "/home/u/x/", and a bare
  // "doc.txt" checks ".", which always exists and so always gives SE_ERR_FNF.
  std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  return IsFolder(folder) ? SE_ERR_FNF : SE_ERR_PNF;
}

// A URL's scheme ("http" of "http://..."); "" for a path.
std::string SchemeOf(std::string_view s) {
  std::size_t colon = s.find(':');
  // A one-letter scheme is taken for a drive: "c:\dir\a.txt" and "x:y" give "", while "ab:c" gives
  // "ab".
  if (colon == std::string_view::npos || colon < 2) return "";  // "c:\..." is a drive
  for (std::size_t i = 0; i < colon; ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return "";
  }
  std::string scheme(s.substr(0, colon));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return scheme;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// A desktop file that desktops run rather than open: an application entry installed in the
// applications folders (as their menus run it, and as FindExecutable names it), or one marked
// executable for us, owned by us (or the system) and writable by no one else.
bool TrustedLauncher(const std::string& path) {
  // A file that cannot be read as an entry, or whose Type is not Application (a Link, say), is
  // never run.
  auto entry = xdg::ReadDesktopEntry(path);
  if (!entry || entry->type != "Application") return false;
  if (xdg::IsInstalledEntry(path)) return true;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
    return false;
  // Besides being executable for us, it must be owned by the effective user or by root, and its
  // mode must not grant write to others.
  return (st.st_uid == ::geteuid() || st.st_uid == 0) && !(st.st_mode & S_IWOTH);
}

// Starts a desktop entry with one file argument (none when empty).
int LaunchEntry(const std::string& entryPath, std::string_view argument,
                const std::string& directory) {
  std::vector<std::string> argv = detail::EntryCommand(entryPath, argument);
  // An unreadable entry and an entry without Exec are both reported as having no association.
  if (argv.empty()) return SE_ERR_NOASSOC;
  return detail::Spawn(argv, directory);
}

// The last box shown and the count, shared by MessageBox and the test accessors below, always
// under g_boxMutex.
std::mutex g_boxMutex;
std::optional<MessageBoxRecord> g_lastBox;
int g_boxCount = 0;

}  // namespace

namespace detail {

bool IsFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NativePath(std::string_view file, std::string_view directory) {
  std::string native = paths::ToNative(file);
  // An absolute path ignores directory; an empty result is returned so that callers can answer
  // SE_ERR_PNF.
  if (native.empty() || native.front() == '/') return native;
  if (!directory.empty()) {
    std::string dir = paths::ToNative(directory);
    // A separator is added only when missing: "/tmp/w" and "/tmp/w/" both give "/tmp/w/doc.txt".
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + native;
  }
  return native;
}

pid_t StartProcess(const std::vector<std::string>& args, const std::string& directory,
                   int* error) {
  if (args.empty() || args[0].empty()) {
    *error = SE_ERR_FNF;
    return 0;
  }
  std::vector<char*> argv;
  // posix_spawnp takes non-const char pointers; args outlives the call, so the pointers stay
  // valid.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Our descriptors (instance lock, database) stay ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // Blocked signals and ignored dispositions survive exec, so the child starts with an empty mask
  // and with SIGPIPE and SIGCHLD at their defaults, whatever the host set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // POSIX_SPAWN_SETSID makes the child a session and process-group leader, so its pid also names
  // its group; kill(-pid) in the help viewer code relies on this.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) return pid;
  if (rc == EACCES || rc == EPERM)
    *error = SE_ERR_ACCESSDENIED;
  else if (rc == ENOMEM)
    *error = SE_ERR_OOM;
  else if (rc == ENOENT && !directory.empty() && !IsFolder(directory))
    *error = SE_ERR_PNF;
  else
    *error = SE_ERR_FNF;
  return 0;
}

void WhenEnded(pid_t pid, std::function<void()> then) {
  try {
    // WNOWAIT leaves the ended child waitable, so it is reaped only by then(); the help viewer
    // code relies on that to reap under its own lock.
    std::thread([pid, then = std::move(then)] {
      siginfo_t info;
      // Retried on EINTR; any other failure, such as the child already being reaped, runs then()
      // at once.
      while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      then();
    }).detach();
  } catch (const std::system_error&) {
  }
}

int Spawn(const std::vector<std::string>& args, const std::string& directory) {
  int error = 0;
  pid_t pid = StartProcess(args, directory, &error);
  if (pid == 0) return error;
  WhenEnded(pid, [pid] {
    // The child has already ended, so this blocking wait returns at once and removes it.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  return kShellOk;
}

std::vector<std::string> EntryCommand(const std::string& entryPath, std::string_view argument) {
  auto entry = xdg::ReadDesktopEntry(entryPath);
  if (!entry || entry->exec.empty()) return {};
  return xdg::ExpandExec(entry->exec, argument);
}

}  // namespace detail

int FindExecutable(std::string_view file, std::string_view directory, std::string* program) {
  std::string path = detail::NativePath(file, directory);
  if (path.empty()) return SE_ERR_PNF;
  if (!detail::IsFile(path)) return MissingFileError(path);
  std::string entry = xdg::DefaultApplicationFor(xdg::MimeTypeOfName(path));
  if (entry.empty()) return SE_ERR_NOASSOC;
  // program gets the path of the desktop entry associated with the file's type, not the program
  // that entry runs.
  if (program) *program = entry;
  return kShellOk;
}

int ShellExecute(std::string_view verb, std::string_view file, std::string_view parameters,
                 std::string_view directory, int /*showCommand*/) {
  // Any verb but "open" (or none) is refused: "print" gives SE_ERR_NOASSOC.
  if (!verb.empty() && verb != "open") return SE_ERR_NOASSOC;
  if (file.empty()) return SE_ERR_FNF;
  std::string dir = directory.empty() ? "" : paths::ToNative(directory);
  std::string path = detail::NativePath(file, directory);
  bool exists = !path.empty() && detail::IsFile(path);
  // As Windows' shell does, "www.name" that names no file is a web address.
  std::string url(file);
  if (!exists && StartsWithNoCase(file, "www.")) url = "http://" + url;
  // Schemes are handled before any file lookup, so "mailto:a@b" never reaches the path checks.
  if (std::string scheme = SchemeOf(url); !scheme.empty()) {
    std::string handler = xdg::DefaultApplicationFor("x-scheme-handler/" + scheme);
    if (handler.empty()) return SE_ERR_NOASSOC;
    return LaunchEntry(handler, url, dir);
  }
  if (path.empty()) return SE_ERR_PNF;
  // More than 8 characters, so a file named just ".desktop" is a document.
  bool isEntry = path.size() > 8 && path.compare(path.size() - 8, 8, ".desktop") == 0;
  if (exists && isEntry && TrustedLauncher(path)) return LaunchEntry(path, parameters, dir);
  // A program named without a folder is looked for in $PATH.
  if (!exists && file.find_first_of("/\\") == std::string_view::npos) {
    std::string found = xdg::FindInPath(file);
    if (found.empty()) return SE_ERR_FNF;
    path = found;
    exists = true;
  }
  if (!exists) return MissingFileError(path);
  // Any other desktop file is a document, never a program.
  if (!isEntry && access(path.c_str(), X_OK) == 0) {
    std::vector<std::string> argv{path};
    // parameters is passed whole as one argument, not split: "a b" arrives as the single argument
    // "a b".
    if (!parameters.empty()) argv.emplace_back(parameters);
    return detail::Spawn(argv, dir);
  }
  std::string handler = xdg::DefaultApplicationFor(xdg::MimeTypeOfName(path));
  if (handler.empty()) return SE_ERR_NOASSOC;
  // A full path: the program may start elsewhere, and "-name" must not read as an option.
  if (path.front() != '/') path = paths::CurrentFolder() + "/" + path;
  return LaunchEntry(handler, path, dir);
}

int MessageBox(std::string_view text, std::string_view caption, unsigned style) {
  {
    std::lock_guard lock(g_boxMutex);
    // Recorded before anything is shown, so tests see the box in headless runs as well; every path
    // returns IDOK.
    g_lastBox = MessageBoxRecord{std::string(text), std::string(caption), style};
    ++g_boxCount;
  }
  std::string t(text), c(caption);
  if (forms::Application::Headless()) {
    std::fprintf(stderr, "[%s] %s\n", c.c_str(), t.c_str());
    return IDOK;
  }
  forms::ShowMessageBox(t, c, style);
  return IDOK;
}

std::optional<MessageBoxRecord> LastMessageBox() {
  std::lock_guard lock(g_boxMutex);
  return g_lastBox;
}

int MessageBoxCount() {
  std::lock_guard lock(g_boxMutex);
  return g_boxCount;
}

void ClearMessageBoxes() {
  std::lock_guard lock(g_boxMutex);
  g_lastBox.reset();
  g_boxCount = 0;
}

}  // namespace platform::shell

namespace platform::shell {

std::intptr_t ShellExecuteA(win::HWND, const char* verb, const char* file,
                            const char* parameters, const char* directory, int showCommand) {
  // A null verb means open, and a null file gives SE_ERR_FNF, as with empty strings.
  auto view = [](const char* s) { return s ? std::string_view(s) : std::string_view(); };
  return ShellExecute(view(verb), view(file), view(parameters), view(directory), showCommand);
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (i == line.size()) return args;
  // The program: up to the closing quote when quoted, else up to a blank; "\" is literal.
  std::string program;
  // A quoted program ends at the next quote with no escapes: "\"C:\\Program Files\\x.exe\" /a"
  // gives "C:\\Program Files\\x.exe", and characters right after the quote join it ("\"a b\"c"
  // gives "a bc").
  if (line[i] == '"') {
    std::size_t end = line.find('"', i + 1);
    if (end == std::string_view::npos) end = line.size();
    program.assign(line.substr(i + 1, end - i - 1));
    i = end < line.size() ? end + 1 : end;
  }
  while (i < line.size() && !blank(line[i])) program += line[i++];
  args.push_back(program);

  while (true) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      // Backslashes count only before a quote: 2n of them give n backslashes and the quote toggles
      // quoting; 2n+1 give n and a literal quote. Three backslashes and a quote give one backslash
      // and a quote.
      if (line[i] == '\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (line[i] == '"') {
        // Inside quotes a doubled quote gives one literal quote and quoting goes on.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    // An argument is kept even when empty: a bare "\"\"" gives "".
    args.push_back(std::move(arg));
  }
  return args;
}

win::UINT WinExec(const char* commandLine, win::UINT /*showCommand*/) {
  std::vector<std::string> argv = SplitCommandLine(commandLine ? commandLine : "");
  // An empty or blank line starts nothing and answers 0.
  if (argv.empty() || argv[0].empty()) return 0;
  if (argv[0].find_first_of("/\\") != std::string::npos) {
    argv[0] = paths::ToNative(argv[0]);
    if (argv[0].empty()) return SE_ERR_PNF;
    if (!detail::IsFile(argv[0])) return MissingFileError(argv[0]);
    // A relative path names a program, not an option or a $PATH lookup.
    if (argv[0].front() != '/') argv[0] = paths::CurrentFolder() + "/" + argv[0];
  } else {
    argv[0] = xdg::FindInPath(argv[0]);
    if (argv[0].empty()) return SE_ERR_FNF;
  }
  // kShellOk or an SE_ERR_ code, carried in a UINT.
  return win::UINT(detail::Spawn(argv, ""));
}

}  // namespace platform::shell

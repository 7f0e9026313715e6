// HTML Help through the desktop's viewer for compiled HTML files.
#include "platform/shell/htmlhelp.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/shell/xdg.h"

extern char** environ;

namespace platform::shell {
namespace {

std::mutex g_mutex;
std::map<std::string, pid_t> g_viewers;  // real path of the file -> its viewer

bool IsFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Forgets the viewers that have ended (reaping them). Called with g_mutex held.
void ReapEnded() {
  for (auto it = g_viewers.begin(); it != g_viewers.end();) {
    int status;
    pid_t r = ::waitpid(it->second, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
      ++it;
    else
      it = g_viewers.erase(it);  // ended, or not ours to wait for any more
  }
}

// Starts argv in a session of its own, without our descriptors; 0 on failure.
pid_t StartDetached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t mask, defaults;
  sigemptyset(&mask);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : 0;
}

// Ends a viewer's session: politely, then for good after a second.
void EndViewer(pid_t pid) {
  ::kill(-pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r != 0 && !(r < 0 && errno == EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool DisplayTopic(std::string_view file, const char* topic) {
  std::string name(file), page;
  // "file.chm::/page.htm" names a page; "file.chm>window" a window, which we do not have.
  if (std::size_t sep = name.find("::"); sep != std::string::npos) {
    page = name.substr(sep + 2);
    name.resize(sep);
  }
  std::string path = paths::ToNative(name);
  if (!IsFile(path)) {
    std::size_t gt = name.rfind('>');
    if (gt == std::string::npos) return false;
    path = paths::ToNative(name.substr(0, gt));
    if (!IsFile(path)) return false;
  }
  if (std::size_t gt = page.find('>'); gt != std::string::npos) page.resize(gt);
  if (topic && *topic) page = topic;
  if (path.front() != '/') path = paths::CurrentFolder() + "/" + path;
  std::string key = RealPath(path);

  std::lock_guard lock(g_mutex);
  ReapEnded();
  if (g_viewers.count(key)) return true;
  std::string entry = xdg::DefaultApplicationFor(xdg::MimeTypeOfName(path));
  if (entry.empty()) return false;
  auto desktop = xdg::ReadDesktopEntry(entry);
  if (!desktop || desktop->exec.empty()) return false;
  std::vector<std::string> argv = xdg::ExpandExec(desktop->exec, HtmlHelpViewerArgument(path, page));
  if (argv.empty() || argv[0].empty()) return false;
  pid_t pid = StartDetached(argv);
  if (pid == 0) return false;
  g_viewers[key] = pid;
  return true;
}

}  // namespace

std::string HtmlHelpViewerArgument(const std::string& absolutePath, std::string_view page) {
  while (!page.empty() && (page.front() == '/' || page.front() == '\\')) page.remove_prefix(1);
  if (page.empty()) return absolutePath;
  return "file:" + absolutePath + "#xchm:/" + std::string(page);
}

bool HtmlHelpA(win::HWND /*caller*/, std::string_view file, win::UINT command, std::uintptr_t data) {
  switch (command) {
    case HH_DISPLAY_TOPIC:
      return DisplayTopic(file, reinterpret_cast<const char*>(data));
    case HH_CLOSE_ALL: {
      std::lock_guard lock(g_mutex);
      ReapEnded();
      for (auto& [path, pid] : g_viewers) EndViewer(pid);
      g_viewers.clear();
      return true;
    }
    default:
      return false;
  }
}

int HtmlHelpOpenViewers() {
  std::lock_guard lock(g_mutex);
  ReapEnded();
  return static_cast<int>(g_viewers.size());
}

}  // namespace platform::shell

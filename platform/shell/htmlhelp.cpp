// HTML Help through the desktop's viewer for compiled HTML files.
#include "platform/shell/htmlhelp.h"

#include <signal.h>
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
#include "platform/shell/bring_forward.h"
#include "platform/shell/launch.h"
#include "platform/shell/xdg.h"

extern char** environ;

namespace platform::shell {
namespace {

struct Viewer {
  pid_t pid;
  std::string page;  // the page it was started on, "" for none
};
std::mutex g_mutex;
// Real path of the file -> its viewer. Never destroyed: the thread that waits for a viewer's
// end may still reach it while the host exits.
std::map<std::string, Viewer>& g_viewers = *new std::map<std::string, Viewer>;

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Forgets the viewers that have ended (reaping them). Called with g_mutex held.
void ReapEnded() {
  for (auto it = g_viewers.begin(); it != g_viewers.end();) {
    int status;
    pid_t r = ::waitpid(it->second.pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
      ++it;
    else
      it = g_viewers.erase(it);  // ended, or not ours to wait for any more
  }
}

// Ends the viewers' sessions: politely, then for good those still there after a second; each
// is reaped.
void EndViewers(std::vector<pid_t> pids) {
  for (pid_t pid : pids) ::kill(-pid, SIGTERM);
  for (int i = 0; i < 100 && !pids.empty(); ++i) {
    std::erase_if(pids, [](pid_t pid) {
      pid_t r = ::waitpid(pid, nullptr, WNOHANG);
      return r != 0 && !(r < 0 && errno == EINTR);
    });
    if (!pids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t pid : pids) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Ends every viewer started here. Called with g_mutex held.
void EndAll() {
  ReapEnded();
  std::vector<pid_t> pids;
  for (auto& [path, viewer] : g_viewers) pids.push_back(viewer.pid);
  g_viewers.clear();
  EndViewers(std::move(pids));
}

// The viewers live as long as the program that opened them, as its own help windows would:
// they end when it exits (or when this library is unloaded). A child forked by the program
// and exiting leaves them alone: they are not its children, so it forgets them unended.
bool g_endAtExit = false;
void EndAllAtExit() {
  std::lock_guard lock(g_mutex);
  EndAll();
}

// A page inside the file, without the leading slashes it may be given with.
std::string PageName(std::string_view page) {
  while (!page.empty() && (page.front() == '/' || page.front() == '\\')) page.remove_prefix(1);
  return std::string(page);
}

bool DisplayTopic(std::string_view file, const char* topic) {
  std::string name(file), page;
  // "file.chm::/page.htm" names a page; "file.chm>window" a window, which we do not have.
  if (std::size_t sep = name.find("::"); sep != std::string::npos) {
    page = name.substr(sep + 2);
    name.resize(sep);
  }
  std::string path = paths::ToNative(name);
  if (!detail::IsFile(path)) {
    std::size_t gt = name.rfind('>');
    if (gt == std::string::npos) return false;
    path = paths::ToNative(name.substr(0, gt));
    if (!detail::IsFile(path)) return false;
  }
  if (std::size_t gt = page.find('>'); gt != std::string::npos) page.resize(gt);
  if (topic && *topic) page = topic;
  if (path.front() != '/') path = paths::CurrentFolder() + "/" + path;
  std::string key = RealPath(path);

  page = PageName(page);
  std::lock_guard lock(g_mutex);
  ReapEnded();
  // The file's viewer shows the page asked for: the open one when it shows that page, brought
  // forward, else a new one in its place (the viewer cannot be told to turn to another page).
  auto open = g_viewers.find(key);
  if (open != g_viewers.end() && open->second.page == page) {
    BringForwardWindowsOf(open->second.pid);
    return true;
  }
  std::string entry = xdg::DefaultApplicationFor(xdg::MimeTypeOfName(path));
  if (entry.empty()) return false;
  std::vector<std::string> argv = detail::EntryCommand(entry, HtmlHelpViewerArgument(path, page));
  int error = 0;
  pid_t pid = detail::StartProcess(argv, "", &error);
  if (pid == 0) return false;
  if (open != g_viewers.end()) EndViewers({open->second.pid});
  if (!g_endAtExit) g_endAtExit = std::atexit(EndAllAtExit) == 0;
  g_viewers[key] = Viewer{pid, page};
  // Reaped as soon as it ends, not at the next call. Viewers are reaped under g_mutex alone,
  // so a pid in g_viewers always names a child of ours, never a reused pid.
  detail::WhenEnded(pid, [] {
    std::lock_guard lock(g_mutex);
    ReapEnded();
  });
  return true;
}

}  // namespace

std::string HtmlHelpViewerArgument(const std::string& absolutePath, std::string_view page) {
  std::string name = PageName(page);
  if (name.empty()) return absolutePath;
  return "file:" + absolutePath + "#xchm:/" + name;
}

bool HtmlHelpA(win::HWND /*caller*/, std::string_view file, win::UINT command, std::uintptr_t data) {
  switch (command) {
    case HH_DISPLAY_TOPIC:
      return DisplayTopic(file, reinterpret_cast<const char*>(data));
    case HH_CLOSE_ALL: {
      std::lock_guard lock(g_mutex);
      EndAll();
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

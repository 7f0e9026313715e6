#include "platform/kernel/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "platform/paths/paths.h"

namespace platform::kernel {

bool PreviousInstanceRunning(std::string_view appName) {
  // Lock files held by this process, by path; their descriptors stay open until it ends.
  static std::mutex lock;
  static std::map<std::string, int> held;

  std::string name;
  for (char c : appName) name += (c == '/' || c == '\\') ? '_' : c;
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  std::string path = paths::Prefix() + name + ".lock";

  std::lock_guard guard(lock);
  if (held.count(path)) return false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;  // no lock can be taken: nothing tells of another instance
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
  }
  held[path] = fd;
  return false;
}

}  // namespace platform::kernel

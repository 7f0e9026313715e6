/*
 * Maps Windows-style paths onto a per-user prefix folder and provides file helpers on the native
 * file system. Prefix comes from an environment override, the XDG data folder or HOME, is made
 * absolute and created. DriveC is its drive_c folder, and ToNative places "C:" and
 * backslash-rooted paths under it, clamping ".." at the root. Other drives and "\\server" paths
 * map to an empty string, and any other path only has its backslashes turned into slashes.
 * Existence checks, folder creation and changing folder go through ToNative; CreateUniqueFile and
 * ReadWholeFile take native paths, and WriteFileAtomically writes a temporary sibling, syncs it
 * and renames it over the target.
 */
#include "platform/paths/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace platform::paths {
namespace {

// Creates a folder and its parents; true when it exists afterwards.
bool MakeFolders(const std::string& path) {
  // An empty path cannot be created.
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  std::string partial;
  std::size_t i = 0;
  // Tries each prefix that ends before a slash, then the whole path: "/a/b" tries "/a" and then
  // "/a/b", skipping the empty prefix before the leading slash.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    partial = path.substr(0, j);
    if (!partial.empty()) {
      // An existing component is accepted here, even if it is a file; the final stat rejects that
      // case.
      if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    i = j + 1;
  }
  // Succeeds only if the full path is now a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string s) {
  // An empty string becomes "/".
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The components of a path below a drive root, with "." dropped and ".." resolved without
// ever climbing above the root (as Windows does).
std::string ResolveBelowRoot(std::string_view rest) {
  // The parts view into rest, so they stay valid only while rest does.
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) ++j;
    std::string_view part = rest.substr(i, j - i);
    // Empty parts from repeated separators, and ".", add nothing.
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      // ".." at the root is dropped: "\a\..\..\b\" resolves to "b/".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    i = j;
  }
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // The trailing slash is kept only when something is left, so "\" gives "" and DriveC() + ""
  // stays the drive root.
  bool trailing = !rest.empty() && IsSeparator(rest.back()) && !out.empty();
  if (trailing) out += '/';
  return out;
}

struct stat StatOf(std::string_view path, bool& ok) {
  struct stat st {};
  std::string native = ToNative(path);
  // A path with no native form counts as failed without calling stat.
  ok = !native.empty() && ::stat(native.c_str(), &st) == 0;
  return st;
}

}  // namespace

std::string Prefix() {
  std::string prefix;
  if (const char* p = std::getenv("QUILLOMORPH_PREFIX"); p && *p) {
    prefix = p;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    prefix = std::string(x) + "/quillomorph";
  } else {
    const char* home = std::getenv("HOME");
    prefix = std::string(home && *home ? home : "/tmp") + "/.local/share/quillomorph";
  }
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  // From here on the prefix has no trailing slashes, except a lone "/".
  if (prefix[0] != '/') {
    // A relative prefix is taken from the folder current when it was first seen, so that
    // later changes of the current folder do not move it.
    static std::mutex lock;
    static std::map<std::string, std::string> absolute;
    std::lock_guard guard(lock);
    auto it = absolute.find(prefix);
    // Each relative prefix is resolved once per run under the mutex: "data" with current folder
    // /home/u stays /home/u/data afterwards.
    if (it == absolute.end()) it = absolute.emplace(prefix, CurrentFolder() + "/" + prefix).first;
    prefix = it->second;
  }
  // Created on each call; a failure is not reported here.
  MakeFolders(prefix);
  return WithSlash(prefix);
}

std::string DriveC() {
  std::string drive = Prefix() + "drive_c";
  MakeFolders(drive);
  return drive + "/";
}

std::string ToNative(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(path[0]))) {
    // Only drive C has a native place; "D:\x" gives an empty string.
    if (path[0] != 'c' && path[0] != 'C') return {};
    return DriveC() + ResolveBelowRoot(path.substr(2));
  }
  // "\\server\share" has no mapping; "\x" is the root of drive C:.
  if (path.size() >= 2 && path[0] == '\\' && IsSeparator(path[1])) return {};
  // A single leading backslash is the root of drive C.
  if (!path.empty() && path[0] == '\\') return DriveC() + ResolveBelowRoot(path.substr(1));
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    char s = c == '\\' ? '/' : c;
    // Runs of separators collapse: "a\\\b" becomes "a/b".
    if (s == '/' && !out.empty() && out.back() == '/') continue;
    out += s;
  }
  return out;
}

std::string ProgramFolder() {
  std::vector<char> buf(PATH_MAX + 1);
  // readlink does not terminate the buffer, so only the n bytes it returns are used.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "./";
  std::string exe(buf.data(), std::size_t(n));
  std::size_t slash = exe.rfind('/');
  // The folder is returned with its trailing slash.
  return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

std::string CurrentFolder() {
  std::vector<char> buf(PATH_MAX + 1);
  // An empty string when the current folder cannot be read.
  if (!::getcwd(buf.data(), buf.size())) return {};
  std::string cwd = buf.data();
  while (cwd.size() > 1 && cwd.back() == '/') cwd.pop_back();
  return cwd;
}

bool SetCurrentFolder(std::string_view path) {
  std::string native = ToNative(path);
  return !native.empty() && ::chdir(native.c_str()) == 0;
}

bool FolderExists(std::string_view path) {
  bool ok = false;
  struct stat st = StatOf(path, ok);
  return ok && S_ISDIR(st.st_mode);
}

bool FileExists(std::string_view path) {
  bool ok = false;
  struct stat st = StatOf(path, ok);
  return ok && S_ISREG(st.st_mode);
}

bool MakeFolder(std::string_view path) {
  std::string native = ToNative(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // Only the last component is created, so its parent must already exist; the lone "/" is kept.
  return !native.empty() && ::mkdir(native.c_str(), 0755) == 0;
}

int CreateUniqueFile(const std::string& prefix, int mode, std::string& name) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // Seeded once per thread from random_device, the process id and the clock.
  thread_local std::mt19937_64 random(std::random_device{}() ^ std::uint64_t(::getpid()) << 32 ^
                                      std::uint64_t(now));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix;
    // Six characters from the 62 letters and digits; sizeof minus one leaves out the terminating
    // null.
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    // Created with 0666, the kernel takes the umask off; a given mode is set afterwards.
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode < 0 ? 0666 : 0600);
    if (fd < 0) {
      // A name already in use is retried, up to 100 names.
      if (errno == EEXIST) continue;
      return -1;
    }
    if (mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0) {
      // errno is saved so the fchmod error survives the close and unlink.
      int err = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = err;
      return -1;
    }
    return fd;
  }
  // Every one of the 100 names was already in use.
  errno = EEXIST;
  return -1;
}

ReadResult ReadWholeFile(const std::string& native, std::size_t maxBytes, std::string* bytes) {
  // Cleared first, so every result other than kRead leaves bytes empty.
  bytes->clear();
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ReadResult::kCannotOpen;
  ReadResult result = ReadResult::kRead;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result = ReadResult::kReadError;
  } else if (!S_ISREG(st.st_mode)) {
    result = ReadResult::kNotRegular;
  } else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    // A file larger than the limit is rejected before any read.
    result = ReadResult::kTooBig;
  } else {
    // Room for one byte more than the file says it holds, to tell one that holds more, and
    // for whole pages of a file under /proc (some read only in multiples of 8 bytes).
    bytes->resize(std::min(std::max(static_cast<std::size_t>(st.st_size) + 1, std::size_t{4096}),
                           maxBytes + 1));
    std::size_t got = 0;
    for (;;) {
      // When the buffer is full, holding more than maxBytes means the file is too big; otherwise
      // the buffer grows. With maxBytes 10 and a 10-byte file, the buffer holds 11, two reads give
      // 10 and then 0, and the result is kRead; an 11th byte gives kTooBig.
      if (got == bytes->size()) {
        if (got > maxBytes) {
          result = ReadResult::kTooBig;
          break;
        }
        bytes->resize(std::min(got * 2 + 4096, maxBytes + 1));
      }
      const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
      // A read cut short by a signal is retried.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = ReadResult::kReadError;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // On any failure, bytes already read are discarded.
    bytes->resize(result == ReadResult::kRead ? got : 0);
  }
  // Saved so that close cannot replace the errno callers see.
  const int error = errno;
  ::close(fd);
  errno = error;
  return result;
}

bool WriteFileAtomically(std::string_view path, std::string_view bytes) {
  std::string native = ToNative(path);
  if (native.empty() || native.back() == '/') return false;
  std::size_t slash = native.rfind('/');
  // folder keeps its trailing slash, or is "." when the path has no slash; it is also opened below
  // to sync the folder.
  std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? native : native.substr(slash + 1);
  // The new file takes the old one's permissions, else those of any new file.
  struct stat old {};
  // -1 makes CreateUniqueFile use 0666 less the umask.
  int mode = ::stat(native.c_str(), &old) == 0 ? int(old.st_mode & 07777) : -1;
  std::string tmp;
  // The temporary file ".base.XXXXXX" sits in the target's folder, so the rename stays on one file
  // system and replaces the target in one step.
  int fd = CreateUniqueFile((slash == std::string::npos ? std::string() : folder) + "." + base + ".",
                            mode, tmp);
  if (fd < 0) return false;
  bool ok = true;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= std::size_t(n);
  }
  // Synced before the rename, so the data is on disk before the name points to it.
  ok = ok && ::fsync(fd) == 0;
  // close runs even after an earlier failure, and its own failure also counts.
  ok = ::close(fd) == 0 && ok;
  // rename is tried only when every earlier step succeeded.
  ok = ok && ::rename(tmp.c_str(), native.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable; a failure here is ignored because the new
  // file is already in place.
  if (int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  // Lowers each character with the one-character overload declared in the header.
  for (char& c : r) c = AsciiLower(c);
  return r;
}

bool SameAsciiName(std::string_view a, std::string_view b) {
  // Both ranges are passed, so names of different lengths are never equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace platform::paths

// CFile, CMemFile, CArchive and the file status services on POSIX files.
#include "platform/afx/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/paths/paths.h"

namespace platform::afx {
namespace {

// Maps a CFileException cause to a fixed text. The table is indexed by the cause value, so its
// order must follow the causes up to endOfFile. Any other value reads "file error".
const char* CauseText(int cause) {
  static const char* const texts[] = {
      "no error",         "file error",        "file not found",   "bad path",
      "too many open files", "access denied",  "invalid file",     "cannot remove the current folder",
      "folder full",      "bad seek",          "input/output error", "sharing violation",
      "lock violation",   "disk full",         "end of file",
  };
  return cause >= 0 && cause <= CFileException::endOfFile ? texts[cause] : "file error";
}

// True when no user, group or other write bit is set. This decides read-only status, not whether
// this process may actually write.
bool NoWriteBits(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Relative paths are prefixed with the current folder without resolving "." or "..": "a/b" in
// /home becomes "/home/a/b".
std::string Absolute(const std::string& native) {
  if (native.empty() || native.front() == '/') return native;
  return paths::CurrentFolder() + "/" + native;
}

BYTE AttributesOf(const std::string& path, const struct stat& st) {
  BYTE attr = 0;
  // Every non-folder counts as archive. Dot names other than "." and ".." are marked hidden.
  if (S_ISDIR(st.st_mode))
    attr |= CFile::directory;
  else
    attr |= CFile::archive;
  if (NoWriteBits(st.st_mode)) attr |= CFile::readOnly;
  std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 1 && name[0] == '.' && name != "..") attr |= CFile::hidden;
  return attr;
}

// Creation time: the birth time where the file system keeps one, else the earliest time known.
std::time_t CreationTime(int dirfd, const char* path, int flags, const struct stat& st) {
  struct statx sx;
  // The mask check matters because statx can succeed without filling in the birth time.
  if (::statx(dirfd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    return static_cast<std::time_t>(sx.stx_btime.tv_sec);
  return std::min(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
}

void FillStatus(const std::string& fullName, const struct stat& st, std::time_t created,
                CFileStatus& status) {
  status.m_ctime = created;
  status.m_mtime = st.st_mtim.tv_sec;
  status.m_atime = st.st_atim.tv_sec;
  // Folders report a size of 0.
  status.m_size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
  status.m_attribute = AttributesOf(fullName, st);
  status.m_szFullName = fullName;
}

}  // namespace

// ---- CFileException ----

CFileException::CFileException(int cause, long osError, std::string fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {
  // The message is the cause text, then the file name and the system error text when each is
  // given, e.g. "file not found: a.txt (No such file or directory)".
  message_ = CauseText(cause);
  if (!m_strFileName.empty()) message_ += ": " + m_strFileName;
  if (osError > 0) message_ += std::string(" (") + std::strerror(static_cast<int>(osError)) + ")";
}

int CFileException::OsErrorToException(long osError) {
  // 0 maps to none; any errno not listed becomes genericException.
  switch (osError) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return accessDenied;
    case EBADF: return invalidFile;
    case EBUSY: return sharingViolation;
    case ESPIPE: return badSeek;
    case EIO: return hardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
  }
}

void CFileException::ThrowOsError(long osError, const std::string& fileName) {
  throw CFileException(OsErrorToException(osError), osError, fileName);
}

// ---- CFile ----

CFile::CFile(const std::string& fileName, UINT openFlags) {
  CFileException error;
  // A failed open throws the filled-in exception, so a constructed CFile is open.
  if (!Open(fileName, openFlags, &error)) throw error;
}

CFile::~CFile() {
  if (!IsOpen()) return;
  // When the object is destroyed while an exception raised after the open is unwinding, the
  // pending work is discarded, so an unfinished replacement never takes the file's place.
  if (std::uncaught_exceptions() > openExceptions_) {
    Abort();
    return;
  }
  // A failed commit is swallowed here. Close has already removed the temporary file on that path.
  try {
    Close();
  } catch (const CFileException&) {
    // The old file stays; a destructor has no one to tell.
  }
}

bool CFile::Open(const std::string& fileName, UINT openFlags, CFileException* error) {
  auto fail = [&](int err) {
    if (error) *error = CFileException(CFileException::OsErrorToException(err), err, fileName);
    return false;
  };
  // Reopening an open CFile discards its current file as Abort does, without committing it.
  if (IsOpen()) Abort();
  std::string native = paths::ToNative(fileName);
  if (native.empty()) return fail(ENOENT);
  // The low two bits hold the access mode. The value 3 is no valid mode and is refused as EINVAL.
  UINT access = openFlags & 0x3;
  if (access == 3) return fail(EINVAL);
  bool writes = access != modeRead;
  bool create = (openFlags & modeCreate) != 0;
  // Only a create that writes and does not ask for modeNoTruncate replaces the file. modeCreate
  // with modeNoTruncate opens in place and keeps the content.
  bool replace = create && writes && !(openFlags & modeNoTruncate);

  struct stat st;
  bool exists = ::stat(native.c_str(), &st) == 0;
  // Folders, and files with no write bit when writing, are refused with EACCES before anything is
  // opened.
  if (exists && S_ISDIR(st.st_mode)) return fail(EACCES);
  if (exists && writes && NoWriteBits(st.st_mode)) return fail(EACCES);

  int fd = -1;
  std::string temp;
  if (replace) {
    // The replacement is written beside the file (the link's target for a symbolic link) and
    // renamed over it at Close.
    if (exists) {
      char real[PATH_MAX];
      // realpath resolves links, so the temporary file sits beside the target and is renamed over
      // it rather than over the link. A failed realpath keeps the given path.
      if (::realpath(native.c_str(), real)) native = real;
    }
    // The temporary name starts with the path and a dot. An existing file's permission bits carry
    // over to the replacement; -1 is passed when there is no file.
    fd = paths::CreateUniqueFile(native + ".", exists ? int(st.st_mode & 07777) : -1, temp);
    if (fd < 0) return fail(errno);
  } else {
    int flags = O_CLOEXEC | (access == modeRead ? O_RDONLY : access == modeWrite ? O_WRONLY : O_RDWR);
    if (create) flags |= O_CREAT;
    // No O_TRUNC here: the old content remains, and writes overwrite it from the start.
    fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0) return fail(errno);
    struct stat opened;
    // Anything but a regular file, such as a device or a pipe, is closed and refused. A failed
    // fstat lets the open stand.
    if (::fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return fail(EACCES);
    }
  }
  fd_ = fd;
  path_ = native;
  temp_ = temp;
  // Records how many exceptions are in flight, so the destructor can tell one raised later from
  // one already unwinding at open.
  openExceptions_ = std::uncaught_exceptions();
  return true;
}

void CFile::ThrowLast() const { CFileException::ThrowOsError(errno, path_); }

UINT CFile::Read(void* buffer, UINT count) {
  if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, path_);
  auto* out = static_cast<char*>(buffer);
  UINT done = 0;
  // Loops until count bytes are read or end of file, retrying on EINTR. A short result means end
  // of file was reached.
  while (done < count) {
    ssize_t n = ::read(fd_, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLast();
    }
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, UINT count) {
  if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, path_);
  const auto* in = static_cast<const char*>(buffer);
  UINT done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLast();
    }
    // A write that takes no bytes while some remain is reported as disk full rather than retried.
    if (n == 0) CFileException::ThrowOsError(ENOSPC, path_);
    done += static_cast<UINT>(n);
  }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, path_);
  // Any value other than current or end seeks from the start.
  int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
  off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) throw CFileException(CFileException::badSeek, errno, path_);
  return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const {
  // A closed file or a failed lseek answers 0 instead of throwing. GetLength does the same.
  if (!IsOpen()) return 0;
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  return pos < 0 ? 0 : static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
  struct stat st;
  if (!IsOpen() || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<ULONGLONG>(st.st_size);
}

void CFile::Flush() {
  // EINVAL from fdatasync is ignored; any other failure throws.
  if (IsOpen() && ::fdatasync(fd_) != 0 && errno != EINVAL) ThrowLast();
}

void CFile::Close() {
  if (!IsOpen()) return;
  int fd = fd_;
  // fd_ is cleared first, so a throw below still leaves the CFile closed for the destructor.
  fd_ = -1;
  if (temp_.empty()) {
    if (::close(fd) != 0 && errno != EINTR) CFileException::ThrowOsError(errno, path_);
    return;
  }
  std::string temp;
  // temp_ is emptied before any step can fail, so neither Abort nor a second Close touches the
  // temporary file again.
  temp.swap(temp_);
  int err = 0;
  // The data is synced before the rename, and the first error wins. A failed sync or close skips
  // the rename, keeps the original file and deletes the temporary one.
  if (::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
  if (!err && ::rename(temp.c_str(), path_.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    CFileException::ThrowOsError(err, path_);
  }
}

// Closes without committing: errors are ignored and any replacement is deleted, leaving the
// original file as it was.
void CFile::Abort() {
  if (!IsOpen()) return;
  ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool CFile::GetStatus(CFileStatus& status) const {
  struct stat st;
  if (!IsOpen() || ::fstat(fd_, &st) != 0) return false;
  // AT_EMPTY_PATH with an empty path makes statx describe the open descriptor itself.
  FillStatus(Absolute(path_), st, CreationTime(fd_, "", AT_EMPTY_PATH, st), status);
  return true;
}

bool CFile::GetStatus(const std::string& fileName, CFileStatus& status) {
  std::string native = paths::ToNative(fileName);
  struct stat st;
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return false;
  // stat follows symbolic links, as does statx with flags 0, so both describe the target.
  FillStatus(Absolute(native), st, CreationTime(AT_FDCWD, native.c_str(), 0, st), status);
  return true;
}

void CFile::SetStatus(const std::string& fileName, const CFileStatus& status,
                      ZeroTime zeroMtime) {
  std::string native = paths::ToNative(fileName);
  struct stat st;
  // A name that maps to no native path is reported as not found.
  if (native.empty() || ::stat(native.c_str(), &st) != 0)
    CFileException::ThrowOsError(native.empty() ? ENOENT : errno, fileName);
  // Windows opens the file for writing to set its times: folders, read-only files and files
  // we may not write are refused.
  if (!S_ISREG(st.st_mode) || NoWriteBits(st.st_mode))
    throw CFileException(CFileException::accessDenied, EACCES, fileName);
  // With m_mtime 0 and ZeroTime::NotGiven no time is changed, though the checks above still throw.
  if (status.m_mtime == 0 && zeroMtime == ZeroTime::NotGiven) return;
  int fd = ::open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) CFileException::ThrowOsError(errno, fileName);
  struct timespec times[2];
  times[0].tv_sec = status.m_atime;
  // An m_atime of 0 leaves the access time alone through UTIME_OMIT. The modification time is
  // always set, in whole seconds only.
  times[0].tv_nsec = status.m_atime != 0 ? 0 : UTIME_OMIT;
  times[1].tv_sec = status.m_mtime;
  times[1].tv_nsec = 0;
  int rc = ::futimens(fd, times);
  // errno is saved before close can overwrite it.
  int err = errno;
  ::close(fd);
  if (rc != 0) CFileException::ThrowOsError(err, fileName);
}

// ---- CMemFile ----

bool CMemFile::Open(const std::string&, UINT, CFileException*) { return true; }

UINT CMemFile::Read(void* buffer, UINT count) {
  // A position at or past the end reads 0 bytes. Reads never fail.
  std::size_t n = pos_ < data_.size() ? std::min<std::size_t>(count, data_.size() - pos_) : 0;
  if (n) std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  // Writing past the end grows the buffer to pos_ + count: at pos_ 10 with 4 bytes stored, writing
  // 2 resizes it to 12.
  if (pos_ + count > data_.size()) data_.resize(pos_ + count);
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ += count;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
  LONGLONG base = from == current ? static_cast<LONGLONG>(pos_)
                  : from == end   ? static_cast<LONGLONG>(data_.size())
                                  : 0;
  // An offset that would go below 0 or overflow throws badSeek: base 5 with offset -6 throws.
  // Seeking past the end only moves pos_.
  if (offset < -base || offset > LLONG_MAX - base)
    throw CFileException(CFileException::badSeek, EINVAL);
  pos_ = static_cast<std::size_t>(base + offset);
  return pos_;
}

// ---- CArchive ----

UINT CArchive::Read(void* buffer, UINT count) {
  // Reading from a storing archive throws writeOnly. A zero count never reaches the file.
  if (!IsLoading()) throw CArchiveException(CArchiveException::writeOnly);
  return count ? file_->Read(buffer, count) : 0;
}

void CArchive::Write(const void* buffer, UINT count) {
  if (IsLoading()) throw CArchiveException(CArchiveException::readOnly);
  if (count) file_->Write(buffer, count);
}

ULONGLONG CArchive::BytesLeft() const {
  // 0 when the position is at or past the end.
  ULONGLONG length = file_->GetLength(), pos = file_->GetPosition();
  return length > pos ? length - pos : 0;
}

void CArchive::Flush() {
  // Transfers are not buffered here; the file makes them durable at its close.
}

// ---- Objects ----

namespace {

// Tags of the object stream: 0 is a null object, 0xFFFF introduces a new class, the 0x8000 bit
// marks a class reference, and 0x7FFF escapes to a 32-bit index whose top bit marks a class.
constexpr std::uint16_t kNullTag = 0;
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTag = 0x8000;
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kBigClassTag = 0x80000000u;
constexpr std::uint32_t kMaxIndex = 0x7FFFFFFEu;
constexpr std::size_t kMaxClassName = 64;

struct ClassList {
  std::mutex mutex;
  // Every class registered by a live CClassInit. FromName searches it under the mutex.
  std::vector<const CRuntimeClass*> classes;
};
ClassList& Classes() {
  static ClassList list;
  return list;
}

}  // namespace

// Schema 0xFFFF marks CObject as not storable, and WriteClass refuses it.
const CRuntimeClass CObject::classCObject{"CObject", 0xFFFF, nullptr, nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  // Walks the base chain, starting with the class itself.
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return true;
  return false;
}

const CRuntimeClass* CRuntimeClass::FromName(const std::string& name) {
  ClassList& list = Classes();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (const CRuntimeClass* c : list.classes)
    if (name == c->m_lpszClassName) return c;
  return nullptr;
}

CClassInit::CClassInit(const CRuntimeClass* cls) : m_pClass(cls) {
  ClassList& list = Classes();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.classes.push_back(cls);
}

CClassInit::~CClassInit() {
  ClassList& list = Classes();
  std::lock_guard<std::mutex> lock(list.mutex);
  auto it = std::find(list.classes.begin(), list.classes.end(), m_pClass);
  // Removes a single registration, so paired constructions and destructions balance.
  if (it != list.classes.end()) list.classes.erase(it);
}

void CArchive::WriteWord(std::uint16_t v) {
  // Little-endian order: 0x1234 is written as the bytes 34 12.
  BYTE b[2] = {BYTE(v), BYTE(v >> 8)};
  Write(b, 2);
}

void CArchive::WriteDword(std::uint32_t v) {
  BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  Write(b, 4);
}

std::uint16_t CArchive::ReadWord() {
  BYTE b[2];
  if (Read(b, 2) != 2) throw CArchiveException(CArchiveException::endOfFile);
  return std::uint16_t(b[0] | b[1] << 8);
}

std::uint32_t CArchive::ReadDword() {
  BYTE b[4];
  if (Read(b, 4) != 4) throw CArchiveException(CArchiveException::endOfFile);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
         std::uint32_t(b[3]) << 24;
}

void CArchive::WriteIndex(std::uint32_t index, bool isClass) {
  // Indexes below 0x7FFF fit in one word with the class bit. Larger ones write the escape and then
  // a dword: class index 5 is 0x8005, and object index 40000 is 0x7FFF followed by 40000.
  if (index < kBigObjectTag) {
    WriteWord(std::uint16_t(index | (isClass ? kClassTag : 0)));
  } else {
    WriteWord(kBigObjectTag);
    WriteDword(index | (isClass ? kBigClassTag : 0));
  }
}

void CArchive::WriteClass(const CRuntimeClass* cls) {
  if (IsLoading()) throw CArchiveException(CArchiveException::readOnly);
  if (!cls || cls->m_wSchema == 0xFFFF) throw CArchiveException(CArchiveException::badClass);
  // A class written before is sent as a reference to its index.
  if (auto it = stored_.find(cls); it != stored_.end()) {
    WriteIndex(it->second, true);
    return;
  }
  std::size_t length = std::strlen(cls->m_lpszClassName);
  if (length > kMaxClassName) throw CArchiveException(CArchiveException::badClass);
  if (stored_.size() + 1 > kMaxIndex) throw CArchiveException(CArchiveException::badIndex);
  WriteWord(kNewClassTag);
  WriteWord(std::uint16_t(cls->m_wSchema));
  WriteWord(std::uint16_t(length));
  Write(cls->m_lpszClassName, UINT(length));
  // Classes and objects share one numbering in stored_, from 1, in the order they are first
  // written. The class is numbered only after its header is written.
  stored_.emplace(cls, std::uint32_t(stored_.size() + 1));
}

void CArchive::WriteObject(const CObject* object) {
  if (IsLoading()) throw CArchiveException(CArchiveException::readOnly);
  if (!object) {
    WriteWord(kNullTag);
    return;
  }
  // An object written before is stored as a back reference, so a shared pointer is written once.
  if (auto it = stored_.find(object); it != stored_.end()) {
    WriteIndex(it->second, false);
    return;
  }
  WriteClass(object->GetRuntimeClass());
  if (stored_.size() + 1 > kMaxIndex) throw CArchiveException(CArchiveException::badIndex);
  // The object is numbered before its Serialize runs, so a reference back to it from inside writes
  // an index instead of recursing.
  stored_.emplace(object, std::uint32_t(stored_.size() + 1));
  const_cast<CObject*>(object)->Serialize(*this);
}

CArchive::Entry CArchive::ReadEntry(const CRuntimeClass* expected) {
  if (!IsLoading()) throw CArchiveException(CArchiveException::writeOnly);
  std::uint16_t tag = ReadWord();
  if (tag == kNewClassTag) {
    std::uint16_t schema = ReadWord();
    std::uint16_t length = ReadWord();
    // The name must be within bounds, name a registered class with the same schema, and derive
    // from expected when one is given.
    if (length > kMaxClassName) throw CArchiveException(CArchiveException::badClass);
    std::string name(length, '\0');
    if (Read(name.data(), length) != length) throw CArchiveException(CArchiveException::endOfFile);
    const CRuntimeClass* cls = CRuntimeClass::FromName(name);
    if (!cls) throw CArchiveException(CArchiveException::badClass);
    if (cls->m_wSchema != schema) throw CArchiveException(CArchiveException::badSchema);
    if (expected && !cls->IsDerivedFrom(expected))
      throw CArchiveException(CArchiveException::badClass);
    if (loaded_.size() > kMaxIndex) throw CArchiveException(CArchiveException::badIndex);
    // A new class takes the next index as a class entry with no object.
    loaded_.push_back(Entry{cls, nullptr});
    return loaded_.back();
  }
  std::uint32_t index = tag;
  bool isClass = (tag & kClassTag) != 0;
  if (tag == kBigObjectTag) {
    index = ReadDword();
    isClass = (index & kBigClassTag) != 0;
    index &= ~kBigClassTag;
  } else {
    index &= ~std::uint32_t(kClassTag);
  }
  // The index must name an entry already read. For any index but 0, the class bit must match
  // whether that entry is a class (no object) or an object.
  if (index >= loaded_.size() || (index != 0 && isClass != (loaded_[index].object == nullptr)))
    throw CArchiveException(CArchiveException::badIndex);
  const Entry& entry = loaded_[index];
  // An entry without a class skips the check against expected.
  if (entry.cls && expected && !entry.cls->IsDerivedFrom(expected))
    throw CArchiveException(CArchiveException::badClass);
  return entry;
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* expected) {
  Entry entry = ReadEntry(expected);
  // Only a class entry is accepted here; an object reference or an entry without a class is
  // badClass.
  if (entry.object || !entry.cls) throw CArchiveException(CArchiveException::badClass);
  return entry.cls;
}

CObject* CArchive::ReadObject(const CRuntimeClass* expected) {
  Entry entry = ReadEntry(expected);
  if (entry.object || !entry.cls) return entry.object;  // read before, or null
  std::unique_ptr<CObject> object(entry.cls->CreateObject());
  if (!object) throw CArchiveException(CArchiveException::badClass);
  // The object's index follows its class's entry, in the order the writer numbered them.
  if (loaded_.size() > kMaxIndex) throw CArchiveException(CArchiveException::badIndex);
  std::size_t index = loaded_.size();
  // The object is indexed before Serialize, so references back to it during its own reading
  // resolve to it.
  loaded_.push_back(Entry{entry.cls, object.get()});
  try {
    object->Serialize(*this);
  } catch (...) {
    loaded_.resize(index);  // no index may name the object freed
    throw;
  }
  // The caller takes the new object. A later back reference returns this same pointer again.
  return object.release();
}

}  // namespace platform::afx

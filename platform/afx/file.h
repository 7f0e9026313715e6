// Files for the control framework: CFile (a file opened by name), CMemFile (bytes in memory),
// CArchive (reads and writes through a CFile), the file exception, and the file status
// services (times, size, attributes of a file by name).
//
// Names may be Windows-style ("c:\x\y.bmp", mapped onto the prefix) or native paths.
//
// Writes are safe: a file opened with modeCreate (and without modeNoTruncate) is written into
// a temporary file beside it, which replaces the file only when it is closed; a file object
// destroyed while an exception unwinds, or aborted, leaves the old file as it was.
//
// Read-only: a file whose permission bits give no write access to anyone stands for a file
// with Windows' read-only attribute. It cannot be replaced, opened for writing or have its
// times set (CFileException::accessDenied), also for root.
#pragma once

#include <cstdint>
#include <ctime>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::afx {

using UINT = std::uint32_t;
using BYTE = std::uint8_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;

// A file error: what failed (m_cause) and the system's error number (m_lOsError, errno).
class CFileException : public std::exception {
 public:
  enum Cause {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };
  CFileException(int cause = none, long osError = -1, std::string fileName = "");

  // The cause that a system error number stands for.
  static int OsErrorToException(long osError);
  [[noreturn]] static void ThrowOsError(long osError, const std::string& fileName = "");

  const char* what() const noexcept override { return message_.c_str(); }

  int m_cause;
  long m_lOsError;
  std::string m_strFileName;

 private:
  std::string message_;
};

// The status of a file by name. Times are calendar times (seconds since 1970, UTC); 0 means
// "not given" to SetStatus.
struct CFileStatus {
  std::time_t m_ctime = 0;  // creation (birth time where the file system keeps it)
  std::time_t m_mtime = 0;  // last modification
  std::time_t m_atime = 0;  // last access
  ULONGLONG m_size = 0;
  BYTE m_attribute = 0;     // CFile::Attribute bits
  std::string m_szFullName; // absolute native path
};

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum Attribute : BYTE {
    normal = 0x00,
    readOnly = 0x01,
    hidden = 0x02,
    system = 0x04,
    volume = 0x08,
    directory = 0x10,
    archive = 0x20,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  // Opens or throws CFileException.
  CFile(const std::string& fileName, UINT openFlags);
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  // Closes the file: a replacement written with modeCreate takes the old file's place, unless
  // an exception is unwinding through the destructor, which keeps the old file.
  virtual ~CFile();

  // False (and *error filled when given) when the file cannot be opened; descriptors are never
  // inherited by started programs. Sharing flags are accepted and have no effect.
  virtual bool Open(const std::string& fileName, UINT openFlags, CFileException* error = nullptr);
  // Bytes read (fewer at the end of the file); throws on a read error.
  virtual UINT Read(void* buffer, UINT count);
  // Writes every byte or throws (diskFull, accessDenied, ...).
  virtual void Write(const void* buffer, UINT count);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void Flush();
  // Closes; a pending replacement is made durable and renamed over the file. Throws on failure
  // (the old file then stays).
  virtual void Close();
  // Closes without throwing; a pending replacement is discarded.
  virtual void Abort();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& GetFilePath() const { return path_; }
  // The open file's status (its times as they are now).
  bool GetStatus(CFileStatus& status) const;

  // The status of the file or folder named; false when it does not exist.
  static bool GetStatus(const std::string& fileName, CFileStatus& status);
  // What an m_mtime of 0 means to SetStatus: not given (as status structures say), or the
  // first second of 1970 for a caller that computed it as a date.
  enum class ZeroTime { NotGiven, Epoch };
  // Sets the file's last-write and last-access times from status (the access time only when
  // non-zero; nothing at all when m_mtime is 0 and not given). Creation time, attributes, mode
  // and owner are left as they are. Throws CFileException: fileNotFound when the file is
  // missing, accessDenied for a read-only file, a folder or another kind of file, or a file the
  // caller may not change.
  static void SetStatus(const std::string& fileName, const CFileStatus& status,
                        ZeroTime zeroMtime = ZeroTime::NotGiven);

 protected:
  int fd_ = -1;
  std::string path_;       // native path of the file named
  std::string temp_;       // replacement being written, "" when writing in place
  int openExceptions_ = 0; // uncaught exceptions when opened

  void ThrowLast() const;
};

// A file in memory: reads and writes at a position over a growable byte array.
class CMemFile : public CFile {
 public:
  CMemFile() = default;
  explicit CMemFile(std::vector<BYTE> bytes) : data_(std::move(bytes)) {}
  ~CMemFile() override = default;

  bool Open(const std::string&, UINT, CFileException* error = nullptr) override;
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override { return pos_; }
  ULONGLONG GetLength() const override { return data_.size(); }
  void Flush() override {}
  void Close() override {}
  void Abort() override {}

  const std::vector<BYTE>& Data() const { return data_; }

 private:
  std::vector<BYTE> data_;
  std::size_t pos_ = 0;
};

// An archive error.
class CArchiveException : public std::exception {
 public:
  enum Cause { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  explicit CArchiveException(int cause = none) : m_cause(cause) {}
  const char* what() const noexcept override { return "archive error"; }
  int m_cause;
};

class CArchive;
class CObject;

// What the archive knows of a class: its name, its schema (the version of its stored form),
// how to make one (null: not made by name) and its base. Classes that may be read by name are
// listed with CClassInit.
struct CRuntimeClass {
  const char* m_lpszClassName;
  UINT m_wSchema;
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;

  // A new object of the class, or null when the class is not made by name.
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  bool IsDerivedFrom(const CRuntimeClass* base) const;
  // The listed class of that name, or null.
  static const CRuntimeClass* FromName(const std::string& name);
};

// Lists a class for reading by name (one static instance per class) until it is destroyed: a
// library that is unloaded takes its classes with it.
struct CClassInit {
  explicit CClassInit(const CRuntimeClass* cls);
  ~CClassInit();
  CClassInit(const CClassInit&) = delete;
  CClassInit& operator=(const CClassInit&) = delete;
  const CRuntimeClass* m_pClass;
};

// The root of the classes an archive stores as objects.
class CObject {
 public:
  static const CRuntimeClass classCObject;
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
  virtual void Serialize(CArchive&) {}
  bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
};

// Reads (load) or writes (store) through a file, which it does not own. Transfers go straight
// to the file: file errors reach the caller as CFileException.
//
// Objects: WriteObject stores a tag, then the object's own Serialize. The first object of a
// class is preceded by 0xFFFF, the class's schema and its name (a 16-bit length, then its
// bytes); later ones name the class by its index (0x8000 | index), an object written before is
// stored as its index alone, and a null object as 0. Indexes count classes and objects in the
// order they were first written, from 1. ReadObject makes the object by its class's name and
// throws CArchiveException: badClass for a class not listed, not made by name or not of the
// class expected, badSchema for a schema other than the class's, badIndex for a bad index.
class CArchive {
 public:
  enum Mode { store = 0, load = 1 };
  CArchive(CFile* file, UINT mode) : file_(file), mode_(mode) {}
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsLoading() const { return (mode_ & load) != 0; }
  bool IsStoring() const { return !IsLoading(); }
  CFile* GetFile() const { return file_; }

  // Bytes read, fewer at the end of the file. Throws CArchiveException(writeOnly) when storing.
  UINT Read(void* buffer, UINT count);
  // Throws CArchiveException(readOnly) when loading, CFileException on a file error.
  void Write(const void* buffer, UINT count);
  // Bytes left between the position and the end of the file.
  ULONGLONG BytesLeft() const;
  void Flush();
  void Close() { Flush(); }

  void WriteObject(const CObject* object);
  // A new object (the caller owns it), an object read before from this archive, or null.
  CObject* ReadObject(const CRuntimeClass* expected);
  void WriteClass(const CRuntimeClass* cls);
  // The class stored at the position (checked against expected when given).
  const CRuntimeClass* ReadClass(const CRuntimeClass* expected = nullptr);

 private:
  void WriteWord(std::uint16_t v);
  void WriteDword(std::uint32_t v);
  std::uint16_t ReadWord();
  std::uint32_t ReadDword();
  void WriteIndex(std::uint32_t index, bool isClass);
  // The next entry: a class tag (class set, object null) or an object (class null).
  struct Entry {
    const CRuntimeClass* cls = nullptr;
    CObject* object = nullptr;
  };
  Entry ReadEntry(const CRuntimeClass* expected);

  CFile* file_;
  UINT mode_;
  // Storing: index of each class and object written; loading: entries by index (0: null).
  std::unordered_map<const void*, std::uint32_t> stored_;
  std::vector<Entry> loaded_{Entry{}};
};

}  // namespace platform::afx

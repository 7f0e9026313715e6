// CFile status services (times, attributes, read-only files), safe rewrites, archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/afx/file.h"
#include "tests/platform_core/test_prefix.h"

using namespace platform::afx;
namespace fs = std::filesystem;

namespace {

// Each test gets its own TempPrefix folder. Files are created only inside it, so the tests never
// see each other's files.
class AfxFile : public ::testing::Test {
 protected:
  // Holds the folder in which the c: drive names used below resolve, through its drive_c
  // subfolder.
  TempPrefix prefix;
  std::string Make(const std::string& name, const std::string& text = "contenu") {
    std::string path = prefix.dir() + "/" + name;
    // Creates any missing parent folders, so a nested name such as drive_c/jeux/x.txt works on
    // first use.
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this line a variable definition rather
    // than a function declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The result of stat is not checked. A missing path yields an all-zero struct.
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
  }
  // Entries of the test's prefix folder (a leftover temporary file would show here).
  std::size_t Entries() const {
    // Counts only direct entries, not recursively.
    return std::distance(fs::directory_iterator(prefix.dir()), fs::directory_iterator());
  }
};

// Returns the m_cause of a CFileException thrown by f, or none if f returns normally. Other
// exception types pass through.
int CauseOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CFileException& e) {
    return e.m_cause;
  }
  return CFileException::none;
}

}  // namespace

TEST_F(AfxFile, GetStatusOfFilesAndFolders) {
  std::string path = Make("image.bmp", "0123456789");
  CFileStatus st;
  ASSERT_TRUE(CFile::GetStatus(path, st));
  EXPECT_EQ(st.m_size, 10u);
  EXPECT_EQ(st.m_szFullName, path);
  // A plain writable file has only the archive attribute.
  EXPECT_EQ(st.m_attribute, CFile::archive);
  // m_mtime matches the file's modification time in whole seconds.
  EXPECT_EQ(st.m_mtime, Stat(path).st_mtim.tv_sec);
  EXPECT_LE(st.m_ctime, st.m_mtime);

  // Windows-style names reach drive C: of the prefix; a folder has the directory attribute.
  Make("drive_c/jeux/x.txt");
  // For this to succeed, the uppercase step and the .. must resolve to the jeux folder under
  // drive_c.
  ASSERT_TRUE(CFile::GetStatus("c:\\JEUX\\..\\jeux", st));
  EXPECT_TRUE(st.m_attribute & CFile::directory);
  EXPECT_TRUE(CFile::GetStatus("c:\\jeux\\x.txt", st));

  ::chmod(path.c_str(), 0444);
  ASSERT_TRUE(CFile::GetStatus(path, st));
  // Mode 0444 adds readOnly to archive.
  EXPECT_EQ(st.m_attribute, CFile::archive | CFile::readOnly);

  EXPECT_FALSE(CFile::GetStatus(prefix.dir() + "/absent", st));
  // A drive other than c: does not resolve, so the call fails.
  EXPECT_FALSE(CFile::GetStatus("d:\\autre.txt", st));
}

TEST_F(AfxFile, SetStatusChangesOnlyTheTimes) {
  std::string path = Make("date.txt");
  ::chmod(path.c_str(), 0640);
  struct stat before = Stat(path);
  CFileStatus st;
  ASSERT_TRUE(CFile::GetStatus(path, st));
  st.m_mtime = 1000000000;  // 2001-09-09
  st.m_atime = 1100000000;
  // Attributes and size are set here only to show that SetStatus ignores them.
  st.m_attribute = CFile::readOnly | CFile::hidden;  // not applied
  st.m_size = 1;
  CFile::SetStatus(path, st);
  struct stat after = Stat(path);
  EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  // Nanoseconds of 0 show that the time is set to the exact second, not kept from before.
  EXPECT_EQ(after.st_mtim.tv_nsec, 0);
  EXPECT_EQ(after.st_atim.tv_sec, 1100000000);
  // The mode and owner checks show that SetStatus changes nothing but the times.
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);

  // No access time given keeps it; no modification time sets nothing.
  st.m_mtime = 1200000000;
  // An access time of 0 means keep it, so it stays 1100000000.
  st.m_atime = 0;
  CFile::SetStatus(path, st);
  EXPECT_EQ(Stat(path).st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(Stat(path).st_atim.tv_sec, 1100000000);
  // A modification time of 0 skips the whole update, so even the nonzero access time 5 is not
  // applied.
  st.m_mtime = 0;
  st.m_atime = 5;
  CFile::SetStatus(path, st);
  EXPECT_EQ(Stat(path).st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(Stat(path).st_atim.tv_sec, 1100000000);
  // A caller that means the first second of 1970 says so.
  CFile::SetStatus(path, st, CFile::ZeroTime::Epoch);
  EXPECT_EQ(Stat(path).st_mtim.tv_sec, 0);
  EXPECT_EQ(Stat(path).st_atim.tv_sec, 5);
  // The content is checked last, after the time checks, because reading it can move the access
  // time.
  EXPECT_EQ(Content(path), "contenu");  // (reading moves the access time)
}

TEST_F(AfxFile, SetStatusFailsAsWindowsDoes) {
  // A file without write permission is read-only: refused, also for root.
  std::string readOnly = Make("lecture.txt");
  ::chmod(readOnly.c_str(), 0444);
  std::string folder = prefix.dir() + "/dossier";
  fs::create_directory(folder);
  CFileStatus st;
  st.m_mtime = 1000000000;
  // The refusal leaves both the time and the 0444 mode as they were, so SetStatus does not leave
  // the permissions changed.
  EXPECT_EQ(CauseOf([&] { CFile::SetStatus(readOnly, st); }), CFileException::accessDenied);
  EXPECT_NE(Stat(readOnly).st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(Stat(readOnly).st_mode & 07777, 0444u);
  EXPECT_EQ(CauseOf([&] { CFile::SetStatus(folder, st); }), CFileException::accessDenied);
  // A missing path reports fileNotFound rather than accessDenied.
  EXPECT_EQ(CauseOf([&] { CFile::SetStatus(prefix.dir() + "/absent", st); }),
            CFileException::fileNotFound);
  try {
    CFile::SetStatus(readOnly, st);
  } catch (const CFileException& e) {
    // The exception also carries errno EACCES, and its message names the file.
    EXPECT_EQ(e.m_lOsError, EACCES);
    EXPECT_NE(std::string(e.what()).find("lecture.txt"), std::string::npos);
  }
}

TEST_F(AfxFile, RewritesReplaceTheFileOnlyWhenClosed) {
  std::string path = Make("partie.swn", "ancien");
  ::chmod(path.c_str(), 0640);
  std::size_t entries = Entries();
  {
    CFile f(path, CFile::modeCreate | CFile::modeWrite);
    f.Write("nouveau", 7);
    // Until Close, the written bytes are not yet in the file, so readers still see the old text.
    EXPECT_EQ(Content(path), "ancien");
    f.Close();
  }
  EXPECT_EQ(Content(path), "nouveau");
  EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);  // the file keeps its permissions
  // The entry count is unchanged, so nothing is left beside the file after the replacement.
  EXPECT_EQ(Entries(), entries);

  // An exception through the writer keeps the old file, and no temporary file stays.
  try {
    // Here the destructor runs during unwinding, and the old content stays. The block below shows
    // that a destructor reached normally keeps the new content.
    CFile f(path, CFile::modeCreate | CFile::modeWrite);
    f.Write("mi-", 3);
    throw std::runtime_error("interrompu");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Content(path), "nouveau");
  EXPECT_EQ(Entries(), entries);

  // The destructor closes a file written to the end.
  {
    CFile f(path, CFile::modeCreate | CFile::modeWrite);
    f.Write("fin", 3);
  }
  EXPECT_EQ(Content(path), "fin");

  // modeNoTruncate writes in place; a new file is created.
  {
    // With modeNoTruncate the file is written in place. The length goes from 3 bytes to 4 after
    // the append.
    CFile f(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
    f.Seek(0, CFile::end);
    f.Write("!", 1);
    EXPECT_EQ(f.GetLength(), 4u);
  }
  EXPECT_EQ(Content(path), "fin!");
  {
    // A name that does not exist yet is created even when nothing is written.
    CFile f(prefix.dir() + "/neuf.txt", CFile::modeCreate | CFile::modeWrite);
  }
  EXPECT_TRUE(fs::exists(prefix.dir() + "/neuf.txt"));

  // Through a symbolic link, the file it points to is replaced and the link stays.
  fs::create_symlink(path, prefix.dir() + "/lien");
  {
    // Written through the link: the target gets the new content, and the link itself stays a link.
    CFile f(prefix.dir() + "/lien", CFile::modeCreate | CFile::modeWrite);
    f.Write("par le lien", 11);
  }
  EXPECT_TRUE(fs::is_symlink(prefix.dir() + "/lien"));
  EXPECT_EQ(Content(path), "par le lien");
}

TEST_F(AfxFile, OpenRefusals) {
  std::string readOnly = Make("lecture.txt", "garde");
  ::chmod(readOnly.c_str(), 0444);
  struct {
    std::string name;
    unsigned flags;
    int cause;
  } cases[] = {
      {readOnly, CFile::modeCreate | CFile::modeWrite, CFileException::accessDenied},
      {readOnly, CFile::modeReadWrite, CFileException::accessDenied},
      {prefix.dir(), CFile::modeRead, CFileException::accessDenied},
      {prefix.dir() + "/absent", CFile::modeRead, CFileException::fileNotFound},
      {prefix.dir() + "/absent/x", CFile::modeCreate | CFile::modeWrite, CFileException::fileNotFound},
      {"e:\\x.txt", CFile::modeRead, CFileException::fileNotFound},
  };
  // Each case uses a fresh CFile. Open reports the failure through its return value and error
  // rather than by throwing, and leaves the file closed.
  for (auto& c : cases) {
    CFile f;
    CFileException error;
    EXPECT_FALSE(f.Open(c.name, c.flags, &error)) << c.name;
    EXPECT_EQ(error.m_cause, c.cause) << c.name;
    EXPECT_FALSE(f.IsOpen());
  }
  // None of the refused opens changed the read-only file.
  EXPECT_EQ(Content(readOnly), "garde");
  CFile f;
  EXPECT_TRUE(f.Open(readOnly, CFile::modeRead));
  char buf[16];
  // Read returns the 5 bytes actually read, not the 16-byte buffer size.
  EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
  CFileStatus st;
  ASSERT_TRUE(f.GetStatus(st));
  EXPECT_EQ(st.m_size, 5u);
  EXPECT_TRUE(st.m_attribute & CFile::readOnly);
}

TEST(Archive, DirectionAndBytesLeft) {
  CMemFile file(std::vector<BYTE>{1, 2, 3, 4, 5});
  CArchive load(&file, CArchive::load);
  EXPECT_TRUE(load.IsLoading());
  BYTE b[3];
  // From 5 bytes, the first read takes 3 and leaves 2. The second asks for 3 but gets only those
  // 2.
  EXPECT_EQ(load.Read(b, 3), 3u);
  EXPECT_EQ(load.BytesLeft(), 2u);
  EXPECT_EQ(load.Read(b, 3), 2u);
  EXPECT_EQ(load.BytesLeft(), 0u);
  // A loading archive refuses writes with an exception, and a storing one refuses reads.
  EXPECT_THROW(load.Write(b, 1), CArchiveException);

  CMemFile out;
  CArchive store(&out, CArchive::store);
  store.Write("abc", 3);
  // The written bytes reach the memory file without the archive being closed.
  EXPECT_EQ(out.Data().size(), 3u);
  EXPECT_THROW(store.Read(b, 1), CArchiveException);
}

namespace {
// A listed class of schema 2 whose objects store one byte.
class Point : public CObject {
 public:
  static const CRuntimeClass classPoint;
  BYTE value = 0;
  const CRuntimeClass* GetRuntimeClass() const override { return &classPoint; }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring())
      ar.Write(&value, 1);
    else if (ar.Read(&value, 1) != 1)
      throw CArchiveException(CArchiveException::endOfFile);
  }
};
// The class is named Point, has schema 2, a factory that makes a new Point, and CObject as its
// base.
const CRuntimeClass Point::classPoint{"Point", 2, [] { return static_cast<CObject*>(new Point); },
                                      &CObject::classCObject};
// Registers classPoint at static initialisation, so ReadObject can find the class by its stored
// name.
const CClassInit g_listPoint(&Point::classPoint);

// Reads up to reads objects and returns the first archive cause thrown, or none. Each distinct
// object is owned once, because a back reference returns a pointer that was already read.
int ArchiveCause(const std::vector<BYTE>& bytes, int reads) {
  CMemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  std::vector<std::unique_ptr<CObject>> owned;
  try {
    for (int i = 0; i < reads; ++i) {
      CObject* o = ar.ReadObject(&Point::classPoint);
      // The duplicate check keeps an object returned again by a back reference from being deleted
      // twice.
      if (o && std::none_of(owned.begin(), owned.end(), [&](auto& p) { return p.get() == o; }))
        owned.emplace_back(o);
    }
  } catch (const CArchiveException& e) {
    return e.m_cause;
  }
  return CArchiveException::none;
}
}  // namespace

TEST(Archive, ObjectsByClassIndexAndBackReference) {
  Point p, q;
  p.value = 7, q.value = 9;
  CMemFile out;
  {
    CArchive ar(&out, CArchive::store);
    ar.WriteObject(&p);
    ar.WriteObject(&q);
    // The same object written a second time, followed by a null one, so the stream holds four
    // entries.
    ar.WriteObject(&p);
    ar.WriteObject(nullptr);
  }
  // Class index 1, objects 2 and 3.
  std::vector<BYTE> expected{0xFF, 0xFF, 2, 0, 5, 0, 'P', 'o', 'i', 'n', 't', 7,
                             0x01, 0x80, 9, 0x02, 0x00, 0x00, 0x00};
  ASSERT_EQ(out.Data(), expected);

  CMemFile in(expected);
  CArchive ar(&in, CArchive::load);
  std::unique_ptr<CObject> a(ar.ReadObject(&Point::classPoint));
  // Asking for the CObject base class still reads a Point, since Point derives from it.
  std::unique_ptr<CObject> b(ar.ReadObject(&CObject::classCObject));
  ASSERT_TRUE(a && b && a->IsKindOf(&Point::classPoint));
  EXPECT_EQ(static_cast<Point*>(a.get())->value, 7);
  EXPECT_EQ(static_cast<Point*>(b.get())->value, 9);
  // The third read is a back reference: it returns the already-owned a, not a new object, so it is
  // not wrapped in unique_ptr again.
  EXPECT_EQ(ar.ReadObject(&Point::classPoint), a.get());
  EXPECT_EQ(ar.ReadObject(&Point::classPoint), nullptr);

  // Damaged streams fail with the archive's error, never a crash or a leak.
  auto with = [&](std::size_t at, BYTE v) {
    auto bytes = expected;
    bytes[at] = v;
    return bytes;
  };
  // The second argument is how many objects must be read to reach the damaged byte.
  EXPECT_EQ(ArchiveCause(with(2, 3), 1), CArchiveException::badSchema);
  EXPECT_EQ(ArchiveCause(with(4, 200), 1), CArchiveException::badClass);   // name too long
  EXPECT_EQ(ArchiveCause(with(12, 0x05), 2), CArchiveException::badIndex); // class 5
  EXPECT_EQ(ArchiveCause(with(12, 0x02), 2), CArchiveException::badIndex); // object as class
  EXPECT_EQ(ArchiveCause(with(15, 0x01), 4), CArchiveException::badIndex); // class as object
  // A cut stream and a fifth read from the four stored entries both end in endOfFile.
  EXPECT_EQ(ArchiveCause(std::vector<BYTE>(expected.begin(), expected.begin() + 11), 1),
            CArchiveException::endOfFile);
  EXPECT_EQ(ArchiveCause(expected, 5), CArchiveException::endOfFile);
}

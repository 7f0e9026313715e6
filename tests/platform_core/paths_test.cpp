/*
 * Tests the path layer: resolving the prefix from QUILLOMORPH_PREFIX, XDG_DATA_HOME or HOME,
 * mapping Windows-style paths onto the prefix's drive_c folder, the folder and file helpers, and
 * the atomic file write. Each test gets its prefix from a TempPrefix. The tests that change the
 * environment, the current folder or resource limits restore them before they return.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths/paths.h"
#include "test_prefix.h"

using namespace platform::paths;

namespace {

// Reads the whole file in binary mode, so CR LF pairs and NUL bytes come back exactly as written.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Paths, PrefixFromEnvironment) {
  {
    TempPrefix tmp;
    // Prefix and DriveC end with "/", and asking for the prefix creates its drive_c folder.
    EXPECT_EQ(Prefix(), tmp.dir() + "/");
    EXPECT_EQ(DriveC(), tmp.dir() + "/drive_c/");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.dir() + "/drive_c"));
  }
  TempPrefix home;  // for the fall-backs, HOME and XDG_DATA_HOME point into it
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  ::unsetenv("QUILLOMORPH_PREFIX");
  ::setenv("XDG_DATA_HOME", (home.dir() + "/xdg").c_str(), 1);
  // With QUILLOMORPH_PREFIX unset, XDG_DATA_HOME comes first; once that is unset too,
  // HOME/.local/share is used.
  EXPECT_EQ(Prefix(), home.dir() + "/xdg/quillomorph/");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", home.dir().c_str(), 1);
  EXPECT_EQ(Prefix(), home.dir() + "/.local/share/quillomorph/");
  ::setenv("HOME", oldHome.c_str(), 1);

  // A relative prefix stays where it was first seen when the current folder changes.
  const std::string start = CurrentFolder();
  ASSERT_TRUE(SetCurrentFolder(home.dir()));
  ::setenv("QUILLOMORPH_PREFIX", "rel-prefix", 1);
  // A relative prefix is resolved against the current folder when it is first read. After moving
  // into rel-prefix, the same absolute path comes back, not rel-prefix/rel-prefix.
  EXPECT_EQ(Prefix(), home.dir() + "/rel-prefix/");
  ASSERT_TRUE(SetCurrentFolder(home.dir() + "/rel-prefix"));
  EXPECT_EQ(Prefix(), home.dir() + "/rel-prefix/");
  ASSERT_TRUE(SetCurrentFolder(start));
}

TEST(Paths, WindowsPathsMapOntoDriveC) {
  TempPrefix tmp;
  const std::string c = tmp.dir() + "/drive_c/";
  const struct {
    const char* in;
    std::string want;
  } cases[] = {
      {"c:\\devorore\\zqkv32b\\", c + "devorore/zqkv32b/"},
      {"C:\\devorore\\zqkv32b\\zqbestTime.dat", c + "devorore/zqkv32b/zqbestTime.dat"},
      {"C:/x", c + "x"},
      {"c:", c},
      {"c:\\", c},
      {"c:\\a\\\\b", c + "a/b"},
      {"c:\\..\\..\\etc\\passwd", c + "etc/passwd"},  // never above the drive's root
      {"c:\\a\\.\\b\\..\\d", c + "a/d"},
      {"\\devorore", c + "devorore"},
      {"d:\\x", ""},
      {"Z:/x", ""},
      {"\\\\server\\share", ""},
      {"a\\b", "a/b"},
      {"aidequillomorph\\aide.htm", "aidequillomorph/aide.htm"},
      {"/usr/share/x", "/usr/share/x"},
      {"/opt/game/aide\\a.htm", "/opt/game/aide/a.htm"},
      {"", ""},
  };
  // Drive c matches in either case and with either separator. Doubled separators collapse, and "."
  // and ".." are resolved but stop at the drive's root, as in "c:\a\.\b\..\d" giving a/d. A
  // leading backslash means the root of drive c. Other drives and UNC paths give "". Relative and
  // Unix paths keep their form, with backslashes turned into slashes.
  for (const auto& k : cases) EXPECT_EQ(ToNative(k.in), k.want) << k.in;
}

TEST(Paths, ProgramFolderEndsWithSlash) {
  std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.front(), '/');
  // The test binary itself must be found in the folder that ProgramFolder returns.
  EXPECT_TRUE(std::filesystem::exists(folder + "platform_core_tests"));
}

TEST(Paths, CurrentFolderAndFolders) {
  TempPrefix tmp;
  const std::string start = CurrentFolder();
  ASSERT_FALSE(start.empty());
  // Unlike Prefix and ProgramFolder, CurrentFolder has no trailing slash.
  EXPECT_NE(start.back(), '/');

  EXPECT_FALSE(SetCurrentFolder("c:\\devorore"));  // missing
  EXPECT_FALSE(FolderExists("c:\\devorore"));
  EXPECT_TRUE(MakeFolder("c:\\devorore"));
  EXPECT_FALSE(MakeFolder("c:\\devorore"));          // exists already
  // MakeFolder creates only the last component and returns false when that folder already exists.
  EXPECT_FALSE(MakeFolder("c:\\a\\b"));              // no parents made
  EXPECT_FALSE(MakeFolder("d:\\x"));
  EXPECT_TRUE(MakeFolder("c:\\devorore\\zqkv32b\\"));
  EXPECT_TRUE(FolderExists("C:\\devorore\\zqkv32b\\"));
  EXPECT_TRUE(SetCurrentFolder("c:\\devorore\\zqkv32b"));
  EXPECT_EQ(CurrentFolder(), tmp.dir() + "/drive_c/devorore/zqkv32b");
  // A relative path resolves against the current folder, which was just set inside drive_c.
  ASSERT_TRUE(WriteFileAtomically("zqbestTime.dat", "x"));  // relative: current folder
  EXPECT_TRUE(FileExists("c:\\devorore\\zqkv32b\\zqbestTime.dat"));
  EXPECT_FALSE(FileExists("c:\\devorore"));
  EXPECT_FALSE(FolderExists("zqbestTime.dat"));
  EXPECT_TRUE(SetCurrentFolder(start));
  EXPECT_EQ(CurrentFolder(), start);
}

TEST(Paths, WriteFileAtomicallyReplacesWholeFile) {
  TempPrefix tmp;
  const std::string path = tmp.dir() + "/f.dat";
  // The length 16 is given explicitly so the embedded NUL and the text after it are written too.
  ASSERT_TRUE(WriteFileAtomically(path, std::string("first\r\nline\0two", 16)));
  EXPECT_EQ(Slurp(path), std::string("first\r\nline\0two", 16));
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically(path, "second"));
  EXPECT_EQ(Slurp(path), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Replacing the file keeps the 0640 mode that was set on the old file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // permissions kept
  ASSERT_TRUE(WriteFileAtomically(path, ""));
  EXPECT_EQ(Slurp(path), "");
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp.dir())) files += e.is_regular_file();
  // Exactly one regular file remains, so no temporary file from the three writes is left behind.
  EXPECT_EQ(files, 1);
}

TEST(Paths, WriteFileAtomicallyFailureKeepsOldFile) {
  TempPrefix tmp;
  EXPECT_FALSE(WriteFileAtomically(tmp.dir() + "/missing/f.dat", "x"));
  EXPECT_FALSE(WriteFileAtomically("d:\\f.dat", "x"));
  EXPECT_FALSE(WriteFileAtomically(tmp.dir() + "/", "x"));
  // A write that fails half-way (file size limit): the old file stays whole.
  const std::string path = tmp.dir() + "/f.dat";
  ASSERT_TRUE(WriteFileAtomically(path, "old"));
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, writing past the 4-byte limit fails with an error instead of killing the
  // test process. Both the limit and the handler are restored before any expectation is checked.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool wrote = WriteFileAtomically(path, "a much longer new content");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(Slurp(path), "old");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp.dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace

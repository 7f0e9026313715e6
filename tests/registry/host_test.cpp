// The registry as programs meet it: a copy of registry.db alone after regsvr, a registry
// another user may only read, one that cannot be read, a registry of another shape and
// another program's database; regsvr naming the real cause of a failure. The control is created the way
// the game creates it, by a separate host program (registry_host), run as another user when
// the test runs as root (root reads and writes every file whatever its permissions).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/com/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  int status = -1;  // exit status, or -1 when it did not exit
  std::string out, err;
};

// Runs argv[0] with the prefix set, as another user when asked (and this one is root), its
// output and errors kept; with fileSizeLimit, no file it writes may grow past that size.
Outcome Execute(std::vector<std::string> argv, const std::string& prefix, bool asOtherUser,
                rlim_t fileSizeLimit = RLIM_INFINITY) {
  Outcome run;
  const std::string outFile = prefix + "../out-" + std::to_string(getpid());
  const std::string errFile = prefix + "../err-" + std::to_string(getpid());
  pid_t pid = fork();
  if (pid == 0) {
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    if (asOtherUser && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)
        _exit(121);
      if (::access(REGISTRY_HOST_PATH, X_OK) != 0 || ::access(REGSVR_PATH, X_OK) != 0 ||
          ::access(QUORVEL_PATH, R_OK) != 0 || ::access(FAILING_SERVER_PATH, R_OK) != 0)
        _exit(123);
    }
    if (fileSizeLimit != RLIM_INFINITY) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    }
    setenv("QUILLOMORPH_PREFIX", prefix.c_str(), 1);
    setenv("QUILLO_HEADLESS", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(122);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadAll(outFile);
  run.err = ReadAll(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

Outcome Host(const std::string& prefix, bool asOtherUser = false) {
  return Execute({REGISTRY_HOST_PATH}, prefix, asOtherUser);
}
Outcome Regsvr(const std::string& prefix, bool asOtherUser = false) {
  return Execute({REGSVR_PATH, "-s", QUORVEL_PATH}, prefix, asOtherUser);
}
Outcome Unregister(const std::string& prefix) {
  return Execute({REGSVR_PATH, "-s", "-u", QUORVEL_PATH}, prefix, false);
}

// Runs SQL on the database of path (made when missing), as another program would.
void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_free(error);
  sqlite3_close(db);
}

class RegistryFile : public ::testing::Test {
 protected:
  // Two prefixes in one folder that another user may enter.
  void SetUp() override {
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    for (std::string* p : {&first, &second}) ASSERT_TRUE(fs::create_directory(*p));
  }
  void TearDown() override {
    for (const std::string& p : {first, second}) {
      ::chmod(p.c_str(), 0755);
      if (fs::exists(p + "registry.db")) ::chmod((p + "registry.db").c_str(), 0644);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void Register(const std::string& prefix) {
    Outcome r = Regsvr(prefix);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // A prefix's registry as a user who may read it and not change it or its folder.
  void MakeReadOnly(mode_t fileMode, const std::string& prefix) {
    ASSERT_EQ(::chmod((prefix + "registry.db").c_str(), fileMode), 0);
    ASSERT_EQ(::chmod(prefix.c_str(), 0555), 0);
  }
  void MakeReadOnly(mode_t fileMode) { MakeReadOnly(fileMode, first); }
  // Skips when the other user cannot run the build's programs.
  void CheckOtherUserRuns() {
    if (geteuid() != 0 || Execute({"/bin/true"}, first, true).status == 0) return;
    GTEST_SKIP() << "user " << kOtherUser << " cannot run the test programs from this build folder";
  }

  std::string root = testsupport::MakeTempFolder("quillo-regfile");
  std::string first = root + "first/";
  std::string second = root + "second/";
};

TEST_F(RegistryFile, ACopyOfRegistryDbAloneAfterRegsvrCreatesTheControl) {
  Register(first);
  // Nothing beside it: no log or journal holds part of the registry.
  EXPECT_EQ(Files(first), std::vector<std::string>{"registry.db"});
  fs::copy_file(first + "registry.db", second + "registry.db");
  Outcome r = Host(second);
  EXPECT_EQ(r.out, "control: created\nwrite: 0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Files(second), std::vector<std::string>{"registry.db"});
}

TEST_F(RegistryFile, ARegistryThatMayOnlyBeReadCreatesTheControlAndDeniesChanges) {
  Register(first);
  const std::string before = ReadAll(first + "registry.db");
  CheckOtherUserRuns();
  // As another user the file stays as regsvr made it; as its owner it loses its write bits.
  MakeReadOnly(geteuid() == 0 ? 0644 : 0444);
  Outcome r = Host(first, true);
  EXPECT_EQ(r.out, "control: created\nwrite: 5\n");  // ERROR_ACCESS_DENIED
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Registering what it already holds exactly as asked changes nothing, and succeeds.
  r = Regsvr(first, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Unregistering would change it.
  const std::string denied = "registry.db: no permission to change the registry\n";
  r = Execute({REGSVR_PATH, "-s", "-u", QUORVEL_PATH}, first, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "regsvr: " + first + denied);
  EXPECT_EQ(ReadAll(first + "registry.db"), before);
  EXPECT_EQ(Files(first), std::vector<std::string>{"registry.db"});

  // A registry without the control: registering needs the right to change it.
  EXPECT_EQ(Host(second).out, "control: none\nwrite: 0\n");
  const std::string without = ReadAll(second + "registry.db");
  MakeReadOnly(geteuid() == 0 ? 0644 : 0444, second);
  r = Regsvr(second, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "regsvr: " + second + denied);
  EXPECT_EQ(ReadAll(second + "registry.db"), without);
  EXPECT_EQ(Files(second), std::vector<std::string>{"registry.db"});
}

TEST_F(RegistryFile, ARegistryThatCannotBeReadIsToldOnceAndLeftAsItIs) {
  Register(first);
  // Random bytes where the database was.
  std::string junk(4096, '\0');
  std::mt19937 bytes(22);
  for (char& c : junk) c = static_cast<char>(bytes());
  std::ofstream(second + "registry.db", std::ios::binary) << junk;
  const std::string notADatabase = "registry: " + second + "registry.db: not a database\n";
  Outcome r = Host(second);
  EXPECT_EQ(r.out, "control: none\nwrite: 1016\n");  // ERROR_REGISTRY_IO_FAILED
  EXPECT_EQ(r.err, notADatabase);
  EXPECT_EQ(r.status, 0);
  r = Regsvr(second);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, notADatabase);
  EXPECT_EQ(ReadAll(second + "registry.db"), junk);
  EXPECT_EQ(Files(second), std::vector<std::string>{"registry.db"});

  // A registry this user may not read at all.
  CheckOtherUserRuns();
  MakeReadOnly(geteuid() == 0 ? 0600 : 0000);
  r = Host(first, true);
  EXPECT_EQ(r.out, "control: none\nwrite: 5\n");
  EXPECT_EQ(r.err, "registry: " + first + "registry.db: no permission\n");
  EXPECT_EQ(Files(first), std::vector<std::string>{"registry.db"});
}

TEST_F(RegistryFile, ADatabaseThatIsNoRegistryOfThisShapeIsNamedAndLeftAsItIs) {
  struct Case {
    const char* what;
    bool fromRegistry;  // the SQL runs on a registry regsvr made
    const char* sql;
    const char* problem;
  };
  const Case cases[] = {
      {"the registry's table names with other columns", false,
       "CREATE TABLE reg_keys(id INTEGER PRIMARY KEY, parent INTEGER, label TEXT);"
       "CREATE TABLE reg_values(key INTEGER, name TEXT, data BLOB);",
       "a registry of another shape (table reg_keys has the columns id, parent, label, not id, "
       "parent, name, folded; no index reg_keys_child; table reg_values has the columns key, "
       "name, data, not key, name, folded, type, data)"},
      {"a registry with a table more", true, "CREATE TABLE notes(body TEXT);",
       "a registry of another shape (it also holds table notes)"},
      {"a registry whose values lost their primary key", true,
       "ALTER TABLE reg_values RENAME TO old; CREATE TABLE reg_values(key INTEGER NOT NULL, "
       "name TEXT NOT NULL, folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
       "INSERT INTO reg_values SELECT * FROM old; DROP TABLE old;",
       "a registry of another shape (table reg_values is defined otherwise)"},
      {"another program's database", false,
       "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); CREATE INDEX by_body ON "
       "notes(body); INSERT INTO notes(body) VALUES('kept');",
       "the database of another program, not a registry (its tables: notes)"},
      {"another program's empty database", false, "PRAGMA application_id=1234;",
       "the database of another program, not a registry (its application id is 0x000004D2)"},
      {"a registry's tables in another program's database", true, "PRAGMA application_id=1234;",
       "the database of another program, not a registry (its application id is 0x000004D2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prefix = root + std::to_string(&c - cases) + "/";
    ASSERT_TRUE(fs::create_directory(prefix));
    const std::string file = prefix + "registry.db";
    if (c.fromRegistry) Register(prefix);
    RunSql(file, c.sql);
    const std::string before = ReadAll(file);
    const std::string named = "registry: " + file + ": " + c.problem + "\n";
    for (const Outcome& r : {Regsvr(prefix), Unregister(prefix)}) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, named);
    }
    // The game's way in: the control is not found, a change fails; said once.
    Outcome r = Host(prefix);
    EXPECT_EQ(r.out, "control: none\nwrite: 1016\n");  // ERROR_REGISTRY_IO_FAILED
    EXPECT_EQ(r.err, named);
    EXPECT_TRUE(ReadAll(file) == before) << "the file was changed";
    EXPECT_EQ(Files(prefix), std::vector<std::string>{"registry.db"});
  }
}

TEST_F(RegistryFile, AnEmptyFileOrARegistryWithoutApplicationIdIsARegistry) {
  // An empty file becomes a new registry.
  std::ofstream(first + "registry.db").close();
  Register(first);
  EXPECT_EQ(Host(first).out, "control: created\nwrite: 0\n");
  // A registry made before registries had their application id.
  RunSql(first + "registry.db", "PRAGMA application_id=0;");
  Outcome r = Host(first);
  EXPECT_EQ(r.out, "control: created\nwrite: 0\n");
  EXPECT_EQ(r.err, "");
  r = Unregister(first);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Host(first).out, "control: none\nwrite: 0\n");
}

TEST_F(RegistryFile, RegsvrNamesTheRealCauseOfAFailure) {
  // A registry whose changes cannot be written (its journal may not pass 4 KB): its read or
  // write error, told once by the registry; nothing changed.
  EXPECT_EQ(Host(first).out, "control: none\nwrite: 0\n");
  const std::string before = ReadAll(first + "registry.db");
  Outcome r = Execute({REGSVR_PATH, "-s", QUORVEL_PATH}, first, false, 4096);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "registry: " + first + "registry.db: read or write error: " +
                       std::strerror(EFBIG) + "\n");
  EXPECT_TRUE(ReadAll(first + "registry.db") == before) << "the file was changed";
  EXPECT_EQ(Files(first), std::vector<std::string>{"registry.db"});

  // A registry that may only be read, and a library whose registration fails by itself.
  Register(second);
  CheckOtherUserRuns();
  MakeReadOnly(geteuid() == 0 ? 0644 : 0444, second);
  for (const char* option : {"-s", "-u"}) {
    r = Execute({REGSVR_PATH, option, FAILING_SERVER_PATH}, second, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("regsvr: ") +
                         (option[1] == 'u' ? "DllUnregisterServer" : "DllRegisterServer") +
                         " in " FAILING_SERVER_PATH " failed (0x80040201)\n");
  }
}

}  // namespace

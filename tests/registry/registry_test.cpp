// The registry: roots, letter case, values, delete rules, persistence, several processes.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <fstream>
#include <set>

#include "platform/registry/registry.h"
#include "tests/com/test_support.h"

using namespace platform::registry;

namespace {

// Reinterprets a text literal as the byte pointer RegSetValueExA takes; the size passed with it
// must count the terminating zero, so "7" goes in with size 2.
const BYTE* Bytes(const char* s) { return reinterpret_cast<const BYTE*>(s); }

// Creates or opens a key with full access and fails the current test, naming the path, if that
// does not succeed. It uses EXPECT rather than ASSERT, so the test goes on and the caller gets
// whatever handle the call left in k.
HKEY Create(HKEY parent, const char* path, DWORD* disposition = nullptr) {
  HKEY k = kNullKey;
  EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &k, disposition),
            ERROR_SUCCESS)
      << path;
  return k;
}

// Fixture whose TearDown empties each of the four roots, so every test starts from an empty
// registry whichever values the last test left.
class Registry : public ::testing::Test {
 protected:
  // A null subkey name makes RegDeleteTreeA remove everything below the root. The root itself
  // stays, as TheFourRootsAreSeparate and the empty-name check at the end of
  // DeleteKeyRefusesAKeyWithSubkeysAndDeleteTreeTakesAll rely on.
  void TearDown() override {
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
      RegDeleteTreeA(root, nullptr);
  }
};

}  // namespace

TEST_F(Registry, TheFourRootsAreSeparate) {
  const HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
  // The same path and value name under each root gets a different text, "0" to "3"; reading them
  // back proves no root shares storage with another.
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(SetStringValue(roots[i], "Software\\Quillo", "Root", std::to_string(i)), ERROR_SUCCESS);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetStringValue(roots[i], "Software\\Quillo", "Root"), std::to_string(i));
  HKEY k = kNullKey;
  // A handle value that is not one of the four roots and an arbitrary number are both refused as
  // handles rather than looked up.
  EXPECT_EQ(RegOpenKeyExA(HKEY{0x80000004u}, "Software", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY{12345}, "Software", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, NamesCompareWithoutLetterCaseAndKeepTheirCase) {
  DWORD disp = 0;
  // Accented capitals count as letters too: É and é must match, not only the ASCII letters.
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Éditions Quillo\\Réglages", &disp);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  // The differently cased path reaches the existing key, which the disposition reports.
  k = Create(HKEY_CURRENT_USER, "SOFTWARE\\éditions QUILLO\\RÉGLAGES", &disp);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(RegSetValueExA(k, "Volume", 0, REG_SZ, Bytes("7"), 2), ERROR_SUCCESS);
  // Writing under another case overwrites the first value: enumeration then finds one value, and
  // it keeps the case it was created with ("Volume").
  ASSERT_EQ(RegSetValueExA(k, "VOLUME", 0, REG_SZ, Bytes("8"), 2), ERROR_SUCCESS);  // same value
  std::string name;
  EXPECT_EQ(RegEnumValueA(k, 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, "Volume");
  EXPECT_EQ(RegEnumValueA(k, 1, &name), ERROR_NO_MORE_ITEMS);
  RegCloseKey(k);
  // The read goes through another spelling of every path part and of the value name, and it
  // returns the second write.
  EXPECT_EQ(GetStringValue(HKEY_CURRENT_USER, "software\\ÉDITIONS quillo\\réglages", "volume"), "8");
  HKEY sw = kNullKey;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software", 0, KEY_READ, &sw), ERROR_SUCCESS);
  // The subkey is listed under the case of its first creation, not the case used in the later
  // open.
  EXPECT_EQ(RegEnumKeyA(sw, 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, "Éditions Quillo");
  RegCloseKey(sw);
}

TEST_F(Registry, ValuesAreTypedBytes) {
  // Separate calls check values of different types: the default value (empty name), which is text,
  // and a four-byte REG_DWORD.
  HKEY k = Create(HKEY_LOCAL_MACHINE, "Software\\Quillo\\");  // trailing separator: same key
  // "défaut" takes 7 bytes in UTF-8, because é uses two, so the size of 8 includes the terminating
  // zero.
  ASSERT_EQ(RegSetValueExA(k, "", 0, REG_SZ, Bytes("défaut"), 8), ERROR_SUCCESS);
  const BYTE dword[4] = {0x2A, 0, 0, 0};
  ASSERT_EQ(RegSetValueExA(k, "Count", 0, REG_DWORD, dword, 4), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  // A null name reaches the same default value as "". A null buffer asks only for the type and
  // size.
  ASSERT_EQ(RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 8u);  // the text and its terminating zero
  BYTE small[4];
  size = sizeof small;
  // A buffer of 4 bytes is too small for 8. The call fails with ERROR_MORE_DATA and still writes
  // the size needed into size.
  EXPECT_EQ(RegQueryValueExA(k, "", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  BYTE buf[16] = {};
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(k, "", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "défaut");
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(k, "count", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  // GetStringValue reads any type as text up to the first zero byte: the bytes 0x2A,0,0,0 give the
  // single character with ASCII code 0x2A, '*'.
  EXPECT_EQ(GetStringValue(HKEY_LOCAL_MACHINE, "Software\\Quillo", "Count"), "*");  // up to a zero

  EXPECT_EQ(RegQueryValueExA(k, "Missing", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(k, "COUNT"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(k, "Count"), ERROR_FILE_NOT_FOUND);
  // Null data with a nonzero size is refused, rather than writing nothing.
  EXPECT_EQ(RegSetValueExA(k, "x", 0, REG_SZ, nullptr, 3), ERROR_INVALID_PARAMETER);
  RegCloseKey(k);
  // After RegCloseKey the same handle value is rejected as invalid.
  EXPECT_EQ(RegSetValueExA(k, "x", 0, REG_SZ, Bytes("a"), 2), ERROR_INVALID_HANDLE);  // closed
}

TEST_F(Registry, OpeningAMissingKeyCreatesNothing) {
  HKEY k = kNullKey;
  // A failed open leaves no key behind, not even the intermediate "A", and GetStringValue reports
  // the absence as nullopt.
  EXPECT_EQ(RegOpenKeyExA(HKEY_USERS, "A\\B", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(KeyExists(HKEY_USERS, "A"));
  EXPECT_EQ(GetStringValue(HKEY_USERS, "A\\B", "v"), std::nullopt);
  // A key name of 256 characters is refused as an invalid parameter.
  std::string tooLong(256, 'k');
  EXPECT_EQ(RegCreateKeyExA(HKEY_USERS, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, DeleteKeyRefusesAKeyWithSubkeysAndDeleteTreeTakesAll) {
  CloseRegistry();
  ASSERT_EQ(SetStringValue(HKEY_CURRENT_USER, "Top\\Mid\\Leaf", "v", "1"), ERROR_SUCCESS);
  ASSERT_EQ(SetStringValue(HKEY_CURRENT_USER, "Top\\Mid", "w", "2"), ERROR_SUCCESS);
  // The error means the key still has the subkey Leaf. It is only a refusal by the rules, so no
  // storage failure is recorded and the key's own value survives.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Top\\Mid"), ERROR_ACCESS_DENIED);
  // A refusal by the rules, not a failure of the registry's storage.
  EXPECT_EQ(LastRegistryFailure().code, ERROR_SUCCESS);
  EXPECT_EQ(GetStringValue(HKEY_CURRENT_USER, "Top\\Mid", "w"), "2");

  // This handle is opened before the key is deleted, so the test can then see how a stale handle
  // behaves.
  HKEY leaf = Create(HKEY_CURRENT_USER, "Top\\Mid\\Leaf");
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "top\\mid\\leaf"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Top\\Mid\\Leaf"));
  // A handle to a deleted key answers so; a new key of the same name is another key.
  EXPECT_EQ(RegSetValueExA(leaf, "v", 0, REG_SZ, Bytes("x"), 2), ERROR_KEY_DELETED);
  ASSERT_EQ(SetStringValue(HKEY_CURRENT_USER, "Top\\Mid\\Leaf", "v", "new"), ERROR_SUCCESS);
  // Recreating the name does not revive the old handle: it still points at the deleted key.
  EXPECT_EQ(RegSetValueExA(leaf, "v", 0, REG_SZ, Bytes("x"), 2), ERROR_KEY_DELETED);
  RegCloseKey(leaf);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Top\\Nothing"), ERROR_FILE_NOT_FOUND);

  // RegDeleteTreeA removes Top together with Mid, Leaf and all their values in one call.
  EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Top"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Top"));
  // Its values went with it: a new key of the name starts empty.
  ASSERT_EQ(SetStringValue(HKEY_CURRENT_USER, "Top\\Mid", "other", "3"), ERROR_SUCCESS);
  // Only the newly written "other" exists, so the old "w" is gone.
  EXPECT_EQ(GetStringValue(HKEY_CURRENT_USER, "Top\\Mid", "w"), std::nullopt);

  // An empty name deletes the key itself; a root never goes.
  HKEY mid = Create(HKEY_CURRENT_USER, "Top\\Mid");
  // On a handle, an empty subkey name means the key the handle refers to. Its parent Top stays.
  EXPECT_EQ(RegDeleteKeyA(mid, ""), ERROR_SUCCESS);
  RegCloseKey(mid);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Top"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Top\\Mid"));
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

// CloseRegistry drops the connection, and the next call opens the registry again from its file, so
// the value must have been stored there.
TEST_F(Registry, SurvivesReopeningAndReportsADamagedDatabase) {
  ASSERT_EQ(SetStringValue(HKEY_CLASSES_ROOT, "Kept", "", "value"), ERROR_SUCCESS);
  CloseRegistry();
  EXPECT_EQ(GetStringValue(HKEY_CLASSES_ROOT, "Kept", ""), "value");

  // Another prefix whose database is not one: errors, no crash, the file left as it was.
  std::string saved = getenv("QUILLOMORPH_PREFIX");
  // The registry file lives at the prefix followed by "registry.db", so the prefix ends with a
  // separator. Here the file is 4096 bytes that are not a database.
  std::string other = testsupport::MakeTempFolder("quillo-damaged");
  std::string junk(4096, 'x');
  std::ofstream(other + "registry.db", std::ios::binary) << junk;
  // Only the environment variable changes between calls. The registry follows the new prefix
  // without any CloseRegistry, and it does so again at the end when the saved prefix is restored.
  setenv("QUILLOMORPH_PREFIX", other.c_str(), 1);
  testing::internal::CaptureStderr();
  // Writes, reads and the access probe all fail with ERROR_REGISTRY_IO_FAILED, yet standard error
  // gets exactly one line naming the file and the cause.
  EXPECT_EQ(SetStringValue(HKEY_CLASSES_ROOT, "K", "v", "x"), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(GetStringValue(HKEY_CLASSES_ROOT, "Kept", ""), std::nullopt);
  EXPECT_EQ(RegistryAccess(), ERROR_REGISTRY_IO_FAILED);
  // Said once, whatever the number of calls.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "registry: " + other + "registry.db: not a database\n");
  const RegistryFailure failure = LastRegistryFailure();
  EXPECT_EQ(failure.code, ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(failure.cause, "not a database");
  EXPECT_TRUE(failure.told);
  // The damaged file must come back byte for byte: opening it did not overwrite or repair it.
  std::ifstream in(other + "registry.db", std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(back, junk);
  setenv("QUILLOMORPH_PREFIX", saved.c_str(), 1);
  EXPECT_EQ(GetStringValue(HKEY_CLASSES_ROOT, "Kept", ""), "value");
  std::filesystem::remove_all(other);
}

// Two forked children write at the same time, each to its own keys and both to the shared key
// "Shared". The parent then checks that no write was lost.
TEST_F(Registry, TwoProcessesWriteAtOnce) {
  constexpr int kWrites = 150;
  // Closing first means no open connection is inherited through fork.
  CloseRegistry();  // each process opens its own connection
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        // Writes are spread over ten keys: for example i = 23 writes value "v23" = "23" under K3.
        // Each turn also overwrites Shared's "last0" or "last1".
        std::string key = "Shared\\P" + std::to_string(c) + "\\K" + std::to_string(i % 10);
        failures += SetStringValue(HKEY_CURRENT_USER, key, "v" + std::to_string(i),
                                   std::to_string(i)) != ERROR_SUCCESS;
        failures += SetStringValue(HKEY_CURRENT_USER, "Shared", "last" + std::to_string(c),
                                   std::to_string(i)) != ERROR_SUCCESS;
      }
      // _exit leaves without running the test framework's exit handling or the child's copy of the
      // registry state. The exit status carries failure or success.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Each child's last write was i = 149, so its "last" value must read "149", and every one of the
  // 150 values must hold its own number.
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(GetStringValue(HKEY_CURRENT_USER, "Shared", "last" + std::to_string(c)),
              std::to_string(kWrites - 1));
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(GetStringValue(HKEY_CURRENT_USER,
                               "Shared\\P" + std::to_string(c) + "\\K" + std::to_string(i % 10),
                               "v" + std::to_string(i)),
                std::to_string(i));
  }
}

TEST_F(Registry, ARegistryLeftInWalModeIsFoldedIntoRegistryDb) {
  // What an earlier version left: the last changes only in registry.db-wal.
  ASSERT_EQ(SetStringValue(HKEY_CLASSES_ROOT, "Before", "", "b"), ERROR_SUCCESS);
  // The file is closed so that the test can open it directly with SQLite and change it outside the
  // registry code.
  CloseRegistry();
  const std::string prefix = getenv("QUILLOMORPH_PREFIX");
  const std::string other = testsupport::MakeTempFolder("quillo-wal");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((prefix + "registry.db").c_str(), &db), SQLITE_OK);
  // Switches the file to WAL journaling and adds a key with a default value through the registry's
  // tables: reg_keys holds a parent, the name and a folded name, and reg_values holds the key, the
  // name, the folded name, the type and the data.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL;"
                         "INSERT INTO reg_keys(parent, name, folded) VALUES(1, 'Legacy', 'LEGACY');"
                         "INSERT INTO reg_values(key, name, folded, type, data) "
                         "VALUES(last_insert_rowid(), '', '', 1, 'old');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Both files are copied while the connection is still open. Closing the last connection normally
  // folds the WAL into the database and removes it, so only the copies keep the changes solely in
  // registry.db-wal.
  for (const char* name : {"registry.db", "registry.db-wal"})
    std::filesystem::copy_file(prefix + name, other + name);
  sqlite3_close(db);

  setenv("QUILLOMORPH_PREFIX", other.c_str(), 1);
  // Reading through the registry finds the change that was in the WAL, and afterwards no
  // registry.db-wal remains next to the copy.
  EXPECT_EQ(GetStringValue(HKEY_CLASSES_ROOT, "Legacy", ""), "old");
  EXPECT_FALSE(std::filesystem::exists(other + "registry.db-wal"));
  // registry.db alone now holds it.
  CloseRegistry();
  // Only registry.db is copied to a third folder, so both values read there prove the database
  // file alone now holds them.
  const std::string copy = testsupport::MakeTempFolder("quillo-walcopy");
  std::filesystem::copy_file(other + "registry.db", copy + "registry.db");
  setenv("QUILLOMORPH_PREFIX", copy.c_str(), 1);
  EXPECT_EQ(GetStringValue(HKEY_CLASSES_ROOT, "Legacy", ""), "old");
  EXPECT_EQ(GetStringValue(HKEY_CLASSES_ROOT, "Before", ""), "b");
  setenv("QUILLOMORPH_PREFIX", prefix.c_str(), 1);
  std::filesystem::remove_all(other);
  std::filesystem::remove_all(copy);
}

// With the folder writable, the test creates a key with a REG_SZ value and a REG_EXPAND_SZ value.
// It then removes write permission from the file and the folder and checks, in a child process,
// that every read works and every change is denied.
TEST_F(Registry, ARegistryThatMayOnlyBeReadReadsAndDeniesEveryChange) {
  const std::string saved = getenv("QUILLOMORPH_PREFIX");
  const std::string prefix = testsupport::MakeTempFolder("quillo-readonly");
  ASSERT_EQ(chmod(prefix.c_str(), 0755), 0);
  setenv("QUILLOMORPH_PREFIX", prefix.c_str(), 1);
  ASSERT_EQ(SetStringValue(HKEY_CLASSES_ROOT, "Lu\\Sous", "Nom", "valeur"), ERROR_SUCCESS);
  {
    HKEY sous = kNullKey;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Lu\\Sous", 0, KEY_WRITE, &sous), ERROR_SUCCESS);
    // The size 7 is "valeur" plus its terminating zero. This value lets a later check write a
    // string over a different type.
    ASSERT_EQ(RegSetValueExA(sous, "Etendu", 0, REG_EXPAND_SZ, Bytes("valeur"), 7), ERROR_SUCCESS);
    RegCloseKey(sous);
  }
  CloseRegistry();
  // Neither the file nor its folder may be written; root, who ignores that, checks as nobody.
  ASSERT_EQ(chmod((prefix + "registry.db").c_str(), 0444), 0);
  ASSERT_EQ(chmod(prefix.c_str(), 0555), 0);
  // The child cannot use gtest assertions that the parent would see, so it gathers each mismatch
  // as a line of text and sends it through this pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    std::string wrong;
    // Adds a line naming the step and the code it got, whenever that code differs from the one
    // wanted.
    const auto check = [&](const char* what, LONG got, LONG want) {
      if (got != want) wrong += std::string(what) + ": " + std::to_string(got) + "\n";
    };
    // When running as root, the child drops its groups and switches to group and user 65534 so
    // that file permissions apply to it.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      wrong += "cannot become nobody\n";
    HKEY k = kNullKey;
    DWORD disp = 0;
    // RegistryAccess reports, before any change is tried, that the registry may only be read.
    check("access", RegistryAccess(), ERROR_ACCESS_DENIED);
    check("open for reading", RegOpenKeyExA(HKEY_CLASSES_ROOT, "Lu", 0, KEY_READ, &k), ERROR_SUCCESS);
    std::string name;
    check("enumerate", RegEnumKeyA(k, 0, &name), ERROR_SUCCESS);
    if (name != "Sous") wrong += "subkey " + name + "\n";
    check("set", RegSetValueExA(k, "x", 0, REG_SZ, Bytes("1"), 2), ERROR_ACCESS_DENIED);
    // Its cause, for the program to tell: the registry says nothing of it.
    const RegistryFailure denied = LastRegistryFailure();
    check("failure code", denied.code, ERROR_ACCESS_DENIED);
    if (denied.cause != "no permission to change the registry" || denied.told)
      wrong += "failure cause: " + denied.cause + "\n";
    check("delete subkey", RegDeleteKeyA(k, "Sous"), ERROR_ACCESS_DENIED);
    check("delete tree", RegDeleteTreeA(k, nullptr), ERROR_ACCESS_DENIED);
    check("closed handle", RegSetValueExA(HKEY{999}, "x", 0, REG_SZ, Bytes("1"), 2), ERROR_INVALID_HANDLE);
    RegCloseKey(k);
    check("open for writing", RegOpenKeyExA(HKEY_CLASSES_ROOT, "Lu", 0, KEY_WRITE, &k), ERROR_ACCESS_DENIED);
    // Creating a key that exists, asking only to read it, is allowed and reports an opened key.
    // Creating a new key, two steps later, is denied.
    check("create an existing key to read",
          RegCreateKeyExA(HKEY_CLASSES_ROOT, "Lu\\Sous", 0, nullptr, 0, KEY_READ, nullptr, &k, &disp),
          ERROR_SUCCESS);
    check("its disposition", LONG(disp), LONG(REG_OPENED_EXISTING_KEY));
    check("delete value", RegDeleteValueA(k, "Nom"), ERROR_ACCESS_DENIED);
    RegCloseKey(k);
    check("create a new key",
          RegCreateKeyExA(HKEY_CLASSES_ROOT, "Neuve", 0, nullptr, 0, KEY_READ, nullptr, &k, &disp),
          ERROR_ACCESS_DENIED);
    if (GetStringValue(HKEY_CLASSES_ROOT, "lu\\sous", "nom") != "valeur") wrong += "value not read\n";
    check("set a string", SetStringValue(HKEY_CLASSES_ROOT, "Lu", "Autre", "v"), ERROR_ACCESS_DENIED);
    // A string it already holds exactly is no change; any difference is one.
    check("set a string as it is", SetStringValue(HKEY_CLASSES_ROOT, "lu\\sous", "NOM", "valeur"),
          ERROR_SUCCESS);
    // SetStringValue compares against what is stored. The same text under differently cased names
    // needs no write and succeeds, while a shorter text or an existing value of another type is a
    // change and is denied.
    check("set a shorter string", SetStringValue(HKEY_CLASSES_ROOT, "Lu\\Sous", "Nom", "valeu"),
          ERROR_ACCESS_DENIED);
    check("set a string over another type",
          SetStringValue(HKEY_CLASSES_ROOT, "Lu\\Sous", "Etendu", "valeur"), ERROR_ACCESS_DENIED);
    // The child sends its findings and exits 0. Exit code 2 means the pipe write itself failed.
    if (write(fds[1], wrong.data(), wrong.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string wrong;
  char buf[256];
  // The parent reads until end of file, which comes when the child exits and its end of the pipe
  // closes, so all lines are collected.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) wrong.append(buf, std::size_t(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(wrong, "");
  // Nothing was made beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(prefix), {}), 1);
  // Gives write permission back to the folder so remove_all can delete its contents.
  chmod(prefix.c_str(), 0755);
  setenv("QUILLOMORPH_PREFIX", saved.c_str(), 1);
  std::filesystem::remove_all(prefix);
}

// A child commits 20 values and then kills itself with SIGKILL. Only the copied registry.db is
// read back, so every commit must already be in that one file.
TEST_F(Registry, RegistryDbAloneHoldsEveryCommitOfAProgramKilledWithItOpen) {
  CloseRegistry();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int i = 0; i < 20; ++i)
      if (SetStringValue(HKEY_CURRENT_USER, "Tue\\K" + std::to_string(i), "v", std::to_string(i)) !=
          ERROR_SUCCESS)
        _exit(1);
    // SIGKILL runs no destructors or exit handlers, so the registry gets no chance to close or
    // flush anything.
    kill(getpid(), SIGKILL);  // no close, no exit handler
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A normal exit here would mean the child called _exit(1) because a write failed before the
  // kill.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed";
  const std::string saved = getenv("QUILLOMORPH_PREFIX");
  const std::string copy = testsupport::MakeTempFolder("quillo-killed");
  std::filesystem::copy_file(saved + "registry.db", copy + "registry.db");
  setenv("QUILLOMORPH_PREFIX", copy.c_str(), 1);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(GetStringValue(HKEY_CURRENT_USER, "Tue\\K" + std::to_string(i), "v"), std::to_string(i));
  setenv("QUILLOMORPH_PREFIX", saved.c_str(), 1);
  std::filesystem::remove_all(copy);
}

// The registry services on the SQLite registry.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry/registry.h"
#include "registry_services.h"
#include "tests/com/test_support.h"

using namespace platform::registry;

namespace {

// The raw value under HKEY_CURRENT_USER\path: type and bytes; nullopt when missing.
std::optional<std::pair<DWORD, std::string>> Raw(const char* path, const char* name) {
  // A missing key or value yields nullopt instead of failing, so tests can assert absence with
  // EXPECT_FALSE on the result.
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  // A stored value larger than this buffer makes the query fail, and Raw then reports it as
  // missing; the tests only inspect short values.
  BYTE data[4096];
  DWORD type = 0, size = sizeof data;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  // size counts every stored byte, including a string's terminating zero, which is why the
  // expected REG_SZ bytes carry their zero.
  return std::make_pair(type, std::string(reinterpret_cast<char*>(data), size));
}

// Writes bytes of any type straight through the Win32 API, so reading tests can plant values the
// services would not write. An ASSERT failing here returns only from this helper.
void SetRaw(HKEY root, const char* path, const char* name, DWORD type, const std::string& bytes) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, path, 0, "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           DWORD(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace

TEST(RegistryServices, WriteCreatesTheMissingKeysAndSetsAString) {
  // Puts Software\Quillo in place first, so the write below still has to create the Jeu and
  // Options levels beneath it.
  ASSERT_EQ(SetStringValue(HKEY_CURRENT_USER, "Software\\Quillo", "", ""), ERROR_SUCCESS);
  // Root code 1 maps to HKEY_CURRENT_USER, as Raw then finds the value there.
  EXPECT_TRUE(RegWriteString(1, "Software\\Quillo\\Jeu\\Options", "Nom", "Zoé"));
  EXPECT_EQ(Raw("Software\\Quillo\\Jeu\\Options", "Nom"),
            std::make_pair(REG_SZ, std::string("Zoé\0", 5)));
  std::string out = "kept";
  // The path and name differ in letter case from those written and still match, and the read
  // overwrites the old contents of out.
  EXPECT_TRUE(RegReadString(1, "SOFTWARE\\quillo\\JEU\\options", "NOM", out));
  EXPECT_EQ(out, "Zoé");

  // Empty components name the key itself: a trailing "\" or "\\" changes nothing.
  EXPECT_TRUE(RegWriteString(1, "Software\\Quillo\\Jeu\\", "Fin", "1"));
  // The doubled separator makes an empty component that is skipped, so the value lands in
  // Software\Quillo\Jeu.
  EXPECT_TRUE(RegWriteString(1, "Software\\\\Quillo\\Jeu", "Double", "2"));
  EXPECT_TRUE(Raw("Software\\Quillo\\Jeu", "Fin"));
  EXPECT_TRUE(Raw("Software\\Quillo\\Jeu", "Double"));
  // Every root answers to its code.
  for (short root = 0; root < 4; ++root) {
    // Codes 0 to 3 each name a usable root: the value is read back through the same code, and the
    // key is deleted so nothing is left behind.
    EXPECT_TRUE(RegWriteString(root, "QuilloRacine", "v", std::to_string(root)));
    EXPECT_TRUE(RegReadString(root, "QuilloRacine", "v", out));
    EXPECT_EQ(out, std::to_string(root));
    EXPECT_TRUE(RegDeleteKeyPath(root, "QuilloRacine"));
  }
}

TEST(RegistryServices, ChecksFailWithoutTouchingTheRegistry) {
  std::string out = "kept";
  struct {
    short root;
    const char* path;
    const char* name;
  } cases[] = {{4, "Software\\QuilloBad", "v"}, {-1, "Software\\QuilloBad", "v"},
               {1, "", "v"},                    {1, "Software\\QuilloBad", ""}};
  // Each case has one bad argument: a root outside 0 to 3, an empty path or an empty value name.
  // All three services must refuse it, and out must keep its text.
  for (auto& c : cases) {
    EXPECT_FALSE(RegWriteString(c.root, c.path, c.name, "x")) << c.root << c.path << c.name;
    EXPECT_FALSE(RegReadString(c.root, c.path, c.name, out));
    EXPECT_FALSE(RegDeleteNamedValue(c.root, c.path, c.name));
  }
  EXPECT_EQ(out, "kept");
  // A refused write must not have created the key on its way.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\QuilloBad"));
  EXPECT_FALSE(RegDeleteKeyPath(4, "Software"));
  EXPECT_FALSE(RegDeleteKeyPath(-1, "Software"));
  EXPECT_FALSE(RegDeleteKeyPath(1, ""));
}

TEST(RegistryServices, ReadsAnyValueAsTextUpToItsFirstZero) {
  // Reading stops at the first zero byte whatever the value's type, so these four DWORD bytes read
  // as "AB".
  SetRaw(HKEY_CURRENT_USER, "Software\\QuilloLire", "Dword", REG_DWORD, std::string("\x41\x42\0\x43", 4));
  SetRaw(HKEY_CURRENT_USER, "Software\\QuilloLire", "SansZero", REG_BINARY, std::string(1000, 'z'));
  // 1000 bytes can be read but 1001 cannot, so this value is one byte over the read limit.
  SetRaw(HKEY_CURRENT_USER, "Software\\QuilloLire", "TropLong", REG_SZ, std::string(1001, 'y'));
  SetRaw(HKEY_CURRENT_USER, "Software\\QuilloLire", "Vide", REG_SZ, std::string());
  std::string out = "kept";
  EXPECT_TRUE(RegReadString(1, "Software\\QuilloLire", "Dword", out));
  EXPECT_EQ(out, "AB");
  // 1000 bytes with no zero byte: all of them, and nothing beyond.
  EXPECT_TRUE(RegReadString(1, "Software\\QuilloLire", "SansZero", out));
  EXPECT_EQ(out, std::string(1000, 'z'));
  EXPECT_TRUE(RegReadString(1, "Software\\QuilloLire", "Vide", out));
  EXPECT_EQ(out, "");
  // Reset so the three failing reads below can be seen to leave out alone.
  out = "kept";
  EXPECT_FALSE(RegReadString(1, "Software\\QuilloLire", "TropLong", out));
  EXPECT_FALSE(RegReadString(1, "Software\\QuilloLire", "Absent", out));
  EXPECT_FALSE(RegReadString(1, "Software\\QuilloLire\\Absente", "Dword", out));
  EXPECT_EQ(out, "kept");
}

TEST(RegistryServices, DeletesValuesAndTheLastKeyOfThePath) {
  ASSERT_TRUE(RegWriteString(1, "QuilloSeul", "v", "1"));
  ASSERT_TRUE(RegWriteString(1, "Software\\QuilloDel\\A\\B", "v", "1"));
  // The upper-case "V" still deletes "v", so the second delete finds nothing and fails.
  EXPECT_TRUE(RegDeleteNamedValue(1, "Software\\QuilloDel\\A\\B", "V"));
  EXPECT_FALSE(RegDeleteNamedValue(1, "Software\\QuilloDel\\A\\B", "v"));
  EXPECT_FALSE(RegDeleteNamedValue(1, "Software\\QuilloDel\\Absent", "v"));
  // Deleting a value under a missing key must not create that key.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\QuilloDel\\Absent"));

  // A key with subkeys stays; only the last component goes.
  EXPECT_FALSE(RegDeleteKeyPath(1, "Software\\QuilloDel\\A"));
  EXPECT_TRUE(RegDeleteKeyPath(1, "Software\\QuilloDel\\A\\B"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\QuilloDel\\A"));
  // The trailing separator leaves an empty last component, so the key removed is A itself.
  EXPECT_TRUE(RegDeleteKeyPath(1, "Software\\QuilloDel\\A\\"));  // the named key itself
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\QuilloDel\\A"));
  EXPECT_FALSE(RegDeleteKeyPath(1, "Software\\QuilloDel\\A"));
  // One component: directly under the root.
  EXPECT_TRUE(RegDeleteKeyPath(1, "QuilloSeul"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "QuilloSeul"));
  // A root itself never goes.
  EXPECT_FALSE(RegDeleteKeyPath(1, "\\"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software"));
}

TEST(RegistryServices, HostileKeyPaths) {
  std::string many;
  // 300 levels of "k" end in "fin", checking that very deep paths can be written and read.
  for (int i = 0; i < 300; ++i) many += "k\\";
  many += "fin";
  EXPECT_TRUE(RegWriteString(1, "QuilloHostile\\" + many, "v", "profond"));
  std::string out;
  EXPECT_TRUE(RegReadString(1, "QuilloHostile\\" + many, "v", out));
  EXPECT_EQ(out, "profond");

  // "..", quotes and SQL are plain names here.
  const std::string odd = "QuilloHostile\\..\\'; DROP TABLE reg_keys; --\\%s%n\\\"";
  EXPECT_TRUE(RegWriteString(1, odd, "..", "x"));
  EXPECT_TRUE(RegReadString(1, odd, "..", out));
  EXPECT_EQ(out, "x");
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "QuilloHostile\\.."));

  // A component longer than a key name may be fails, leaving what was made before it.
  std::string tooLong = "QuilloHostile\\ok\\" + std::string(300, 'n');
  EXPECT_FALSE(RegWriteString(1, tooLong, "v", "x"));
  EXPECT_FALSE(RegReadString(1, tooLong, "v", out));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "QuilloHostile\\ok"));
  // A huge value name and text.
  EXPECT_FALSE(RegWriteString(1, "QuilloHostile", std::string(20000, 'v'), "x"));
  std::string big(100000, 'b');
  // 100000 bytes can be written, but a read refuses any value over 1000 bytes.
  EXPECT_TRUE(RegWriteString(1, "QuilloHostile", "big", big));
  EXPECT_FALSE(RegReadString(1, "QuilloHostile", "big", out));  // over 1000 bytes
  // Removes the whole QuilloHostile tree, including the 300-level chain.
  ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "QuilloHostile"), ERROR_SUCCESS);
}

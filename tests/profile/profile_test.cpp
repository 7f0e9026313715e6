// INI files: reading, writing, refusals, file names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths/codepage.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "tests/com/test_support.h"

using namespace platform::profile;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const char* section, const char* key, const std::string& file,
                 const char* def = "", DWORD size = 512) {
  std::vector<char> buf(size ? size : 1, 'X');
  DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file.c_str());
  if (size == 0) return std::string();
  EXPECT_EQ(buf[n], '\0');
  return std::string(buf.data(), n);
}

class Profile : public ::testing::Test {
 protected:
  std::string folder = testsupport::MakeTempFolder("quillo-ini");
  ~Profile() override {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

}  // namespace

TEST_F(Profile, ReadsAsWindowsDoes) {
  std::string ini = folder + "jeu.ini";
  Put(ini,
      "\xEF\xBB\xBF; réglages\r\n"
      "Top=avant toute section\r\n"
      "[Options]\r\n"
      "  Son  =  oui  \r\n"
      "Nom=\"  Éloïse \"\r\n"
      "Apos='x'\r\n"
      "Demi=\"x\r\n"
      "Egal=a=b\r\n"
      ";Commentee=1\r\n"
      "Vide=\r\n"
      "SansEgal\r\n"
      "Son=second\r\n"
      "[ Autre Section ]\r\n"
      "Son=non\r\n"
      "[Options]\r\n"
      "Plus=tard\r\n");
  struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Options", "Son", "oui"},            // blanks trimmed, first of two wins
      {"OPTIONS", "son", "oui"},            // letter case ignored
      {"Options", "Nom", "  Éloïse "},      // one pair of quotes removed
      {"Options", "Apos", "x"},
      {"Options", "Demi", "\"x"},           // unmatched quote kept
      {"Options", "Egal", "a=b"},
      {"Options", "Commentee", "défaut"},   // comments are not keys
      {"Options", ";Commentee", "défaut"},
      {"Options", "Vide", ""},
      {"Options", "SansEgal", ""},
      {"autre section", "Son", "non"},      // section name trimmed
      {"Options", "Plus", "défaut"},        // a repeated section: the first one is read
      {"Options", "Absent", "défaut"},
      {"Absente", "Son", "défaut"},
      {"", "Top", "défaut"},
  };
  for (auto& c : cases) EXPECT_EQ(Read(c.section, c.key, ini, "défaut"), c.value) << c.key;

  // Lists: section names, keys of a section; each ends in a zero, the list in a second one.
  char list[64];
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, ini.c_str());
  EXPECT_EQ(std::string(list, n + 1), std::string("Options\0Autre Section\0Options\0", 31));
  n = GetPrivateProfileStringA("autre section", nullptr, "", list, sizeof list, ini.c_str());
  EXPECT_EQ(std::string(list, n + 1), std::string("Son\0", 5));
  EXPECT_EQ(list[n], '\0');
  n = GetPrivateProfileStringA(nullptr, nullptr, "", list, 6, ini.c_str());
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(list, 6), std::string("Opti\0\0", 6));
}

TEST_F(Profile, DefaultsAndCuts) {
  std::string ini = folder + "long.ini";
  std::string longValue(600, 'v');
  Put(ini, "[S]\nLong=" + longValue + "\nAccents=" + std::string(510, 'a') + "é\n");
  // 512 bytes hold 511 characters.
  EXPECT_EQ(Read("S", "Long", ini), longValue.substr(0, 511));
  EXPECT_EQ(Read("S", "Long", ini, "", 1), "");
  EXPECT_EQ(Read("S", "Long", ini, "", 0), "");
  // A cut never splits a character; a line that is no UTF-8 is Windows-1252, cut as UTF-8.
  EXPECT_EQ(Read("S", "Accents", ini), std::string(510, 'a'));
  std::string a509(509, 'a');
  std::string degrees;
  for (int i = 0; i < 255; ++i) degrees += "°";
  struct {
    std::string value, read;
  } cuts[] = {
      {std::string(600, '\xB0'), degrees},                      // 8-bit text
      {a509 + "\x93\x94\x93", a509},                             // cp1252 quotes, 3 bytes each
      {std::string(505, 'a') + "\x93\x94\x93", std::string(505, 'a') + "“”"},
      {a509 + "\xE2\x82\xAC", a509},                             // a cut euro sign
      {std::string(508, 'a') + "\xF0\x9F\x98\x80", std::string(508, 'a')},
      {std::string(508, 'a') + "\xE2\x82\xAC!", std::string(508, 'a') + "\xE2\x82\xAC"},
      {a509 + "\xE2\x82\xE2\x82", a509 + "â"},                   // no UTF-8: Windows-1252
      {a509 + "\xC3\xA9\xA9", a509 + "Ã"},
  };
  for (auto& c : cuts) {
    Put(ini, "[S]\r\nV=" + c.value + "\r\n");
    EXPECT_EQ(Read("S", "V", ini), c.read) << c.value.substr(505);
  }
  // The default loses its trailing blanks; a long one is cut too.
  EXPECT_EQ(Read("S", "Absent", ini, " d  "), " d");
  EXPECT_EQ(Read("S", "Absent", ini, std::string(700, 'd').c_str()), std::string(511, 'd'));
  EXPECT_EQ(Read("S", "Absent", ini, nullptr), "");
  // A default is the caller's bytes: a cut keeps those that start no character.
  EXPECT_EQ(Read("S", "Absent", ini, (a509 + "\xE2\x82\xE2\x82").c_str()), a509 + "\xE2\x82");
  // Missing file, a folder, a name with no mapping: the default.
  EXPECT_EQ(Read("S", "Long", folder + "absent.ini", "d"), "d");
  EXPECT_EQ(Read("S", "Long", folder, "d"), "d");
  EXPECT_EQ(Read("S", "Long", "q:\\x.ini", "d"), "d");
  EXPECT_EQ(Read("S", "Long", "", "d"), "d");
}

TEST_F(Profile, ABareNameLivesInTheWindowsFolder) {
  EXPECT_TRUE(WritePrivateProfileStringA("Joueur", "Nom", "Zoé", "quillo-test.ini"));
  std::string path = platform::paths::DriveC() + "windows/quillo-test.ini";
  EXPECT_EQ(ProfilePath("quillo-test.ini"), path);
  EXPECT_EQ(Slurp(path), "[Joueur]\r\nNom=Zoé\r\n");
  EXPECT_EQ(Read("joueur", "NOM", "quillo-test.ini"), "Zoé");
  EXPECT_EQ(Read("Joueur", "Nom", "c:\\windows\\quillo-test.ini"), "Zoé");
  std::filesystem::remove(path);
}

TEST_F(Profile, WritesKeepTheRestOfTheFile) {
  std::string ini = folder + "edit.ini";
  Put(ini, "; tête\n[A]\nUn=1\n\n[B]\nDeux = 2\n");
  chmod(ini.c_str(), 0640);

  EXPECT_TRUE(WritePrivateProfileStringA("a", "Trois", "3", ini.c_str()));     // new key
  EXPECT_TRUE(WritePrivateProfileStringA("B", "DEUX", "deux", ini.c_str()));   // replaced
  EXPECT_TRUE(WritePrivateProfileStringA("C", "Quatre", " 4 ", ini.c_str()));  // new section
  EXPECT_EQ(Slurp(ini), "; tête\n[A]\nUn=1\nTrois=3\n\n[B]\nDeux=deux\n\n[C]\nQuatre= 4 \n");
  EXPECT_EQ(Read("C", "Quatre", ini), "4");

  // A null value deletes the key, a null key the section; deleting what is absent is fine.
  EXPECT_TRUE(WritePrivateProfileStringA("A", "Un", nullptr, ini.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("B", nullptr, nullptr, ini.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Z", nullptr, nullptr, ini.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("A", "Z", nullptr, ini.c_str()));
  EXPECT_EQ(Slurp(ini), "; tête\n[A]\nTrois=3\n\n[C]\nQuatre= 4 \n");

  struct stat st;
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);

  // A read-only file is left alone.
  chmod(ini.c_str(), 0444);
  EXPECT_FALSE(WritePrivateProfileStringA("A", "Trois", "x", ini.c_str()));
  EXPECT_EQ(Read("A", "Trois", ini), "3");
  chmod(ini.c_str(), 0640);

  // Deleting from a missing file creates nothing.
  EXPECT_TRUE(WritePrivateProfileStringA("A", nullptr, nullptr, (folder + "none.ini").c_str()));
  EXPECT_FALSE(std::filesystem::exists(folder + "none.ini"));

  // A link is followed and stays a link.
  std::string link = folder + "lien.ini";
  std::filesystem::create_symlink(ini, link);
  EXPECT_TRUE(WritePrivateProfileStringA("A", "Trois", "trois", link.c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Read("A", "Trois", ini), "trois");
}

TEST_F(Profile, WritesThatWouldChangeTheStructureAreRefused) {
  std::string ini = folder + "safe.ini";
  const std::string before = "[A]\r\nUn=1\r\n";
  Put(ini, before);
  struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"A", "Un", "1\r\n[Pirate]\r\nX=1"}, {"A", "Un", "a\nb"},  {"A", "Un", "a\rb"},
      {"A", "K\nX", "v"},                  {"A]\n[B", "K", "v"}, {"A]", "K", "v"},
      {"A\r", "K", "v"},                   {"A", "K=V", "v"},    {"A", "  =x", "v"},
      {"A", ";K", "v"},                    {"A", "[K]", "v"},    {nullptr, "K", "v"},
      {"A\n", nullptr, nullptr},
  };
  for (auto& c : cases) {
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, ini.c_str()))
        << (c.section ? c.section : "(null)") << " / " << (c.key ? c.key : "(null)");
    EXPECT_EQ(Slurp(ini), before);
  }
}

TEST_F(Profile, FilesThatCannotBeReadWholeGiveTheDefaultAndAreNeverWritten) {
  // A sparse file one byte over the limit, though its first lines hold the key.
  const std::string big = folder + "grand.ini";
  Put(big, "[S]\r\nK=v\r\n");
  ASSERT_EQ(::truncate(big.c_str(), off_t(kMaxIniBytes) + 1), 0);
  const std::string fifo = folder + "tube.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A /proc file says it is empty and reads on for gigabytes; nothing of ours is there.
  for (const std::string& name : {big, fifo, std::string("/proc/self/pagemap")}) {
    struct stat before {};
    ASSERT_EQ(::stat(name.c_str(), &before), 0) << name;
    EXPECT_EQ(Read("S", "K", name, "d"), "d") << name;
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "w", name.c_str())) << name;
    struct stat after {};
    ASSERT_EQ(::stat(name.c_str(), &after), 0) << name;
    EXPECT_EQ(after.st_size, before.st_size) << name;
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << name;
    EXPECT_EQ(after.st_ino, before.st_ino) << name;
  }
  // At the limit the file is read.
  ASSERT_EQ(::truncate(big.c_str(), off_t(kMaxIniBytes)), 0);
  EXPECT_EQ(Read("S", "K", big, "d"), "v");
}

TEST_F(Profile, FileNamesStayWhereTheyBelong) {
  std::string driveC = platform::paths::DriveC();
  // A Windows-style path never climbs above drive C:'s root.
  EXPECT_TRUE(WritePrivateProfileStringA("S", "K", "v", "c:\\..\\..\\..\\..\\evade.ini"));
  EXPECT_TRUE(std::filesystem::exists(driveC + "evade.ini"));
  std::filesystem::remove(driveC + "evade.ini");
  EXPECT_TRUE(WritePrivateProfileStringA("S", "K", "v", "\\a\\..\\..\\b.ini"));
  EXPECT_TRUE(std::filesystem::exists(driveC + "b.ini"));
  std::filesystem::remove(driveC + "b.ini");

  std::string many;
  for (int i = 0; i < 2000; ++i) many += "..\\";
  const std::string refused[] = {
      "d:\\x.ini",                               // no such drive
      "\\\\server\\share\\x.ini",                // no network
      "c:\\no\\such\\folder\\x.ini",             // folders are not made
      "c:\\",                                    // a folder
      "..",                                      // the Windows folder's parent
      "c:\\" + std::string(5000, 'n') + ".ini",  // longer than a name may be
      "c:\\" + many + "x\\y.ini",
  };
  for (const std::string& name : refused) {
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "v", name.c_str())) << name.substr(0, 40);
    EXPECT_EQ(Read("S", "K", name, "d"), "d");
  }
  EXPECT_FALSE(std::filesystem::exists(driveC + "x.ini"));
}

namespace {
int g_umaskCalls = 0;
}  // namespace

// Counts the library's umask calls (this definition comes before the C library's).
extern "C" mode_t umask(mode_t mask) {
  ++g_umaskCalls;
  auto next = reinterpret_cast<mode_t (*)(mode_t)>(dlsym(RTLD_NEXT, "umask"));
  return next(mask);
}

TEST_F(Profile, FilesKeepTheirEncodingAndLineEnds) {
  auto utf16 = [](const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += char(c & 0xFF), bytes += char(c >> 8);
    return bytes;
  };
  struct {
    const char* what;
    std::string before;
    const char* readKey;
    std::string read;       // the value of readKey as read
    std::string after;      // the file after Nom=Zoé is set in [Joueur]
  } cases[] = {
      {"Windows-1252", "[Joueur]\r\nNom=Z\xE9\r\nVille=Orl\xE9\x61ns \x93\xB0\x94\r\n", "Ville",
       "Orléans “°”", "[Joueur]\r\nNom=Zo\xE9\r\nVille=Orl\xE9\x61ns \x93\xB0\x94\r\n"},
      {"UTF-16LE", utf16(u"[Joueur]\r\nVille=Orléans €\r\n"), "Ville", "Orléans €",
       utf16(u"[Joueur]\r\nVille=Orléans €\r\nNom=Zoé\r\n")},
      {"UTF-16LE, odd last byte", utf16(u"[Joueur]\nNom=x\n") + "!", "Nom", "x",
       utf16(u"[Joueur]\nNom=Zoé\n") + "!"},
      {"UTF-8 mark", "\xEF\xBB\xBF[Joueur]\nVille=Orléans\n", "Ville", "Orléans",
       "\xEF\xBB\xBF[Joueur]\nVille=Orléans\nNom=Zoé\n"},
      {"CR CR LF", "[Joueur]\r\r\nVille=Metz\r\r\nNom=x\r\r\n", "Ville", "Metz",
       "[Joueur]\r\r\nVille=Metz\r\r\nNom=Zoé\r\r\n"},
      {"mixed ends, none at the end", "[Autre]\nA=1\r\n[Joueur]\r\r\nVille=Metz", "Ville", "Metz",
       "[Autre]\nA=1\r\n[Joueur]\r\r\nVille=Metz\nNom=Zoé\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ini = folder + "enc.ini";
    Put(ini, c.before);
    EXPECT_EQ(Read("Joueur", c.readKey, ini), c.read);
    // Written back as read, nothing changes.
    std::string value = Read("Joueur", c.readKey, ini);
    EXPECT_TRUE(WritePrivateProfileStringA("Joueur", c.readKey, value.c_str(), ini.c_str()));
    EXPECT_EQ(Slurp(ini), c.before);
    EXPECT_TRUE(WritePrivateProfileStringA("Joueur", "Nom", "Zoé", ini.c_str()));
    EXPECT_EQ(Slurp(ini), c.after);
    EXPECT_EQ(Read("Joueur", "Nom", ini), "Zoé");
  }
}

TEST_F(Profile, FilesWrittenOnWindowsAreReadAndWrittenInWindows1252) {
  const std::string ini = folder + "windows.ini";
  const std::string before =
      "; R\xE9glages\r\n"
      "[G\xE9n\xE9ral]\r\n"
      "Cl\xE9=valeur \xE7\x61 \xE9t\xE9\r\n"
      "Autre=\x80 \x93x\x94\r\n"
      "\r\n"
      "[Fen\xEAtre]\r\n"
      "Cl\xE9=deux\r\n";
  Put(ini, before);
  // Names match as UTF-8, as hosts pass them (or in Windows-1252); values come back as UTF-8.
  EXPECT_EQ(Read("Général", "Clé", ini), "valeur ça été");
  EXPECT_EQ(Read("général", "CLé", ini), "valeur ça été");
  EXPECT_EQ(Read("G\xE9n\xE9ral", "Cl\xE9", ini), "valeur ça été");
  EXPECT_EQ(Read("Général", "Autre", ini), "€ “x”");
  EXPECT_EQ(Read("Fenêtre", "Clé", ini), "deux");
  char list[64];
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, ini.c_str());
  EXPECT_EQ(std::string(list, n + 1), std::string("Général\0Fenêtre\0\0", 20));

  // Each write changes one line in place, in Windows-1252 when it reads back as written, else
  // in UTF-8; every other byte stays.
  const std::string head = "; R\xE9glages\r\n[G\xE9n\xE9ral]\r\n";
  const std::string tail = "\r\n[Fen\xEAtre]\r\nCl\xE9=deux\r\n";
  const std::string cle = "Cl\xE9=valeur \xE7\x61 \xE9t\xE9\r\n";
  const std::string autre = "Autre=\x80 \x93x\x94\r\n";
  const struct {
    const char *section, *key, *value;
    std::string after;
  } writes[] = {
      {"Général", "Clé", "nouvelle valeur à l'été",
       head + "Cl\xE9=nouvelle valeur \xE0 l'\xE9t\xE9\r\n" + autre + tail},
      {"général", "Autre", "Œuvre € 5", head + cle + "Autre=\x8Cuvre \x80 5\r\n" + tail},
      {"Général", "Nouvelle", "oui é", head + cle + autre + "Nouvelle=oui \xE9\r\n" + tail},
      // No Windows-1252 form: the line in UTF-8.
      {"Général", "Clé", "Łódź", head + "Clé=Łódź\r\n" + autre + tail},
      {"Général", "Autre", "Ã©", head + cle + "Autre=Ã©\r\n" + tail},    // would read as "é"
      {"Neuve", "Clé", "é", before + "\r\n[Neuve]\r\nCl\xE9=\xE9\r\n"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.value);
    Put(ini, before);
    EXPECT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, ini.c_str()));
    EXPECT_EQ(Slurp(ini), w.after);
    EXPECT_EQ(Read(w.section, w.key, ini), w.value);
  }

  // Every byte beyond ASCII reads as a character, and is written back as that byte.
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += char(b);
  Put(ini, "[S]\r\nV=" + high + "\r\n");
  const std::string read = Read("S", "V", ini, "", 1024);
  EXPECT_TRUE(platform::paths::IsUtf8(read));
  EXPECT_EQ(std::count_if(read.begin(), read.end(), [](char c) { return (c & 0xC0) != 0x80; }),
            128);
  EXPECT_TRUE(WritePrivateProfileStringA("S", "V", read.c_str(), ini.c_str()));
  EXPECT_EQ(Slurp(ini), "[S]\r\nV=" + high + "\r\n");

  // Lines are written in the encoding that most of the file's lines beyond ASCII have; a mark
  // says UTF-8.
  const struct {
    const char* what;
    std::string before, after;  // after D=ü is added to [S]
  } files[] = {
      {"UTF-8, one line that is not", "[S]\nA=é\nB=è\nC=\xE9\n",
       "[S]\nA=é\nB=è\nC=\xE9\nD=ü\n"},
      {"Windows-1252, one UTF-8 line", "[S]\nA=\xE9\nB=\xE8\nC=é\n",
       "[S]\nA=\xE9\nB=\xE8\nC=é\nD=\xFC\n"},
      {"marked UTF-8", "\xEF\xBB\xBF[S]\nC=\xE9\n", "\xEF\xBB\xBF[S]\nC=\xE9\nD=ü\n"},
      {"ASCII", "[S]\nC=e\n", "[S]\nC=e\nD=ü\n"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    Put(ini, f.before);
    EXPECT_EQ(Read("S", "C", ini), f.what[0] == 'A' ? "e" : "é");
    EXPECT_TRUE(WritePrivateProfileStringA("S", "D", "ü", ini.c_str()));
    EXPECT_EQ(Slurp(ini), f.after);
    EXPECT_EQ(Read("S", "D", ini), "ü");
  }
}

TEST_F(Profile, NewFilesTakeTheUmaskWithoutChangingIt) {
  mode_t old = umask(027);
  g_umaskCalls = 0;
  std::string ini = folder + "nouveau.ini";
  EXPECT_TRUE(WritePrivateProfileStringA("A", "B", "c", ini.c_str()));
  EXPECT_EQ(g_umaskCalls, 0);
  struct stat st;
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  umask(old);
}

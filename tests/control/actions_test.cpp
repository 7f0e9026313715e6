// The INI, help, URL and registry actions through the control.
#include <filesystem>
#include <fstream>

#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "tests/control/control_fixture.h"
#include "tests/shell/shell_fixture.h"

using namespace controltest;
using namespace quorvel;
namespace reg = platform::registry;
using testsupport::PrivateDesktop;
using V = std::vector<std::string>;

// PrivateDesktop sends help and URL launches to a recording program. The extra Text overload
// writes a string property, and the using declaration brings back ControlTest's reading Text,
// which the new overload would otherwise hide.
class Actions : public ControlTest {
 protected:
  PrivateDesktop desk;
  void Text(DISPID id, const std::string& value) { Put(id, MakeVariantString(value)); }
  using ControlTest::Text;
};

TEST_F(Actions, IniValuesAreWrittenAndRead) {
  ASSERT_TRUE(platform::paths::MakeFolder("c:\\quillo"));
  Text(dispidFichierINI, "c:\\quillo\\essai.ini");
  Text(dispidSectionINI, "Joueur");
  Text(dispidChampINI, "Nom");
  Text(dispidValeurINI, "Zoé Élan");
  // After an action runs, Action reads 0 again.
  Action(kActionWriteIni);
  EXPECT_EQ(Number(dispidAction), 0);

  // Assigning a new control releases the first, so this read goes through the file alone. Section
  // and key are matched without regard to case ("joueur", "NOM").
  ctrl = NewControl();  // another control reads it
  Text(dispidFichierINI, "c:\\quillo\\essai.ini");
  Text(dispidSectionINI, "joueur");
  Text(dispidChampINI, "NOM");
  Action(kActionReadIni);
  EXPECT_EQ(Text(dispidValeurINI), "Zoé Élan");

  // A missing key reads "", a value longer than 511 characters is cut.
  Text(dispidChampINI, "Absent");
  Action(kActionReadIni);
  EXPECT_EQ(Text(dispidValeurINI), "");
  // The 600-character value is written straight to the file, bypassing the control, which then
  // reads back only its first 511 characters.
  ASSERT_TRUE(platform::profile::WritePrivateProfileStringA("Joueur", "Long",
                                                            std::string(600, 'a').c_str(),
                                                            "c:\\quillo\\essai.ini"));
  Text(dispidChampINI, "Long");
  Action(kActionReadIni);
  EXPECT_EQ(Text(dispidValeurINI), std::string(511, 'a'));
}

TEST_F(Actions, ALatin1IniFileReadAndWrittenBackKeepsItsBytes) {
  std::string path = platform::paths::DriveC() + "latin1.ini";
  // Raw Windows-1252 bytes with CRLF line ends; writing back must reproduce the whole file byte
  // for byte, including the untouched Ville line.
  const std::string bytes = "[Joueur]\r\nNom=Z\xE9lie \x93\xAB\xBB\x94\r\nVille=Orl\xE9\x61ns\r\n";
  std::ofstream(path, std::ios::binary) << bytes;
  Text(dispidFichierINI, "c:\\latin1.ini");
  Text(dispidSectionINI, "Joueur");
  Text(dispidChampINI, "Nom");
  Action(kActionReadIni);
  // The host gets the line's Windows-1252 text as characters, and gives it back as it got it.
  Variant value;
  // Read through DispGetProperty so the UTF-16 text can be compared directly, with no UTF-8 step
  // in between.
  ASSERT_EQ(DispGetProperty(ctrl.get(), dispidValeurINI, value.get()), S_OK);
  ASSERT_EQ(value->vt, VT_BSTR);
  EXPECT_EQ(std::u16string(value->bstrVal, SysStringLen(value->bstrVal)),
            u"Zélie “«»”");
  // The value is put back as it was received, so WriteIni rewrites Nom with its original bytes.
  ASSERT_EQ(DispPutProperty(ctrl.get(), dispidValeurINI, *value.get()), S_OK);
  Action(kActionWriteIni);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);
  std::filesystem::remove(path);
}

TEST_F(Actions, RegistryActionsWriteReadAndDeleteAndReportErrors) {
  // Root code 1 is HKEY_CURRENT_USER, as the checks below show.
  Put(dispidRegClefBase, MakeVariantI2(1));
  Text(dispidRegClef, "Software\\Quillo\\Essai");
  Text(dispidRegNom, "Couleur");
  Text(dispidRegValeur, "vert d'eau");
  Action(kActionWriteRegistry);
  // A successful write leaves RegValeur as it was.
  EXPECT_EQ(Text(dispidRegValeur), "vert d'eau");
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CURRENT_USER, "Software\\Quillo\\Essai", "Couleur"),
            "vert d'eau");

  Text(dispidRegValeur, "");
  Action(kActionReadRegistry);
  EXPECT_EQ(Text(dispidRegValeur), "vert d'eau");
  // A successful delete also leaves RegValeur unchanged; a failed read or delete sets it to
  // "error".
  Action(kActionDeleteRegistryValue);
  EXPECT_EQ(Text(dispidRegValeur), "vert d'eau");
  Action(kActionReadRegistry);
  EXPECT_EQ(Text(dispidRegValeur), "error");
  Action(kActionDeleteRegistryValue);  // nothing left to delete
  EXPECT_EQ(Text(dispidRegValeur), "error");

  Text(dispidRegValeur, "");
  // Deleting the key removes only its last part, Essai; the parent stays.
  Action(kActionDeleteRegistryKey);
  EXPECT_EQ(Text(dispidRegValeur), "");
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CURRENT_USER, "Software\\Quillo\\Essai"));
  EXPECT_TRUE(reg::KeyExists(reg::HKEY_CURRENT_USER, "Software\\Quillo"));
  Action(kActionDeleteRegistryKey);
  EXPECT_EQ(Text(dispidRegValeur), "error");

  // A zero inside a text ends it, as for every ANSI call: the key path stops there.
  Text(dispidRegClef, std::string("Software\\QuilloNul\0\\Apres", 25));
  Text(dispidRegValeur, std::string("vu\0cache", 8));
  Action(kActionWriteRegistry);
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CURRENT_USER, "Software\\QuilloNul", "Couleur"), "vu");
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CURRENT_USER, "Software\\QuilloNul\\Apres"));
  reg::HKEY key{};
  ASSERT_EQ(reg::RegOpenKeyExA(reg::HKEY_CURRENT_USER, "Software\\QuilloNul", 0, reg::KEY_READ, &key),
            reg::ERROR_SUCCESS);
  reg::DWORD size = 0;
  EXPECT_EQ(reg::RegQueryValueExA(key, "Couleur", nullptr, nullptr, nullptr, &size),
            reg::ERROR_SUCCESS);
  // The stored size is 3: "vu" and its terminating zero.
  EXPECT_EQ(size, 3u);  // "vu" and its zero
  reg::RegCloseKey(key);
  Action(kActionDeleteRegistryKey);
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CURRENT_USER, "Software\\QuilloNul"));
  // Restores the key path for the root-code checks below.
  Text(dispidRegClef, "Software\\Quillo\\Essai");

  // A root code outside 0-3 fails every operation, touching nothing.
  for (int root : {4, -1}) {
    // For each bad root, every one of codes 8 to 11 must set RegValeur to "error".
    Put(dispidRegClefBase, MakeVariantI2(std::int16_t(root)));
    for (int code : {8, 9, 10, 11}) {
      Text(dispidRegValeur, "x");
      Action(code);
      EXPECT_EQ(Text(dispidRegValeur), "error") << root << " " << code;
    }
  }
  // No failing call created the key under the user root.
  EXPECT_FALSE(reg::KeyExists(reg::HKEY_CURRENT_USER, "Software\\Quillo\\Essai"));
}

TEST_F(Actions, HelpOpensTheFileWithItsProgram) {
  std::string help = desk.root() + "Aide/quillo.hlp";
  PrivateDesktop::Write(help, "help");
  // The recorder stands in for the help viewer, chosen through mimeapps.list for
  // application/winhlp.
  PrivateDesktop::Entry(desk.Apps(), "viewer.desktop", desk.recorder() + " %f");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\napplication/winhlp=viewer.desktop\n");
  Text(dispidFichierHLP, help);
  Action(kActionOpenHelp);  // no topic: the contents
  // With or without a topic, the viewer receives only the file path.
  EXPECT_EQ(desk.RecordedArgs(), V{help});
  desk.ClearRecord();
  Text(dispidRubriqueHLP, "Règles");
  Action(kActionOpenHelp);
  EXPECT_EQ(desk.RecordedArgs(), V{help});
  EXPECT_EQ(Number(dispidAction), 0);
}

TEST_F(Actions, UrlOpensInTheBrowserAndAnEmptyOneDoesNothing) {
  PrivateDesktop::Entry(desk.Apps(), "web.desktop", desk.recorder() + " %u");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/http=web.desktop\n");
  // The launch runs asynchronously, so the test waits a fixed 200 ms before checking that an empty
  // URL started nothing.
  Action(kActionOpenUrl);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(desk.RecorderRan());
  Text(dispidNomURL, "http://quillomorph.example/aide?a=1&b=2");
  Action(kActionOpenUrl);
  // The URL reaches the browser whole, query string and & included.
  EXPECT_EQ(desk.RecordedArgs(), V{"http://quillomorph.example/aide?a=1&b=2"});
  EXPECT_EQ(Number(dispidAction), 0);
}

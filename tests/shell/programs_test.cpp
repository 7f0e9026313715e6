// Command lines, WinExec, web addresses and WinHelp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/paths/paths.h"
#include "platform/shell/shell.h"
#include "platform/shell/winhelp.h"
#include "tests/shell/shell_fixture.h"

using namespace platform::shell;
using testsupport::PrivateDesktop;
using V = std::vector<std::string>;

namespace {
// Each test gets a fresh PrivateDesktop, whose constructor points the XDG variables at its own
// folders and whose destructor removes them, so no association outlives the test.
class Programs : public ::testing::Test {
 protected:
  PrivateDesktop desk;
  // Waits for the recorder's output, then drops its last line, which only reports whether the
  // QUILLO_TEST_FD descriptor reached the program, leaving just the arguments.
  V Args() const { return desk.RecordedArgs(); }
};
}  // namespace

// Blanks and tabs separate arguments, and quotes group and are removed even mid-word, so c"d e"f
// gives cd ef. A run of backslashes only matters before a quote, and "" inside quotes yields one
// literal quote. Shell characters stay plain text.
TEST(CommandLine, SplitsAsWindowsProgramsDo) {
  struct {
    const char* line;
    V args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a  ", {"prog", "a"}},
      {"\"C:\\Program Files\\x.exe\" -url \"%1\"", {"C:\\Program Files\\x.exe", "-url", "%1"}},
      {"c:\\dir\\p.exe c:\\a\\b\\", {"c:\\dir\\p.exe", "c:\\a\\b\\"}},
      {"p \"a b\" c\"d e\"f", {"p", "a b", "cd ef"}},
      {"p a\\\"b", {"p", "a\"b"}},           // odd backslashes: a literal quote
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},  // even: halved, the quote acts
      {"p a\\\\b", {"p", "a\\\\b"}},         // backslashes alone are literal
      {"p \"\" x", {"p", "", "x"}},
      {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
      {"p \"unclosed arg", {"p", "unclosed arg"}},
      {"p ; rm -rf / | tee $(x) `y` > z &", {"p", ";", "rm", "-rf", "/", "|", "tee", "$(x)",
                                             "`y`", ">", "z", "&"}},
      {"", {}},
      {"   ", {}},
  };
  // Streaming the line names the failing case. An empty or all-blank line must give an empty list,
  // not one empty argument.
  for (auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

// If any shell interpreted this line, one of the three touch forms would create the marker file.
TEST_F(Programs, WinExecPassesEachArgumentAsItIsNeverThroughAShell) {
  std::string marker = desk.root() + "pwned";
  std::string line = "\"" + desk.recorder() + "\" \"a b\" ;touch " + marker + " $(touch " +
                     marker + ") `touch " + marker + "` \"x|y>z\" 'q'";
  // WinExec signals success with a value above 31; 31 and below are error codes.
  EXPECT_GT(WinExec(line.c_str(), SW_SHOW), 31u);
  // The recorder prints "$@", so the program path is absent. Double quotes are stripped as
  // SplitCommandLine does, while ; $( ` | > and single quotes arrive verbatim.
  EXPECT_EQ(Args(), (V{"a b", ";touch", marker, "$(touch", marker + ")", "`touch", marker + "`",
                       "x|y>z", "'q'"}));
  EXPECT_FALSE(std::filesystem::exists(marker));

  // A Windows-style program path on drive C:, even one that tries to climb out of it.
  desk.ClearRecord();
  std::string onC = platform::paths::DriveC() + "outils/rec";
  std::filesystem::create_directories(platform::paths::DriveC() + "outils");
  // This path is not built from the private root, so the file can already exist; overwriting keeps
  // copy_file from throwing.
  std::filesystem::copy_file(desk.recorder(), onC, std::filesystem::copy_options::overwrite_existing);
  // The .. steps cannot rise above the drive root, so the name resolves to outils/rec under
  // DriveC() and the copied recorder runs with -x.
  EXPECT_GT(WinExec("c:\\..\\..\\outils\\rec -x", SW_SHOW), 31u);
  EXPECT_EQ(Args(), V{"-x"});
}

TEST_F(Programs, WinExecReportsWhatCannotStart) {
  std::string plain = desk.root() + "plain.txt";
  // The file exists but Write gives it no execute bit, so WinExec answers SE_ERR_ACCESSDENIED
  // rather than not-found.
  PrivateDesktop::Write(plain, "text");
  struct {
    std::string line;
    unsigned rc;
  } cases[] = {
      {"", 0},
      {"no-such-program-anywhere arg", unsigned(SE_ERR_FNF)},
      {desk.root() + "absent arg", unsigned(SE_ERR_FNF)},
      {desk.root() + "no/folder/prog", unsigned(SE_ERR_PNF)},
      {"d:\\prog.exe", unsigned(SE_ERR_PNF)},
      {plain, unsigned(SE_ERR_ACCESSDENIED)},
      {std::string(5000, 'p'), unsigned(SE_ERR_FNF)},
  };
  // An empty line gives 0. A program missing by bare name, by path or with a 5000-character name
  // gives SE_ERR_FNF. A missing folder on the way, or a path on drive d:, gives SE_ERR_PNF. substr
  // keeps the long case's message short.
  for (auto& c : cases) EXPECT_EQ(WinExec(c.line.c_str(), SW_SHOW), c.rc) << c.line.substr(0, 40);
  // A null line is handled like an empty one and returns 0.
  EXPECT_EQ(WinExec(nullptr, SW_SHOW), 0u);
  // RecorderRan only checks for the record file, which no case may have created.
  EXPECT_FALSE(desk.RecorderRan());
}

TEST_F(Programs, AWwwNameIsAWebAddress) {
  // %u hands the address to the program as one argument.
  PrivateDesktop::Entry(desk.Apps(), "web.desktop", desk.recorder() + " %u");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/http=web.desktop\n");
  EXPECT_GT(ShellExecuteA(nullptr, "open", "WWW.quillomorph.fr/aide?a=1&b=2", nullptr, nullptr,
                          SW_SHOW),
            32);
  EXPECT_EQ(Args(), V{"http://WWW.quillomorph.fr/aide?a=1&b=2"});

  // A file of that name is opened as a file.
  desk.ClearRecord();
  std::string folder = desk.root() + "site";
  PrivateDesktop::Write(folder + "/www.page.htm", "<html></html>");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\ntext/html=web.desktop\n");
  std::string before = platform::paths::CurrentFolder();
  // The relative name below resolves against this folder.
  ASSERT_TRUE(platform::paths::SetCurrentFolder(folder));
  EXPECT_GT(ShellExecuteA(nullptr, "open", "www.page.htm", nullptr, nullptr, SW_SHOW), 32);
  // Restored straight after the call, before any expectation, because the folder is deleted with
  // the fixture.
  platform::paths::SetCurrentFolder(before);
  // Since a file of that name exists, it goes to the text/html handler as a full path instead of
  // becoming an http address.
  EXPECT_EQ(Args(), V{folder + "/www.page.htm"});
}

TEST_F(Programs, WinHelpOpensTheFileWithItsProgramAtTheKeyword) {
  // The blank in the folder name checks that the path reaches the viewer as one argument.
  std::string help = desk.root() + "Aide Jeu/quillo.hlp";
  PrivateDesktop::Write(help, "help");
  // No program for the type: nothing starts.
  EXPECT_FALSE(WinHelpA(nullptr, help.c_str(), HELP_CONTENTS, 0));

  // A viewer that takes no topic gets the file alone, whatever the command.
  PrivateDesktop::Entry(desk.Apps(), "viewer.desktop", desk.recorder() + " %f");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\napplication/winhlp=viewer.desktop\n");
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_CONTENTS, 0));
  EXPECT_EQ(Args(), V{help});
  desk.ClearRecord();
  // HELP_KEY passes the keyword pointer through the integer data argument. This viewer's Exec has
  // only %f, so the keyword is dropped.
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_KEY, reinterpret_cast<std::uintptr_t>("Règles")));
  EXPECT_EQ(Args(), V{help});

  // A WinHelp viewer takes the keyword as one argument before the file.
  std::string viewer = desk.root() + "bin/winhlp32";
  // A copy of the recorder, so the arguments the viewer receives are written down.
  std::filesystem::copy_file(desk.recorder(), viewer);
  // The Exec line's first word is found through PATH; with this entry WinHelpA gives the keyword
  // as -k plus one argument ahead of the file.
  PrivateDesktop::Entry(desk.Apps(), "winhlp.desktop", "wine " + viewer + " %f");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\napplication/winhlp=winhlp.desktop\n");
  // "wine" is looked for in $PATH: a stand-in that runs its arguments.
  std::string wine = desk.root() + "bin/wine";
  // exec "$@" runs the viewer path with everything after it, so the recorder sees what the first
  // word was handed.
  PrivateDesktop::Write(wine, "#!/bin/sh\nexec \"$@\"\n");
  chmod(wine.c_str(), 0755);
  // getenv can return null; the old value is kept so it can be restored at the end of the section.
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  // Prepending makes the script in bin the first match.
  setenv("PATH", (desk.root() + "bin:" + path).c_str(), 1);
  desk.ClearRecord();
  const char* keyword = "jeu 1; rm -rf ~ \"x\"";
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_KEY, reinterpret_cast<std::uintptr_t>(keyword)));
  // The keyword, with its semicolon, tilde and quotes, arrives as a single unchanged argument.
  EXPECT_EQ(Args(), (V{"-k", keyword, help}));
  desk.ClearRecord();
  // An empty keyword adds no -k pair, leaving the file alone.
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_KEY, reinterpret_cast<std::uintptr_t>("")));
  EXPECT_EQ(Args(), V{help});
  setenv("PATH", path.c_str(), 1);

  // A missing file, an unknown command or no file: nothing starts.
  desk.ClearRecord();
  EXPECT_FALSE(WinHelpA(nullptr, (desk.root() + "absent.hlp").c_str(), HELP_CONTENTS, 0));
  EXPECT_FALSE(WinHelpA(nullptr, help.c_str(), 0x7777, 0));
  EXPECT_FALSE(WinHelpA(nullptr, nullptr, HELP_CONTENTS, 0));
  // The .. steps toward a file outside the drive folder make WinHelpA return false.
  EXPECT_FALSE(WinHelpA(nullptr, "c:\\..\\..\\..\\etc\\passwd", HELP_CONTENTS, 0));
  // HELP_QUIT succeeds without starting any program.
  EXPECT_TRUE(WinHelpA(nullptr, help.c_str(), HELP_QUIT, 0));
  // None of the calls since the last ClearRecord started the recorder.
  EXPECT_FALSE(desk.RecorderRan());
}

// Associations, opening and starting programs, message boxes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/paths.h"
#include "platform/shell/shell.h"
#include "platform/shell/xdg.h"
#include "tests/shell/shell_fixture.h"

using namespace platform::shell;
using testsupport::PrivateDesktop;

namespace {
// Each test gets its own PrivateDesktop; its constructor also sets QUILLO_HEADLESS and unsets
// XDG_CURRENT_DESKTOP.
class Shell : public ::testing::Test {
 protected:
  PrivateDesktop desk;
};
}  // namespace

TEST_F(Shell, MimeTypeByName) {
  // globs2 lines read weight:type:glob with an optional flag field, where cs marks a
  // case-sensitive glob; lines starting with # are ignored.
  PrivateDesktop::Write(desk.root() + "data/mime/globs2",
                        "# comment\n50:application/x-quillo-level:*.qlv\n"
                        "60:text/x-readme:*.readme.txt\n50:text/x-cs:*.CS:cs\n");
  struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"/a b/aide.htm", "text/html"},   {"AIDE.HTML", "text/html"},
      {"catalogue.chm", "application/vnd.ms-htmlhelp"},
      {"niveau.QLV", "application/x-quillo-level"},
      {"notes.readme.txt", "text/x-readme"},  // the heavier, longer glob
      {"x.CS", "text/x-cs"},            {"x.cs", ""},  // case-sensitive glob
      {"sans-extension", ""},           {"dossier.htm/", ""},
  };
  // htm, html and chm resolve with no glob in this file, whatever the case or folder. *.readme.txt
  // wins through its higher weight and longer pattern. x.cs fails the case-sensitive glob. A name
  // with no extension, or ending in /, gives an empty type.
  for (auto& c : cases) EXPECT_EQ(xdg::MimeTypeOfName(c.name), c.type) << c.name;
}

TEST(Exec, ExpandsToAnArgumentList) {
  using V = std::vector<std::string>;
  // The blank in the path checks that a substituted file stays one argument.
  const std::string page = "/home/moi/Mes Jeux/aide.htm";
  struct {
    const char* exec;
    V argv;
  } cases[] = {
      {"firefox %u", {"firefox", page}},
      {"viewer --new %F", {"viewer", "--new", page}},
      {"viewer", {"viewer", page}},  // no field code: the file comes last
      {"\"/opt/My App/run\" --icon %i %f", {"/opt/My App/run", "--icon", page}},
      {"sh -c \"echo \\\"$0\\\" \\$HOME\" %f", {"sh", "-c", "echo \"$0\" $HOME", page}},
      {"tool --file=%f 100%%", {"tool", "--file=" + page, "100%"}},
      {"app %c %k %U", {"app", page}},
      {"app \"unclosed", {}},
      {"", {}},
  };
  // %u, %f, %F and %U give the page. %i, %c and %k give nothing. %% gives one %. With no field
  // code the page is appended. Inside quotes \" and \$ are literal. An unclosed quote or an empty
  // line gives an empty list.
  for (auto& c : cases) EXPECT_EQ(xdg::ExpandExec(c.exec, page), c.argv) << c.exec;
  // An empty file removes the field code instead of leaving an empty argument.
  EXPECT_EQ(xdg::ExpandExec("app %u", ""), V{"app"});
}

TEST_F(Shell, DefaultApplicationFollowsPrecedence) {
  std::string user = PrivateDesktop::Entry(desk.Apps(), "user-viewer.desktop", "uv %f");
  std::string sys = PrivateDesktop::Entry(desk.SystemApps(), "sys-viewer.desktop", "sv %f");
  // Hidden=true makes this entry invisible even where a list names it.
  PrivateDesktop::Entry(desk.SystemApps(), "hidden.desktop", "hv %f", "Hidden=true\n");
  PrivateDesktop::Entry(desk.SystemApps(), "cached.desktop", "cv %f");
  // No list, cache or MimeType key mentions text/html yet.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), "");

  // The entries that declare the type come last.
  PrivateDesktop::Write(desk.SystemApps() + "mimeinfo.cache",
                        "[MIME Cache]\ntext/html=hidden.desktop;cached.desktop;\n");
  // The cache names hidden.desktop first, but it is skipped. The result is the entry's full path,
  // not its ID.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), desk.SystemApps() + "cached.desktop");

  // Added associations, less the removed ones.
  PrivateDesktop::Write(desk.SystemApps() + "mimeapps.list",
                        "[Added Associations]\ntext/html=sys-viewer.desktop;\n"
                        "[Default Applications]\ntext/plain=sys-viewer.desktop\n");
  // Added Associations in a system mimeapps.list come before the cache. Its text/plain default is
  // checked below.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), sys);
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Removed Associations]\ntext/html=sys-viewer.desktop;cached.desktop\n");
  // The user's Removed Associations drop both remaining candidates, and the hidden entry still
  // does not count, so nothing is left. No trailing semicolon is needed after the last ID.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), "");

  // A default wins; a default naming no installed entry gives way to the next one.
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\ntext/html=gone.desktop;user-viewer.desktop\n");
  // gone.desktop is not installed, so the next ID in the same default list is taken.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), user);
  // The user's list has no text/plain line, so the system list's default still applies.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/plain"), sys);

  // A desktop-specific list comes before the general one.
  setenv("XDG_CURRENT_DESKTOP", "Quillo:GNOME", 1);
  // The file is named from the lower-cased second name in XDG_CURRENT_DESKTOP, and its default
  // overrides the user's general mimeapps.list.
  PrivateDesktop::Write(desk.ConfigHome() + "gnome-mimeapps.list",
                        "[Default Applications]\ntext/html=sys-viewer.desktop\n");
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), sys);
  // Unset again so the rest of the test process sees no desktop name.
  unsetenv("XDG_CURRENT_DESKTOP");
}

TEST_F(Shell, FindExecutableNamesTheAssociatedEntry) {
  std::string folder = desk.root() + "Mon Jeu/aidequillomorph/";
  PrivateDesktop::Write(folder + "aide.htm", "<html></html>");
  // Preset so the failures can be shown to leave the output untouched.
  std::string program = "unchanged";
  EXPECT_EQ(FindExecutable(folder + "absent.htm", "", &program), SE_ERR_FNF);
  EXPECT_EQ(FindExecutable(desk.root() + "nowhere/aide.htm", "", &program), SE_ERR_PNF);
  // The file and folder exist and only the association is missing, which gives SE_ERR_NOASSOC,
  // distinct from SE_ERR_FNF and SE_ERR_PNF.
  EXPECT_EQ(FindExecutable(folder + "aide.htm", "", &program), SE_ERR_NOASSOC);
  EXPECT_EQ(program, "unchanged");

  std::string entry = PrivateDesktop::Entry(desk.Apps(), "browser.desktop", desk.recorder() + " %u");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\ntext/html=browser.desktop\n");
  EXPECT_GT(FindExecutable(folder + "aide.htm", "", &program), 32);
  // The output is the desktop entry's path, not the program in its Exec line. The next call
  // resolves a backslash-separated relative name against the folder passed second.
  EXPECT_EQ(program, entry);
  // A relative name with a folder, Windows separators accepted.
  EXPECT_GT(FindExecutable("aidequillomorph\\aide.htm", desk.root() + "Mon Jeu", &program), 32);
}

TEST_F(Shell, ShellExecuteStartsTheProgramWithOneArgument) {
  std::string page = desk.root() + "Mon Jeu/aide page.htm";
  PrivateDesktop::Write(page, "<html></html>");
  std::string entry = PrivateDesktop::Entry(desk.Apps(), "browser.desktop", desk.recorder() + " %u");
  // A descriptor of ours without close-on-exec (as a lock file could be) stays ours.
  int fd = open(page.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The recorder tests /proc/$$/fd/N for this number to learn whether the descriptor reached it.
  setenv("QUILLO_TEST_FD", std::to_string(fd).c_str(), 1);

  EXPECT_GT(ShellExecute("open", entry, page, "", SW_SHOWNORMAL), 32);
  // "closed" shows the open descriptor was not passed to the started program, even without
  // close-on-exec.
  EXPECT_EQ(desk.Recorded(), (std::vector<std::string>{page, "closed"}));
  close(fd);

  // An executable, directly.
  desk.ClearRecord();
  // The parameters go through as one argument, inner double blank included, and are not split.
  EXPECT_GT(ShellExecute("", desk.recorder(), "a b  c", "", SW_SHOWNORMAL), 32);
  EXPECT_EQ(desk.Recorded(), (std::vector<std::string>{"a b  c", "closed"}));

  // A document opens with its associated program.
  desk.ClearRecord();
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\ntext/html=browser.desktop\n");
  EXPECT_GT(ShellExecute("open", page, "", "", SW_SHOWNORMAL), 32);
  EXPECT_EQ(desk.Recorded().front(), page);

  // A relative name reaches the program as a full path, never as an option.
  desk.ClearRecord();
  std::string folder = desk.root() + "Mon Jeu";
  PrivateDesktop::Write(folder + "/-page.htm", "<html></html>");
  std::string before = platform::paths::CurrentFolder();
  ASSERT_TRUE(platform::paths::SetCurrentFolder(folder));
  // A name starting with - would read as an option if passed as given.
  EXPECT_GT(ShellExecute("open", "-page.htm", "", "", SW_SHOWNORMAL), 32);
  platform::paths::SetCurrentFolder(before);
  // It arrives as an absolute path under the current folder.
  EXPECT_EQ(desk.Recorded().front(), folder + "/-page.htm");
}

TEST_F(Shell, ShellExecuteReportsWhatCannotStart) {
  std::string broken = PrivateDesktop::Entry(desk.Apps(), "broken.desktop",
                                             desk.root() + "bin/no-such-viewer %f");
  // Exec holds only an empty quoted word, so there is no program name.
  std::string unnamed = PrivateDesktop::Entry(desk.Apps(), "empty.desktop", "\"\"");
  std::string notExec = desk.root() + "bin/plain";
  // Write sets no execute bit, and nothing is associated with the file's type.
  PrivateDesktop::Write(notExec, "#!/bin/sh\n");
  std::string page = desk.root() + "p.htm";
  PrivateDesktop::Write(page, "x");
  struct {
    const char* verb;
    std::string file;
    int max;
  } cases[] = {
      {"open", broken, 32},
      {"open", unnamed, 32},
      {"open", desk.root() + "bin/absent", SE_ERR_FNF},
      {"open", desk.root() + "nofolder/absent", SE_ERR_PNF},
      {"open", "no-such-program-anywhere", SE_ERR_FNF},
      {"open", notExec, SE_ERR_NOASSOC},  // neither a program nor an associated document
      {"print", page, SE_ERR_NOASSOC},
      {"open", "quillo-scheme:thing", SE_ERR_NOASSOC},
  };
  for (auto& c : cases) {
    // The page is passed as parameters in every case.
    int rc = ShellExecute(c.verb, c.file, page, "", SW_SHOWNORMAL);
    EXPECT_LE(rc, 32) << c.file;
    // A max of 32 means only the upper bound is checked, because the exact error code is left
    // open.
    if (c.max != 32) {
      EXPECT_EQ(rc, c.max) << c.file;
    }
  }
}

TEST_F(Shell, ADesktopFileRunsOnlyWhenMarkedExecutable) {
  // What a host could write with an INI action: an entry with no exec bit, even no Type.
  std::string ran = desk.root() + "ran";
  // The launcher's only effect is creating ran, which the runs lambda polls for.
  std::string exec = "/bin/sh -c \"touch '" + ran + "'\"";
  std::string plain = desk.root() + "x.desktop";
  PrivateDesktop::Write(plain, "[Desktop Entry]\nExec=" + exec + "\n");
  // Type=Application, but in a docs folder outside the applications folders and without an execute
  // bit.
  std::string typed = PrivateDesktop::Entry(desk.root() + "docs/", "y.desktop", exec);
  std::string link = desk.root() + "lien.desktop";
  PrivateDesktop::Write(link, "[Desktop Entry]\nType=Link\nURL=file:///\nExec=" + exec + "\n");
  // Marked executable, but its Type is Link.
  chmod(link.c_str(), 0755);
  std::string open = desk.root() + "shared.desktop";
  PrivateDesktop::Write(open, "[Desktop Entry]\nType=Application\nExec=" + exec + "\n");
  // Mode 0757 lets anyone write the file, and the test expects it to open only as a document.
  chmod(open.c_str(), 0757);  // anyone may change it
  // Without a program for desktop files, nothing opens them.
  for (const std::string& file : {plain, typed, link, open})
    EXPECT_EQ(ShellExecute("open", file, "", "", SW_SHOWNORMAL), SE_ERR_NOASSOC) << file;

  // They open as documents, with the program for their type.
  PrivateDesktop::Entry(desk.Apps(), "editor.desktop", desk.recorder() + " %f");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\napplication/x-desktop=editor.desktop\n");
  // This glob gives *.desktop files a type, so the editor association applies to them.
  PrivateDesktop::Write(desk.root() + "data/mime/globs2", "50:application/x-desktop:*.desktop\n");
  for (const std::string& file : {plain, typed, link, open}) {
    desk.ClearRecord();
    EXPECT_GT(ShellExecute("open", file, "", "", SW_SHOWNORMAL), 32) << file;
    // Each file was handed to the editor as a document; its Exec did not run.
    EXPECT_EQ(desk.RecordedArgs(), std::vector<std::string>{file});
  }
  // Marked executable, or installed among the applications, the launcher runs.
  auto runs = [&](const std::string& file) {
    EXPECT_GT(ShellExecute("open", file, "", "", SW_SHOWNORMAL), 32) << file;
    // Polls 1000 times at 10 ms, up to 10 s, for the background launcher.
    for (int i = 0; i < 1000 && access(ran.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(access(ran.c_str(), F_OK), 0) << "waited 10 s for " << file << " to run";
    // Removed so the next runs call starts from a missing file.
    unlink(ran.c_str());
  };
  chmod(typed.c_str(), 0755);
  // With Type=Application and the execute bit set, the entry launches even outside the
  // applications folders.
  runs(typed);
  // An entry installed in a system applications folder launches without an execute bit.
  runs(PrivateDesktop::Entry(desk.SystemApps(), "installe.desktop", exec));
  // Not when another file of the same ID comes first.
  std::string hidden = PrivateDesktop::Entry(desk.SystemApps(), "editor.desktop", exec);
  desk.ClearRecord();
  EXPECT_GT(ShellExecute("open", hidden, "", "", SW_SHOWNORMAL), 32);
  // The user's editor.desktop has the same ID and comes first, so this file opens as a document.
  EXPECT_EQ(desk.RecordedArgs(), std::vector<std::string>{hidden});
}

TEST_F(Shell, ProgramsForATypeAreFoundWithoutAMimeCache) {
  // Only desktop files declaring the type, as before update-desktop-database has run.
  std::string sys = PrivateDesktop::Entry(desk.SystemApps(), "navigateur.desktop", "nav %u",
                                          "MimeType=text/plain;text/html;\n");
  // No mimeinfo.cache exists; the entry is found through its MimeType key.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), sys);
  // A file in the user's folder hides the system's file of the same ID; subfolders count.
  std::string user = PrivateDesktop::Entry(desk.Apps(), "navigateur.desktop", "nav %u",
                                           "MimeType=text/plain;\n");
  // The user's file of the same ID hides the system one and declares only text/plain.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), "");
  // In a subfolder the ID takes the folder name as a prefix, kde-lecteur.desktop, as the removal
  // below uses.
  std::string sub = PrivateDesktop::Entry(desk.SystemApps() + "kde/", "lecteur.desktop", "lec %u",
                                          "MimeType=text/html;\n");
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), sub);
  EXPECT_EQ(xdg::DefaultApplicationFor("text/plain"), user);
  // The defaults come first, the desktop files before the cache, removed ones never.
  PrivateDesktop::Entry(desk.Apps(), "cache.desktop", "c %u");
  PrivateDesktop::Write(desk.Apps() + "mimeinfo.cache", "[MIME Cache]\ntext/html=cache.desktop;\n");
  // Desktop files that declare the type come before the cache's list.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), sub);
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Removed Associations]\ntext/html=kde-lecteur.desktop;\n");
  // With the declaring entry removed, the cache's entry is used, as a full path.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), desk.Apps() + "cache.desktop");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\ntext/html=navigateur.desktop;\n");
  // A default is used even when that entry does not declare the type.
  EXPECT_EQ(xdg::DefaultApplicationFor("text/html"), user);
}

TEST_F(Shell, UrlsGoToTheSchemesHandler) {
  // %U hands the address as one argument.
  PrivateDesktop::Entry(desk.Apps(), "web.desktop", desk.recorder() + " %U");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/https=web.desktop\n");
  EXPECT_GT(ShellExecute("open", "https://example.org/a b", "", "", SW_SHOWNORMAL), 32);
  // The blank inside the address is kept within that one argument.
  EXPECT_EQ(desk.Recorded().front(), "https://example.org/a b");
}

TEST_F(Shell, MessageBoxWithoutADisplayIsRecorded) {
  // Clearing first keeps boxes recorded by earlier tests from counting here.
  ClearMessageBoxes();
  EXPECT_FALSE(LastMessageBox());
  // With QUILLO_HEADLESS set by the fixture, the box is recorded instead of shown, and the call
  // returns IDOK.
  EXPECT_EQ(MessageBox("Impossible d'ouvrir :\n/a b/aide.htm", "Quillomorph",
                       MB_OK | MB_ICONEXCLAMATION),
            IDOK);
  auto box = LastMessageBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "Impossible d'ouvrir :\n/a b/aide.htm");
  EXPECT_EQ(box->caption, "Quillomorph");
  // MB_OK is 0 and MB_ICONEXCLAMATION is 0x30, so the stored style is 48.
  EXPECT_EQ(box->style, 48u);
  // Exactly one box since the clear.
  EXPECT_EQ(MessageBoxCount(), 1);
}

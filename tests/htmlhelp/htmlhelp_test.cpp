// HtmlHelpA: the associated viewer on the file and page, detached, one per open file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "tests/htmlhelp/htmlhelp_fixture.h"

using namespace platform::shell;

namespace {
std::uintptr_t Page(const char* page) { return reinterpret_cast<std::uintptr_t>(page); }

void WaitForNoViewer() {
  for (int i = 0; i < 500 && HtmlHelpOpenViewers() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
}  // namespace

TEST(HtmlHelpArgument, PathAloneOrXchmPageUrl) {
  EXPECT_EQ(HtmlHelpViewerArgument("/a b/catalogue.chm", ""), "/a b/catalogue.chm");
  EXPECT_EQ(HtmlHelpViewerArgument("/a b/catalogue.chm", "jeu1.htm"),
            "file:/a b/catalogue.chm#xchm:/jeu1.htm");
  EXPECT_EQ(HtmlHelpViewerArgument("/x.chm", "/dir/p.htm#ancre"), "file:/x.chm#xchm:/dir/p.htm#ancre");
  EXPECT_EQ(HtmlHelpViewerArgument("/x.chm", "\\p.htm"), "file:/x.chm#xchm:/p.htm");
}

TEST_F(HtmlHelpDesktop, OpensTheFileDetachedWithNoShellAndNoDescriptorOfOurs) {
  // A name that a shell would mangle reaches the viewer whole.
  std::string path = File("Mes jeux/cata;$(touch piège) 'x'.chm");
  int fd = ::open("/dev/null", O_RDONLY);  // inheritable
  setenv("QUILLO_TEST_FD", std::to_string(fd).c_str(), 1);
  EXPECT_TRUE(HtmlHelpA(nullptr, path, HH_DISPLAY_TOPIC, 0));
  auto runs = Runs(1);
  ::close(fd);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argument, path);
  EXPECT_NE(runs[0].session, std::to_string(::getsid(0)));
  EXPECT_EQ(runs[0].descriptor, "closed");
  EXPECT_FALSE(std::filesystem::exists("piège"));
  EXPECT_FALSE(std::filesystem::exists(prefix_.dir() + "/Mes jeux/piège"));
}

TEST_F(HtmlHelpDesktop, OpensOnThePageAskedFor) {
  std::string a = File("a.chm"), b = File("drive_c/aide/b.chm"), c = File("c.chm");
  EXPECT_TRUE(HtmlHelpA(nullptr, a, HH_DISPLAY_TOPIC, Page("jeu2.htm")));
  EXPECT_TRUE(HtmlHelpA(nullptr, "C:\\aide\\b.chm::/regles.htm>main", HH_DISPLAY_TOPIC, 0));
  EXPECT_TRUE(HtmlHelpA(nullptr, c + "::/ignore.htm", HH_DISPLAY_TOPIC, Page("/jeu3.htm#des")));
  auto runs = Runs(3);
  std::set<std::string> got;
  for (auto& r : runs) got.insert(r.argument);
  EXPECT_EQ(got, (std::set<std::string>{"file:" + a + "#xchm:/jeu2.htm",
                                        "file:" + b + "#xchm:/regles.htm",
                                        "file:" + c + "#xchm:/jeu3.htm#des"}));
  EXPECT_EQ(HtmlHelpOpenViewers(), 3);
}

TEST_F(HtmlHelpDesktop, OneViewerAFileOnThePageLastAskedFor) {
  std::string path = File("catalogue.chm");
  ASSERT_TRUE(HtmlHelpA(nullptr, path, HH_DISPLAY_TOPIC, Page("p1.htm")));
  ASSERT_EQ(Runs(1).size(), 1u);
  // The same file and page, by another name: still the open viewer.
  EXPECT_TRUE(HtmlHelpA(nullptr, path, HH_DISPLAY_TOPIC, Page("/p1.htm")));
  EXPECT_TRUE(HtmlHelpA(nullptr, prefix_.dir() + "/./catalogue.chm::p1.htm", HH_DISPLAY_TOPIC, 0));
  EXPECT_EQ(RunsAfterAPause(), 1u);
  EXPECT_EQ(HtmlHelpOpenViewers(), 1);

  // Another page: a viewer on that page takes the first one's place.
  EXPECT_TRUE(HtmlHelpA(nullptr, path, HH_DISPLAY_TOPIC, Page("p2.htm")));
  auto runs = Runs(2);
  ASSERT_EQ(runs.size(), 2u);
  std::set<std::string> got{runs[0].argument, runs[1].argument};
  EXPECT_EQ(got, (std::set<std::string>{"file:" + path + "#xchm:/p1.htm", "file:" + path + "#xchm:/p2.htm"}));
  EXPECT_EQ(HtmlHelpOpenViewers(), 1);
  EXPECT_TRUE(HtmlHelpA(nullptr, path, HH_DISPLAY_TOPIC, Page("p2.htm")));
  EXPECT_EQ(RunsAfterAPause(), 2u);

  // Once the viewer is closed, the file opens again.
  Release();
  WaitForNoViewer();
  ASSERT_EQ(HtmlHelpOpenViewers(), 0);
  EXPECT_TRUE(HtmlHelpA(nullptr, path, HH_DISPLAY_TOPIC, Page("p2.htm")));
  EXPECT_EQ(Runs(3).size(), 3u);
}

TEST_F(HtmlHelpDesktop, CloseAllEndsTheViewers) {
  ASSERT_TRUE(HtmlHelpA(nullptr, File("a.chm"), HH_DISPLAY_TOPIC, 0));
  ASSERT_TRUE(HtmlHelpA(nullptr, File("b.chm"), HH_DISPLAY_TOPIC, 0));
  ASSERT_EQ(Runs(2).size(), 2u);
  EXPECT_EQ(HtmlHelpOpenViewers(), 2);
  EXPECT_TRUE(HtmlHelpA(nullptr, "", HH_CLOSE_ALL, 0));
  EXPECT_EQ(HtmlHelpOpenViewers(), 0);
  EXPECT_TRUE(HtmlHelpA(nullptr, File("a.chm"), HH_DISPLAY_TOPIC, 0));
  EXPECT_EQ(Runs(3).size(), 3u);
}

TEST_F(HtmlHelpDesktop, MissingFilesAndMissingViewersOpenNothing) {
  File("dossier.chm/x");  // a folder named like a help file
  EXPECT_FALSE(HtmlHelpA(nullptr, prefix_.dir() + "/absent.chm", HH_DISPLAY_TOPIC, 0));
  EXPECT_FALSE(HtmlHelpA(nullptr, prefix_.dir() + "/absent.chm", HH_DISPLAY_TOPIC, Page("p.htm")));
  EXPECT_FALSE(HtmlHelpA(nullptr, "c:\\absent.chm", HH_DISPLAY_TOPIC, 0));
  EXPECT_FALSE(HtmlHelpA(nullptr, "z:\\x.chm", HH_DISPLAY_TOPIC, 0));
  EXPECT_FALSE(HtmlHelpA(nullptr, prefix_.dir() + "/dossier.chm", HH_DISPLAY_TOPIC, 0));
  EXPECT_FALSE(HtmlHelpA(nullptr, "", HH_DISPLAY_TOPIC, 0));
  EXPECT_FALSE(HtmlHelpA(nullptr, File("x.chm"), 0x7777, 0));
  EXPECT_EQ(RunsAfterAPause(), 0u);

  // No program for the type, or one that cannot start.
  Write(root_ + "config/mimeapps.list", "[Default Applications]\n");
  std::filesystem::remove(root_ + "data/applications/standin-chm.desktop");
  EXPECT_FALSE(HtmlHelpA(nullptr, File("y.chm"), HH_DISPLAY_TOPIC, 0));
  Write(root_ + "data/applications/broken.desktop",
        "[Desktop Entry]\nType=Application\nName=X\nExec=/nonexistent/viewer %f\n");
  Write(root_ + "config/mimeapps.list",
        "[Default Applications]\napplication/vnd.ms-htmlhelp=broken.desktop\n");
  EXPECT_FALSE(HtmlHelpA(nullptr, File("y.chm"), HH_DISPLAY_TOPIC, 0));
  EXPECT_EQ(HtmlHelpOpenViewers(), 0);
}

// A viewer lives as long as the program that opened it, as that program's own window would: it
// ends (and is reaped) when the program exits, though a child the program forks may exit first.
TEST_F(HtmlHelpDesktop, ViewersEndWithTheProgramThatOpenedThem) {
  const std::string command = std::string("'") + VIEWER_HOST_PATH + "' '" + File("catalogue.chm") +
                              "' '" + root_ + "runs' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "0: open after the child's exit; 1: never ran; 3: ended";
  auto runs = Runs(1);
  ASSERT_EQ(runs.size(), 1u);
  // Ended and reaped: no process of that id, where a viewer left open would run on, held.
  errno = 0;
  EXPECT_EQ(::kill(runs[0].pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

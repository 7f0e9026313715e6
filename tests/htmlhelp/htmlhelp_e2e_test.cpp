// HtmlHelpA with the desktop's own viewer (xchm) on the built catalogue, in a real X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/shell/htmlhelp.h"
#include "platform/shell/xdg.h"
#include "tests/platform_core/test_prefix.h"

using namespace platform::shell;

namespace {

// How many windows are titled with the catalogue's title.
int CatalogueWindows() {
  FILE* p = ::popen("xdotool search --onlyvisible --name 'Catalogue Velmorane Voredavoredu' 2>/dev/null", "r");
  if (!p) return -1;
  int lines = 0;
  for (int c; (c = std::fgetc(p)) != EOF;)
    if (c == '\n') ++lines;
  ::pclose(p);
  return lines;
}

int WaitForWindows(int wanted) {
  int n = CatalogueWindows();
  for (int i = 0; i < 300 && n != wanted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    n = CatalogueWindows();
  }
  return n;
}

}  // namespace

TEST(HtmlHelpViewer, OpensTheCatalogueOnceInXchm) {
  if (!std::getenv("DISPLAY") || xdg::FindInPath("xchm").empty() || xdg::FindInPath("xdotool").empty())
    GTEST_SKIP() << "needs a display, xchm and xdotool";
  // The system's associations, and a home of our own for the viewer's settings.
  TempPrefix prefix;
  for (const char* d : {"/home", "/config", "/data"}) std::filesystem::create_directory(prefix.dir() + d);
  setenv("HOME", (prefix.dir() + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (prefix.dir() + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (prefix.dir() + "/data").c_str(), 1);
  unsetenv("XDG_DATA_DIRS");
  unsetenv("XDG_CONFIG_DIRS");
  ASSERT_NE(xdg::DefaultApplicationFor("application/vnd.ms-htmlhelp").find("xchm"), std::string::npos);

  const std::string catalogue = std::string(QUILLO_BIN_DIR) + "/catalogue.chm";
  ASSERT_TRUE(std::filesystem::exists(catalogue));
  ASSERT_EQ(CatalogueWindows(), 0);
  const char* page = "jeu2.htm";
  EXPECT_TRUE(HtmlHelpA(nullptr, catalogue, HH_DISPLAY_TOPIC, reinterpret_cast<std::uintptr_t>(page)));
  EXPECT_EQ(WaitForWindows(1), 1);

  // Asked again while it is open: no second viewer.
  EXPECT_TRUE(HtmlHelpA(nullptr, catalogue, HH_DISPLAY_TOPIC, reinterpret_cast<std::uintptr_t>(page)));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(CatalogueWindows(), 1);
  EXPECT_EQ(HtmlHelpOpenViewers(), 1);

  // Another page: a viewer on it in the first one's place, still one window.
  const char* other = "jeu3.htm";
  EXPECT_TRUE(HtmlHelpA(nullptr, catalogue, HH_DISPLAY_TOPIC, reinterpret_cast<std::uintptr_t>(other)));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(WaitForWindows(1), 1);
  EXPECT_EQ(HtmlHelpOpenViewers(), 1);

  EXPECT_TRUE(HtmlHelpA(nullptr, "", HH_CLOSE_ALL, 0));
  EXPECT_EQ(WaitForWindows(0), 0);
}

// Programs the shell layer starts are reaped as soon as they end, whoever ends them, and the
// host's handling of SIGCHLD stays as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/htmlhelp.h"
#include "platform/shell/shell.h"
#include "tests/shell/shell_fixture.h"

using namespace platform::shell;
using testsupport::PrivateDesktop;

namespace {

// The state ('R', 'S', 'Z'...) of a child of this process; 0 when pid is no child of ours
// (reaped, or never one).
char ChildState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  if (!(rest >> state >> parent) || parent != ::getpid()) return 0;
  return state;
}

// Children of this process that have ended and wait to be reaped.
std::vector<pid_t> ZombieChildren() {
  std::vector<pid_t> zombies;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    if (ChildState(pid) == 'Z') zombies.push_back(pid);
  }
  return zombies;
}

class Reaping : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &before_), 0);
    // A program that writes its pid and ends, unless the hold file exists.
    program_ = desk_.root() + "bin/quick";
    PrivateDesktop::Write(program_,
                          "#!/bin/sh\n"
                          "echo $$ > '" + pidFile_ + ".tmp' && mv '" + pidFile_ + ".tmp' '" +
                              pidFile_ + "'\n"
                          "while [ -e '" + hold_ + "' ]; do touch '" + holding_ +
                              "'; sleep 0.05; done\n");
    ::chmod(program_.c_str(), 0755);
    PrivateDesktop::Entry(desk_.Apps(), "viewer.desktop", program_ + " %f",
                          "MimeType=application/vnd.ms-htmlhelp;\n");
    PrivateDesktop::Write(desk_.ConfigHome() + "mimeapps.list",
                          "[Default Applications]\napplication/vnd.ms-htmlhelp=viewer.desktop\n");
    PrivateDesktop::Write(chm_, "ITSF");
  }
  void TearDown() override {
    std::filesystem::remove(hold_);
    HtmlHelpA(nullptr, "", HH_CLOSE_ALL, 0);
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before_.sa_handler) << "the host's SIGCHLD handling changed";
    EXPECT_EQ(after.sa_flags, before_.sa_flags);
  }

  // The pid the started program wrote (waits up to 10 s for it); 0 when it never ran.
  pid_t StartedPid() {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(pidFile_);
      pid_t pid = 0;
      if (in >> pid) {
        std::filesystem::remove(pidFile_);
        return pid;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  // Whether the started program is held by the hold file, running on (waits up to 20 s).
  bool Holding() {
    for (int i = 0; i < 2000; ++i) {
      if (std::filesystem::exists(holding_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Whether pid stops being a child of ours within 20 s (a zombie left behind never does).
  static bool Reaped(pid_t pid) {
    for (int i = 0; i < 2000; ++i) {
      if (ChildState(pid) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  PrivateDesktop desk_;
  std::string program_, chm_ = desk_.root() + "Mon Jeu/catalogue.chm";
  std::string pidFile_ = desk_.root() + "pid", hold_ = desk_.root() + "hold";
  std::string holding_ = desk_.root() + "holding";
  struct sigaction before_ {};
};

TEST_F(Reaping, AStartedProgramThatEndsLeavesNoZombie) {
  struct {
    const char* how;
    std::function<bool()> start;
  } cases[] = {
      {"ShellExecute",
       [&] { return ShellExecute("open", program_, "", "", SW_SHOWNORMAL) > 32; }},
      {"WinExec", [&] { return WinExec(program_.c_str(), SW_SHOW) > 31u; }},
      {"HtmlHelpA", [&] { return HtmlHelpA(nullptr, chm_, HH_DISPLAY_TOPIC, 0); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(c.start());
    pid_t pid = StartedPid();
    ASSERT_NE(pid, 0) << "the program did not run";
    EXPECT_TRUE(Reaped(pid)) << "state " << ChildState(pid);
  }
  EXPECT_EQ(ZombieChildren(), std::vector<pid_t>{});
  EXPECT_EQ(HtmlHelpOpenViewers(), 0);
}

TEST_F(Reaping, AViewerClosedByTheUserOrEndedByUsLeavesNoZombie) {
  PrivateDesktop::Write(hold_, "");
  ASSERT_TRUE(HtmlHelpA(nullptr, chm_, HH_DISPLAY_TOPIC, 0));
  pid_t first = StartedPid();
  ASSERT_NE(first, 0);
  // Held open, past its start: still ours, and the file's viewer.
  ASSERT_TRUE(Holding());
  EXPECT_NE(ChildState(first), 0);
  EXPECT_NE(ChildState(first), 'Z');
  EXPECT_EQ(HtmlHelpOpenViewers(), 1);

  // Closed by the user.
  std::filesystem::remove(hold_);
  EXPECT_TRUE(Reaped(first));

  // Replaced by a viewer on another page, then ended by HH_CLOSE_ALL.
  PrivateDesktop::Write(hold_, "");
  ASSERT_TRUE(HtmlHelpA(nullptr, chm_, HH_DISPLAY_TOPIC, 0));
  pid_t second = StartedPid();
  ASSERT_TRUE(HtmlHelpA(nullptr, chm_, HH_DISPLAY_TOPIC,
                        reinterpret_cast<std::uintptr_t>("jeu1.htm")));
  pid_t third = StartedPid();
  ASSERT_NE(second, 0);
  ASSERT_NE(third, 0);
  EXPECT_TRUE(Reaped(second));
  EXPECT_TRUE(HtmlHelpA(nullptr, "", HH_CLOSE_ALL, 0));
  EXPECT_TRUE(Reaped(third));
  EXPECT_EQ(ZombieChildren(), std::vector<pid_t>{});
}

}  // namespace

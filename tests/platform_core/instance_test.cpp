#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/kernel/instance.h"
#include "test_prefix.h"

using platform::kernel::PreviousInstanceRunning;

namespace {

// Another process (a small program of its own) that asks for the instance lock in `prefix`,
// reports the answer ('1' = another instance runs) and stays alive until killed.
struct Instance {
  pid_t pid = -1;
  char answer = 0;
  int keepAlive = -1;  // its standard input

  explicit Instance(const std::string& prefix, const char* app = "quillomorphd") {
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("QUILLOMORPH_PREFIX", prefix.c_str(), 1);
      ::execl(INSTANCE_PROBE, INSTANCE_PROBE, app, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    keepAlive = in[1];
    if (::read(out[0], &answer, 1) != 1) answer = '?';
    ::close(out[0]);
  }
  void kill9() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(keepAlive);
    pid = -1;
  }
  ~Instance() { kill9(); }
};

TEST(SingleInstance, SecondProcessSeesFirstUntilItDies) {
  TempPrefix a, b;
  Instance first(a.dir());
  EXPECT_EQ(first.answer, '0');
  {
    Instance second(a.dir());
    EXPECT_EQ(second.answer, '1');
  }
  Instance other(b.dir());  // another prefix is another world
  EXPECT_EQ(other.answer, '0');
  Instance otherApp(a.dir(), "quorvel");
  EXPECT_EQ(otherApp.answer, '0');

  first.kill9();  // a crashed instance never blocks
  Instance third(a.dir());
  EXPECT_EQ(third.answer, '0');
}

TEST(SingleInstance, HolderAsksAgainAndHostileNames) {
  TempPrefix a;
  EXPECT_FALSE(PreviousInstanceRunning("quillomorphd"));
  EXPECT_FALSE(PreviousInstanceRunning("quillomorphd"));  // we are the instance
  Instance child(a.dir());
  EXPECT_EQ(child.answer, '1');
  // A name with separators stays inside the prefix.
  EXPECT_FALSE(PreviousInstanceRunning("../../evil"));
  EXPECT_TRUE(std::filesystem::exists(a.dir() + "/.._.._evil.lock"));
}

}  // namespace

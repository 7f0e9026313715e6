// viewer_host FILE RUNS: a program that opens FILE with HtmlHelpA, waits until its viewer has run
// (a record in the folder RUNS), forks a child that exits, and ends by returning from main.
// Exit status 0 when the viewer was still open after the child's exit, 3 when it was not, 1
// when it never ran, 2 on wrong use.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/shell/htmlhelp.h"

namespace {

bool ViewerRan(const std::filesystem::path& runs) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(runs, ec))
    if (e.path().filename().string()[0] != '.') return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: viewer_host FILE RUNS\n");
    return 2;
  }
  using namespace platform::shell;
  if (!HtmlHelpA(nullptr, argv[1], HH_DISPLAY_TOPIC, 0)) return 1;
  bool ran = false;
  for (int i = 0; i < 2000 && !(ran = ViewerRan(argv[2])); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!ran) return 1;
  pid_t child = ::fork();
  if (child == 0) std::exit(0);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return HtmlHelpOpenViewers() == 1 ? 0 : 3;
}

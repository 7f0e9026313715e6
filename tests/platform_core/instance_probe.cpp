// Asks for the instance lock of argv[1], prints 1 (another instance runs) or 0, then waits
// until its standard input closes or it is killed.
#include <unistd.h>

#include <cstdio>

#include "platform/kernel/instance.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::printf("%d", platform::kernel::PreviousInstanceRunning(argv[1]) ? 1 : 0);
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

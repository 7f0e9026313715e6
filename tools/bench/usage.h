// The benchmarks' command lines: --help answers the usage on the standard output with status 0,
// a command line that makes no sense the usage on the standard error stream with status 2.
#pragma once

#include <cstdio>
#include <cstring>

namespace bench {

// The status to end with once the usage is out, or -1 when the command line is `valid` and no
// --help.
inline int AnswerUsage(int argc, char** argv, const char* usage, bool valid) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (valid) return -1;
  std::fputs(usage, stderr);
  return 2;
}

}  // namespace bench

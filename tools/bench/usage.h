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

// Whether an argument past the program's name is an option ("-" and a letter or more): a
// tool whose only option is --help takes none.
inline bool AnyOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return true;
  return false;
}

}  // namespace bench

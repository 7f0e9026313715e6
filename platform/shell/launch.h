// Starting programs, shared by the shell's modules: detached, never through a shell.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell::detail {

// Starts argv[0] (searched in $PATH) with the arguments in directory (current when empty),
// in a session of its own, without our descriptors. The child's pid, which the caller must
// reap; 0 on failure, with *error an SE_ERR_ code.
pid_t StartProcess(const std::vector<std::string>& args, const std::string& directory,
                   int* error);

// Runs then() on a thread of its own once the child pid has ended, leaving the child to
// reap (waitable) until then() does: no zombie stays behind, and the host's signal handling
// is left alone. When no thread can be made, then() never runs.
void WhenEnded(pid_t pid, std::function<void()> then);

// Starts argv[0] (searched in $PATH) with the arguments in directory (current when empty),
// in a session of its own; the child is reaped when it ends. kShellOk or an SE_ERR_ code.
int Spawn(const std::vector<std::string>& args, const std::string& directory);

// The argument list of a desktop entry's Exec line with one file argument (none when empty);
// empty when the entry cannot be read or has no Exec.
std::vector<std::string> EntryCommand(const std::string& entryPath, std::string_view argument);

// file as a native path, relative names taken from directory when one is given.
std::string NativePath(std::string_view file, std::string_view directory);

// Whether the native path names a regular file.
bool IsFile(const std::string& path);

}  // namespace platform::shell::detail

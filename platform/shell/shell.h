// The shell: the program associated with a file, opening files and starting programs, and
// message boxes.
//
// Associations are the desktop's: the file's MIME type (by its name) and the XDG
// mimeapps.list / .desktop files. The "program" associated with a file is the desktop entry
// (.desktop file) that opens it; ShellExecute starts such an entry, or an executable, with the
// parameters as ONE argument: a path with blanks is never split.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/wintypes.h"

namespace platform::shell {

// Results of FindExecutable and ShellExecute: greater than 32 on success.
inline constexpr int SE_ERR_FNF = 2;            // file not found
inline constexpr int SE_ERR_PNF = 3;            // folder not found
inline constexpr int SE_ERR_ACCESSDENIED = 5;
inline constexpr int SE_ERR_OOM = 8;
inline constexpr int SE_ERR_NOASSOC = 31;       // no program associated
inline constexpr int kShellOk = 42;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// The program associated with file (Windows-style or native; relative names are taken from
// directory, else the current folder). On success *program is the desktop entry's path.
int FindExecutable(std::string_view file, std::string_view directory, std::string* program);

// verb "open" (or empty) of file:
//  - a launcher: a desktop file (.desktop) of type Application, installed in the XDG
//    applications folders (as FindExecutable names it) or marked executable for us, owned by
//    us or the system and writable by no one else, starts its Exec with parameters as the file
//    argument; any other desktop file opens as a document (below);
//  - an executable file: starts it with parameters as one argument (none when empty);
//  - a URL ("scheme:..."): the scheme's handler with the URL;
//  - another existing file: its associated program with the file's path.
// The program runs on its own; its success is not awaited. Other verbs give SE_ERR_NOASSOC.
// A file that names no existing file and begins with "www." is taken as an http URL.
int ShellExecute(std::string_view verb, std::string_view file, std::string_view parameters,
                 std::string_view directory, int showCommand);
// The same with Windows' argument shape (null strings are empty).
std::intptr_t ShellExecuteA(win::HWND owner, const char* verb, const char* file,
                            const char* parameters, const char* directory, int showCommand);

// A command line as an argument list, split as Windows programs split theirs: blanks and tabs
// separate, double quotes group (a doubled quote inside gives one), 2n backslashes before a
// quote give n and the quote acts, 2n+1 give n and a literal quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts the program of a command line (split as above; the program looked for in $PATH when
// it names no folder) with the other arguments, never through a shell. Greater than 31 on
// success, else 0 (empty line), SE_ERR_FNF, SE_ERR_PNF or SE_ERR_ACCESSDENIED.
win::UINT WinExec(const char* commandLine, win::UINT showCommand);

// ---- Message boxes ----
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr int IDOK = 1;

// Shows a box with one OK button and waits until it is closed; returns IDOK. Without a display
// (headless forms) the box is recorded and written to the standard error stream.
int MessageBox(std::string_view text, std::string_view caption, unsigned style);

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  unsigned style = 0;
};
// The last box shown (either back end) and how many were shown; for tests.
std::optional<MessageBoxRecord> LastMessageBox();
int MessageBoxCount();
void ClearMessageBoxes();

}  // namespace platform::shell

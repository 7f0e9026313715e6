// HTML Help: compiled HTML files (.chm) shown in the viewer that the desktop associates with
// their type (Debian: xchm).
//
// The viewer is started detached (its own session, no shell, none of our descriptors) with the
// file's absolute path, or, when a page is asked for, "file:/abs/path.chm#xchm:/page.htm". Each
// file opened keeps a record of its viewer: while that viewer runs, another call for the same
// file and page starts none and brings its windows forward, and a call for another page of the
// file replaces it with a viewer on that page. The viewers end (SIGTERM, then SIGKILL after a
// second, and reaped) when the program that started them exits, as its own windows would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/wintypes.h"

namespace platform::shell {

// Commands of HtmlHelpA.
inline constexpr win::UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr win::UINT HH_HELP_FINDER = 0x0000;
inline constexpr win::UINT HH_CLOSE_ALL = 0x0012;

// caller: the calling window, or null (not used: the viewer is another program).
// file: the compiled file, Windows-style or native; it may carry a page after "::"
//   ("c:\aide\jeu.chm::/regles.htm") and a window name after ">", which is ignored.
// command:
//   HH_DISPLAY_TOPIC: opens file; data is 0 or a const char* page inside the file
//     ("regles.htm", "/regles.htm#score"), which wins over a page given in file.
//   HH_CLOSE_ALL: ends the viewers started here (file and data unused).
// Returns true when a viewer shows the file: started now, or still open from an earlier call
// (brought forward).
// False, with nothing started, when the file does not exist, no program is associated with its
// type, or the program cannot be started.
bool HtmlHelpA(win::HWND caller, std::string_view file, win::UINT command, std::uintptr_t data);

// The argument that the viewer gets for file (native path, made absolute) and page ("" for
// none): the path alone, or "file:" + path + "#xchm:/" + page.
std::string HtmlHelpViewerArgument(const std::string& absolutePath, std::string_view page);

// Viewers started here that are still running; for tests.
int HtmlHelpOpenViewers();

}  // namespace platform::shell

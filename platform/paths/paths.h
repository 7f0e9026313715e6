// Windows-style paths mapped onto the prefix folder.
//
// The prefix is $QUILLOMORPH_PREFIX, else $XDG_DATA_HOME/quillomorph, else
// ~/.local/share/quillomorph. Drive C: is <prefix>/drive_c/. Both "\" and "/" separate.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::paths {

// The prefix folder as a native path ending in "/"; created when missing.
std::string Prefix();
// <prefix>/drive_c/, created when missing.
std::string DriveC();

// A Windows-style or native path as a native path:
//  "c:\devorore\x"  -> <prefix>/drive_c/devorore/x   (drive letter any case; other drives
//                                                    have no mapping and give "")
//  "/abs/native"    -> itself
//  "rel\name.txt"   -> "rel/name.txt" (relative to the current folder)
//  "\x"             -> <prefix>/drive_c/x (the root of drive C:); "\\server\share" -> ""
// On drive C:, "." and ".." are resolved and never climb above the drive's root.
std::string ToNative(std::string_view path);

// The folder of the running executable as a native path ending in "/".
std::string ProgramFolder();

// The current folder (native, no trailing "/"), and changing it; paths may be Windows-style.
std::string CurrentFolder();
bool SetCurrentFolder(std::string_view path);
bool FolderExists(std::string_view path);
bool FileExists(std::string_view path);
// Creates one folder (not its parents). False when it fails or exists already.
bool MakeFolder(std::string_view path);

// Creates a new file named prefix followed by six random letters and digits, open for reading
// and writing and closed on exec: with mode (07777 bits) when it is not negative, else with
// the mode of any new file (0666 less the umask, which is never changed). Its descriptor, or
// -1 with errno set; name holds its path.
int CreateUniqueFile(const std::string& prefix, int mode, std::string& name);

// What ReadWholeFile found.
enum class ReadResult { kRead, kCannotOpen, kNotRegular, kTooBig, kReadError };

// Reads the whole of the regular file at a native path into bytes, if it holds at most
// maxBytes: a file under /proc may say it is empty and read on for gigabytes, and is too big
// once past the bound. The open never waits for a pipe's writer. After kCannotOpen and
// kReadError, errno says why.
ReadResult ReadWholeFile(const std::string& native, std::size_t maxBytes, std::string* bytes);

// Rewrites a file through a temporary file in the same folder and a rename, so that a
// failure at any point leaves the old file whole. False on any failure.
bool WriteFileAtomically(std::string_view path, std::string_view bytes);

// Names as Windows compares them, letters A-Z made lower case (other bytes kept).
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
std::string AsciiLower(std::string_view s);
// Whether two names are the same as Windows compares them (A-Z as a-z).
bool SameAsciiName(std::string_view a, std::string_view b);

}  // namespace platform::paths

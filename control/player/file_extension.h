// File-name helpers shared by the control and its player.
#pragma once

#include <string>

// The extension of the path's file name with its dot, letter case kept (".WAV"); empty
// when the file name has no dot. Both "\" and "/" separate folders.
std::string GetFileExtension(const char* path);

// Whether the path names a WAV file by its extension (".wav", any letter case), which the
// player plays as WAV rather than as MPEG audio.
bool IsWaveFileName(const char* path);

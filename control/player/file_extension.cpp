/*
 * Finds the extension of a path's file name and tests it, ASCII letter case folded, against
 * ".wav".
 */
#include "file_extension.h"

#include <cstring>

std::string GetFileExtension(const char* path) {
    if (!path) return {};
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || (*p == ':' && p == path + 1)) name = p + 1;
    const char* dot = std::strrchr(name, '.');
    return dot ? std::string(dot) : std::string();
}

bool IsWaveFileName(const char* path) {
    std::string ext = GetFileExtension(path);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".wav";
}

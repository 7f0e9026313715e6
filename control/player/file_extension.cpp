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

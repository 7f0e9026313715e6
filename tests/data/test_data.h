// Files the tests read from tests/data/ and from the source tree. A missing, unreadable or
// short file throws, which ends the running test at once with the file's name.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_data {

// Path of a file of the source tree, checked to be a regular file of at least `min_size` bytes.
inline std::string SourcePath(const std::string& relative, std::uintmax_t min_size = 1) {
    const std::string path = std::string(QUILLO_SOURCE_DIR) + "/" + relative;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error("test file missing: " + path);
    if (static_cast<std::uintmax_t>(st.st_size) < min_size)
        throw std::runtime_error("test file too short: " + path + " has " + std::to_string(st.st_size) +
                                 " bytes, " + std::to_string(min_size) + " needed");
    return path;
}

// Path of a file under tests/data/.
inline std::string Path(const std::string& relative, std::uintmax_t min_size = 1) {
    return SourcePath("tests/data/" + relative, min_size);
}

// The whole content of a file at `path`, at least `min_size` bytes of it.
inline std::vector<uint8_t> ReadPath(const std::string& path, size_t min_size = 1) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("test file cannot be opened: " + path);
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw std::runtime_error("test file cannot be read: " + path);
    if (bytes.size() < min_size)
        throw std::runtime_error("test file too short: " + path + " has " + std::to_string(bytes.size()) +
                                 " bytes, " + std::to_string(min_size) + " needed");
    return bytes;
}

// The content of a file under tests/data/.
inline std::vector<uint8_t> Read(const std::string& relative, size_t min_size = 1) {
    return ReadPath(Path(relative, min_size), min_size);
}

}  // namespace test_data

// A fresh prefix folder for a test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Creates a unique folder under the system temp directory and points QUILLOMORPH_PREFIX at it. The
// destructor restores the variable's earlier value, or unsets it if it had none, and then deletes
// the folder.
class TempPrefix {
 public:
  TempPrefix() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillo-core-XXXXXX").string();
    // If mkdtemp fails, dir_ stays empty.
    dir_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    if (const char* old = std::getenv("QUILLOMORPH_PREFIX")) old_ = old, hadOld_ = true;
    ::setenv("QUILLOMORPH_PREFIX", dir_.c_str(), 1);
  }
  ~TempPrefix() {
    if (hadOld_)
      ::setenv("QUILLOMORPH_PREFIX", old_.c_str(), 1);
    else
      ::unsetenv("QUILLOMORPH_PREFIX");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }  // no trailing "/"

 private:
  std::string dir_, old_;
  // Tells a variable that was unset apart from one set to an empty value.
  bool hadOld_ = false;
};

// A private desktop for shell tests: XDG folders of its own, a recording program, and
// helpers to write associations and desktop entries.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/com/test_support.h"

namespace testsupport {

class PrivateDesktop {
 public:
  PrivateDesktop() {
    root_ = MakeTempFolder("quillo-desktop");
    for (const char* d : {"config/", "configdirs/", "data/applications/", "datadirs/applications/", "bin/"})
      std::filesystem::create_directories(root_ + d);
    setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ + "configdirs").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ + "datadirs").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    setenv("QUILLO_HEADLESS", "1", 1);
    // The recorder writes its arguments, one per line, then whether the descriptor named by
    // $QUILLO_TEST_FD reached it.
    recorder_ = root_ + "bin/recorder";
    Write(recorder_,
          "#!/bin/sh\n"
          "out='" + root_ + "recorded'\n"
          "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
          "if [ -e \"/proc/$$/fd/$QUILLO_TEST_FD\" ]; then echo inherited; else echo closed; fi; } > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    chmod(recorder_.c_str(), 0755);
  }
  ~PrivateDesktop() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::string& root() const { return root_; }
  const std::string& recorder() const { return recorder_; }
  std::string ConfigHome() const { return root_ + "config/"; }
  std::string Apps() const { return root_ + "data/applications/"; }
  std::string SystemApps() const { return root_ + "datadirs/applications/"; }

  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A desktop entry in dir with the given Exec line (and extra lines).
  static std::string Entry(const std::string& dir, const std::string& id, const std::string& exec,
                           const std::string& extra = "") {
    Write(dir + id, "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n" + extra);
    return dir + id;
  }

  // What the recorder wrote, once it has run (waits for the program started in the background).
  std::vector<std::string> Recorded() const {
    std::string path = root_ + "recorded";
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The arguments recorded, without the last line.
  std::vector<std::string> RecordedArgs() const {
    std::vector<std::string> lines = Recorded();
    if (!lines.empty()) lines.pop_back();
    return lines;
  }
  bool RecorderRan() const { return std::filesystem::exists(root_ + "recorded"); }
  void ClearRecord() const { std::filesystem::remove(root_ + "recorded"); }

 private:
  std::string root_;
  std::string recorder_;
};

}  // namespace testsupport

// A private desktop whose handler for compiled HTML files is a stand-in: each run records its
// argument, its session and whether a descriptor of ours reached it, then stays open while
// the hold file exists, as a viewer window would.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/htmlhelp.h"
#include "tests/platform_core/test_prefix.h"

class HtmlHelpDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = prefix_.dir() + "/desktop/";
    namespace fs = std::filesystem;
    for (const char* d : {"config", "data/applications", "datadirs", "runs", "bin"})
      fs::create_directories(root_ + d);
    setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ + "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ + "datadirs").c_str(), 1);
    Write(root_ + "hold", "");
    std::string viewer = root_ + "bin/viewer";
    Write(viewer,
          "#!/bin/sh\n"
          "runs='" + root_ + "runs'\n"
          "{ printf '%s\\n' \"$1\"; ps -o sid= -p $$ | tr -d ' '; "
          "if [ -e \"/proc/$$/fd/$QUILLO_TEST_FD\" ]; then echo inherited; else echo closed; fi; "
          "} > \"$runs/.$$\" && mv \"$runs/.$$\" \"$runs/$$\"\n"
          "while [ -e '" + root_ + "hold' ]; do sleep 0.05; done\n");
    chmod(viewer.c_str(), 0755);
    Write(root_ + "data/applications/standin-chm.desktop",
          "[Desktop Entry]\nType=Application\nName=Lecteur\nExec=\"" + viewer + "\" %f\n"
          "MimeType=application/vnd.ms-htmlhelp;\n");
    Write(root_ + "config/mimeapps.list",
          "[Default Applications]\napplication/vnd.ms-htmlhelp=standin-chm.desktop\n");
  }
  void TearDown() override {
    platform::shell::HtmlHelpA(nullptr, "", platform::shell::HH_CLOSE_ALL, 0);
  }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string File(const std::string& name) {
    std::string path = prefix_.dir() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Write(path, "ITSF");
    return path;
  }
  void Release() { std::filesystem::remove(root_ + "hold"); }

  struct Run {
    std::string argument, session, descriptor;
    pid_t pid = 0;
  };
  // The runs recorded, once there are at least n (waits up to 10 s for them).
  std::vector<Run> Runs(std::size_t n) const {
    std::vector<Run> runs;
    for (int i = 0; i < 1000; ++i) {
      runs.clear();
      for (auto& e : std::filesystem::directory_iterator(root_ + "runs")) {
        if (e.path().filename().string()[0] == '.') continue;
        std::ifstream in(e.path());
        Run r;
        r.pid = std::stoi(e.path().filename().string());
        std::getline(in, r.argument);
        std::getline(in, r.session);
        std::getline(in, r.descriptor);
        runs.push_back(r);
      }
      if (runs.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return runs;
  }
  // Waits a moment for a start that should not happen.
  std::size_t RunsAfterAPause() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Runs(0).size();
  }

  TempPrefix prefix_;
  std::string root_;
};

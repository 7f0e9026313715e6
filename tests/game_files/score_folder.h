// Tests that use a fresh prefix (drive C:, score folder) of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/quorvel_client.h"

namespace quillo::testing {

// Stands in for the utility control: records the names of the sounds started.
class SoundRecorder : public QuorvelClient {
 public:
  std::string FichierWAVE() override { return file_; }
  void SetFichierWAVE(const std::string& f) override { file_ = f; }
  void SetAction(short code) override;
  bool OuvreAideHTML(const std::string&) override { return false; }
  std::vector<std::string> played;

 private:
  std::string file_;
};

// Random bytes, for a file that is no text at all; the same for the same n.
std::string Junk(std::size_t n);

class ScoreFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Native path of a file in the score folder.
  std::string ScorePath(const std::string& name) const;
  static std::string ReadFile(const std::string& nativePath);
  static void WriteFile(const std::string& nativePath, const std::string& bytes);
  // The sounds started since the last call.
  std::vector<std::string> TakeSounds();

  // The texts of the message windows shown; each is answered by its first answer.
  std::vector<std::string> notices;
  SoundRecorder* sound = nullptr;
  std::string prefix;
  std::string startFolder;
};

}  // namespace quillo::testing

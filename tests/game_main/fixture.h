// A main window in headless mode with scripted dialog answers and recorded sounds.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/frmFond.h"
#include "game/modBase.h"
#include "game/quorvel_client.h"

namespace quillo::testing {

// Stands in for the utility control: records the sounds started and the files opened.
class FakeQuorvel : public QuorvelClient {
 public:
  std::string FichierWAVE() override { return file_; }
  void SetFichierWAVE(const std::string& f) override { file_ = f; }
  void SetAction(short code) override;
  bool OuvreAideHTML(const std::string& path) override {
    opened.push_back(path);
    return true;
  }

  std::vector<std::string> played;  // sound names, without the program folder
  std::vector<std::string> opened;
  std::function<void()> onStop;     // runs at each stop (Action 7), as pending events would

 private:
  std::string file_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The sounds requested since the last call.
  std::vector<std::string> TakeSounds();
  // Answers for the next modal windows, in order: a caption of the message window (or the text
  // to type when it shows its text box), or the chooser's answer. Unscripted questions get
  // their last answer.
  void Answer(std::vector<std::string> answers);
  // Starts game N from idle as a new game under `name`.
  void StartNewGame(int game, const std::string& name = "ann");
  // A level set of the given records in place of the embedded one.
  static void SetLevels(int game, const std::vector<std::string>& records);

  std::unique_ptr<frmFond> form;
  FakeQuorvel* sound = nullptr;
  std::deque<std::string> answers;
  // Runs in each modal window before it is answered (keys the player presses meanwhile).
  std::function<void(platform::forms::Form&)> whileAsked;
  std::vector<std::string> dialogTexts;  // texts of the message windows shown
  int modalCount = 0;
  float clock = 1000;  // the fake time of day
};

// Pixels that differ between two images of the same size (-1 when the sizes differ).
int DifferingPixels(const platform::gdi::Image& a, const platform::gdi::Image& b);
// The rectangle of the window's persistent image under a control.
platform::gdi::Image BackdropUnder(const frmFond& form, const platform::forms::Control& c);

}  // namespace quillo::testing

// The best-times window.
#pragma once

#include <string>

#include "platform/forms/forms.h"

class frmBest : public platform::forms::Form {
 public:
  frmBest();  // loads the window (Form_Load)
  // Static, so the time text can be built without a window.
  static std::string FormatBestTime(double seconds);
  void Image1_Click();

  // One label per row 0 to 8, filled by the constructor.
  platform::forms::Label* labNom[9] = {};
  platform::forms::Label* labScore[9] = {};
  platform::forms::ImageBox* Image1 = nullptr;
};

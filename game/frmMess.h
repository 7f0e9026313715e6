// The modal message window.
#pragma once

#include <string>

#include "platform/forms/forms.h"

class frmMess : public platform::forms::Form {
 public:
  frmMess();  // loads the window (Form_Load)
  void reponse_Click(int index);

  platform::forms::Label* labMess = nullptr;
  platform::forms::Label* reponse[3] = {};
  platform::forms::ImageBox* imgB[3] = {};  // 1 and 2 used
  platform::forms::TextBox* txtReponse = nullptr;
  std::string Answer;
};

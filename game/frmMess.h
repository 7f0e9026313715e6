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

namespace quillo {
// An answer of the game's dialogs: one line of bold dark text centred on its button face.
class AnswerLabel : public platform::forms::Label {
 public:
  AnswerLabel(platform::forms::Form& owner, std::string name);
  void paint(platform::gdi::Image& target) const override;
};
// Places a dialog centred over the game's window (the first other form shown), on the screen.
void PlaceOverMainWindow(platform::forms::Form& dialog);
}  // namespace quillo

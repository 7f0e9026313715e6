// The saved-game chooser.
#pragma once

#include <string>

#include "platform/forms/forms.h"

class frmFile : public platform::forms::Form {
 public:
  frmFile();  // loads the window (Form_Load) from the main window's filList
  explicit frmFile(const platform::forms::FileList& list);  // the same from another list
  void imgScroll_Click(int index);
  void labF_Click(int index);
  void reponse_Click(int index);

  platform::forms::Label* labMess = nullptr;
  platform::forms::Label* labF[5] = {};
  platform::forms::ImageBox* imgScroll[2] = {};
  platform::forms::Label* reponse[2] = {};
  int FirstShown = 0;
  int SelectedIndex = -1;
  int LastFileIndex = -1;
  std::string Answer;
};

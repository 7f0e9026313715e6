// The saved-game chooser.
#pragma once

#include <string>
#include <vector>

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

 private:
  void ClearLines();  // every line empty and transparent
  void Highlight(int line);  // that line opaque, the others transparent (-1: none)
  std::vector<std::string> entries_;  // the list's file names when the window was loaded
};

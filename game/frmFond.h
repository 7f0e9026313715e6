// The main window: side menu, level clock, drag strip, the three boards and their games.
#pragma once

#include <memory>
#include <string>

#include "platform/forms/forms.h"

class frmFond : public platform::forms::Form {
 public:
  frmFond();   // creates the controls and the control (modBase::Quorvel); Form_Load does the start-up
  ~frmFond() override;

  void Form_Load();
  void imgMenu_Click(int index);
  void DrawMenuStrip(int mode);
  void Form_KeyDown(int keyCode, int shift);
  void Form_KeyUp(int keyCode, int shift);
  void myTimer_Timer();
  void Picture1_Click();

  void ShowGame1Screen();
  void ShowGame2Screen();
  void ShowGame3Screen();

  // ---- Controls ----
  platform::forms::ImageBox* imgMove = nullptr;
  platform::forms::ImageBox* imgMenu[7] = {};
  platform::forms::PictureBox* pctMenu = nullptr;
  platform::forms::Label* labNiveau = nullptr;
  platform::forms::Label* labTemps = nullptr;
  platform::forms::PictureBox* pctEcran1 = nullptr;
  platform::forms::PictureBox* pctEcran2 = nullptr;
  platform::forms::PictureBox* pctEcran3 = nullptr;
  platform::forms::PictureBox* pctPion1 = nullptr;
  platform::forms::PictureBox* pctPion2 = nullptr;
  platform::forms::PictureBox* pctPion3 = nullptr;
  platform::forms::PictureBox* Picture1 = nullptr;
  platform::forms::FileList filList;
  platform::forms::Timer myTimer{1000};

  bool CtrlDown = false;
  int DragStartX = 0, DragStartY = 0;
  bool Dragging = false;

  // The games' fields, loaders, handlers and level tests follow in the games' sources.
};

// The one main window of the run (set by its constructor).
frmFond& MainForm();

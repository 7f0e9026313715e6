// The main window: side menu, level clock, drag strip, the three boards and their games.
#pragma once

#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/quorvel_client.h"
#include "game/rules/rules.h"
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
  // The window gets or loses the keyboard: the Ctrl flag then follows the key as it is held.
  void Form_KeyboardFocus(bool has);
  void myTimer_Timer();
  void Picture1_Click();
  // The system asks to close the window (window manager, Alt+F4): the quit button's way, and
  // while a game runs the player is asked first and offered to save it.
  void Form_CloseRequest();
  // At start, once the window is up: when the control could not be created, the player is told
  // why, once, in the message window (the game then runs without sound or catalogue).
  void TellControlFailure();
  quillo::QuorvelFailure ControlFailure = quillo::QuorvelFailure::None;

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

  void imgMove_MouseDown(int button, int shift, float x, float y);
  void imgMove_MouseMove(int button, int shift, float x, float y);
  void imgMove_MouseUp(int button, int shift, float x, float y);

  // ---- The three games. Their rules (boards, moves, history, win tests) live in the boards;
  // the window adds drawing, sounds, enabling and the press handling. ----

  // Game 1: uncovering tiles. Game1.State/Target/History/HistoryTop are the board's fields.
  quillo::rules::Game1Board Game1;
  void pctEcran1_MouseDown(int button, int shift, float x, float y);
  void LoadGame1Level();
  void Game1UncoverTile(int column, int row);
  void Game1UndoMove();
  void Game1CheckLevelDone();

  // Game 2: lights. Game2.Lit/LastMove.
  quillo::rules::Game2Board Game2;
  void pctEcran2_MouseDown(int button, int shift, float x, float y);
  void LoadGame2Level();
  void Game2ToggleCross(int column, int row);
  void Game2UndoMove();
  void Game2CheckLevelDone();

  // Game 3: dice pairs. Game3.Code/Selection/PairTop/PairFirst/PairSecond/PairValue.
  quillo::rules::Game3Board Game3;
  void pctEcran3_MouseDown(int button, int shift, float x, float y);
  void LoadGame3Level();
  void Game3SelectTile(int column, int row);
  void Game3CancelSelection();
  void Game3UndoPair();
  void Game3CheckLevelDone();

  // ---- Level end ----
  // Seconds since local midnight (restarts at midnight); tests put a clock of their own here.
  std::function<float()> TimeOfDay;
  // Lets pending events run until more than `seconds` have passed on TimeOfDay.
  void Pause(float seconds);
  // The game-end message of game N with LevelCount levels.
  static std::string GameEndText(int game);
  // Ends the program for the quit button; tests replace it.
  std::function<void()> EndProgram;

 private:
  void StartGame(int game);
  void AbandonOrReplay();
  void ShowBestTimes();
  void AskQuit();
  void AskQuitRunningGame();
  void HideBoards();
  void ShowRunningBoard();
  void ShowGameScreen(int game);
  void LoadGameLevel(int game);
  // The window's image under `board` into the board's image: its background.
  void CopyBackdrop(platform::forms::PictureBox& board);
  void DrawGame2Balls();
  void DrawGame2Board();
  void DrawGame3Dice(int highlighted);
  void DrawGame3Board(int highlighted);
  void DrawGame1PlayArea(bool withCovered);
  void DrawPiece(platform::forms::PictureBox& board, int x, int y, int size,
                 const platform::forms::PictureBox& sheet, int maskX, int maskY, int pieceX,
                 int pieceY);
  void SetLevelLabel();
  // The level clock's font and place for its caption (smaller when the time is wide).
  void FitClockLabel();
  static constexpr int kClockLeft = 36, kClockTop = 65, kClockWidth = 40, kClockMinPixels = 8;
  // The level test of `game`: runs the level-end sequence when `solved`.
  void CheckLevelDone(int game, bool solved);
  // The level record of CurrentLevel (empty when out of range).
  static std::string_view LevelRecord(const std::vector<std::uint8_t>& data, int length);
  // Offers to save, hides the labels and returns to idle (abandon and game end).
  void EndGame();
  // Held by a board press and by a menu action while it runs. Pending events run while their
  // sounds start: a board press that arrives then is not taken (a menu action always runs).
  class PressGuard {
   public:
    explicit PressGuard(frmFond& form) : form_(form), taken_(!form.busy_) {
      form_.busy_ = true;
    }
    ~PressGuard() {
      if (taken_) form_.busy_ = false;
    }
    PressGuard(const PressGuard&) = delete;
    PressGuard& operator=(const PressGuard&) = delete;
    bool taken() const { return taken_; }

   private:
    frmFond& form_;
    bool taken_;
  };

  // Whether `game` still runs the level that was shown when the number of level loads was
  // `loads`: a menu click handled while a click sound starts may have ended or restarted it.
  bool SameLevel(int game, int loads) const;
  int levelLoads_ = 0;  // levels shown so far
  int dragWindowX_ = 0, dragWindowY_ = 0;  // where the drag has put the window
  bool busy_ = false;  // a board press or a menu action is being handled
};

// The one main window of the run (set by its constructor).
frmFond& MainForm();

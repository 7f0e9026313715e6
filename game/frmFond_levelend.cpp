// The level tests and the level-end sequence: clock, total, ranking, next level or game end.
#include <chrono>
#include <thread>

#include "game/frmFond.h"
#include "game/modBase.h"

using platform::gdi::BitBlt;
using platform::gdi::RasterOp;

namespace {
// The running total never goes past this many seconds.
constexpr double kTotalCap = 356400;  // 99 hours
constexpr float kSecondsPerDay = 86400;
}  // namespace

void frmFond::Pause(float seconds) {
  const float start = TimeOfDay();
  for (;;) {
    modBase::DoEvents();
    float elapsed = TimeOfDay() - start;
    // Started at 86399 and now 1: elapsed is -86398 + 86400 = 2.
    if (elapsed < 0) elapsed += kSecondsPerDay;  // the clock restarted at midnight
    // Strictly greater, so Pause(2) returns only after more than two seconds.
    if (elapsed > seconds) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string frmFond::GameEndText(int game) {
  return "Félicitations " + modBase::PlayerName + "\r\nVous venez de terminer\r\nles " +
         std::to_string(modBase::LevelCount) + " niveaux du jeu " + std::to_string(game);
}

void frmFond::Game1CheckLevelDone() { CheckLevelDone(1, Game1.Solved()); }
void frmFond::Game2CheckLevelDone() { CheckLevelDone(2, Game2.Solved()); }
void frmFond::Game3CheckLevelDone() { CheckLevelDone(3, Game3.Solved()); }

void frmFond::CheckLevelDone(int game, bool solved) {
  setEnabled(false);
  // Unsolved: pending events run before input is taken again.
  if (!solved) {
    modBase::DoEvents();
    setEnabled(true);
    return;
  }
  modBase::AnyLevelSolved = true;
  // The clock stops, the level's seconds join the total (capped) and reset, then the game's best
  // times are updated; any game number other than 1 or 2 uses game 3's.
  myTimer.setEnabled(false);
  modBase::TotalSeconds += modBase::LevelSeconds;
  if (modBase::TotalSeconds > kTotalCap) modBase::TotalSeconds = kTotalCap;
  modBase::LevelSeconds = 0;
  switch (game) {
    case 1: modBase::UpdateBestTimes1(); break;
    case 2: modBase::UpdateBestTimes2(); break;
    default: modBase::UpdateBestTimes3(); break;
  }

  // With LevelCount 10, level 8 goes on to 9, while level 9 ends the game.
  if (modBase::CurrentLevel + 1 < modBase::LevelCount) {
    // Game 1 first covers each target cell with the sheet picture at x 270 and pauses longer.
    if (game == 1) {
      constexpr int pitch = quillo::rules::Game1Board::Pitch;
      for (int row = 0; row < quillo::rules::Game1Board::Rows; ++row)
        for (int column = 0; column < quillo::rules::Game1Board::Columns; ++column)
          if (Game1.Target(column, row) > 0)
            BitBlt(pctEcran1->image(), column * pitch, row * pitch, pitch, pitch,
                   pctPion1->image(), 270, 0, RasterOp::SrcCopy);
      pctEcran1->refresh();
    }
    Pause(game == 1 ? 3.0f : 2.0f);
    // Advanced before the screen and load, since LoadGameLevel reads the record of CurrentLevel.
    modBase::CurrentLevel += 1;
    ShowGameScreen(game);
    LoadGameLevel(game);
    modBase::DoEvents();
    // The clock restarts only once the new level is shown.
    myTimer.setEnabled(true);
    setEnabled(true);
    return;
  }

  (game == 1 ? pctEcran1 : game == 2 ? pctEcran2 : pctEcran3)->hide();
  modBase::CurrentLevel = 999;
  modBase::PlayGameSound(modBase::SoundSuccess);
  Pause(3.0f);
  modBase::Notice(GameEndText(game));
  EndGame();
  modBase::DoEvents();
  setEnabled(true);
}

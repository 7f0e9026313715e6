// Game 3 on the main window: dice pairs.
#include "game/frmFond.h"
#include "game/modBase.h"

using quillo::rules::Game3Board;
using quillo::rules::PressResult;

namespace {
constexpr int kPitch = Game3Board::Pitch;
constexpr int kMaskX = 416;
constexpr int kInsetX = 208;
}  // namespace

void frmFond::pctEcran3_MouseDown(int button, int /*shift*/, float x, float y) {
  const PressGuard press(*this);
  if (!press.taken()) return;

  if (button == quillo::rules::RightButton) {
    if (!Game3.CanUndoPair()) return;
    if (Game3.Selection() > -1) Game3CancelSelection();
    Game3UndoPair();
    return;
  }
  const auto cell = quillo::rules::Game3CellAt(x, y);
  if (!cell) return;
  const int column = cell->column, row = cell->row;
  switch (Game3.ClassifyClick(column, row)) {
    case PressResult::Ignored: return;  // an empty cell
    case PressResult::Cancel: Game3CancelSelection(); return;  // the selected die again
    default: break;
  }
  const int loads = levelLoads_;
  modBase::PlayGameSound(modBase::SoundBoardClick);
  if (!SameLevel(3, loads)) return;
  switch (Game3.ClassifyClick(column, row)) {
    case PressResult::Select:
      Game3SelectTile(column, row);
      break;
    case PressResult::RemovePair:
      setEnabled(false);
      Game3.RemovePair(column, row);
      DrawGame3Board(-1);
      setEnabled(true);
      Game3CheckLevelDone();
      break;
    default:  // a die not equal to the selected one: the selection stays
      break;
  }
}

void frmFond::Game3SelectTile(int column, int row) {
  setEnabled(false);
  Game3.SelectTile(column, row);
  DrawGame3Board(Game3.Selection());
  setEnabled(true);
}

void frmFond::Game3CancelSelection() {
  setEnabled(false);
  Game3.CancelSelection();
  modBase::PlayGameSound(modBase::SoundUndo);
  DrawGame3Board(-1);
  setEnabled(true);
}

// Puts the last pair back: the neighbours of its second die, then those of its first die,
// lose the pips they gained, each step with the undo sound.
void frmFond::Game3UndoPair() {
  setEnabled(false);
  Game3.UndoPair();
  modBase::PlayGameSound(modBase::SoundUndo);
  modBase::PlayGameSound(modBase::SoundUndo);
  DrawGame3Board(-1);
  setEnabled(true);
}

// The dice over what the board shows; `highlighted` (a cell index) in its inset look when it
// holds a die.
void frmFond::DrawGame3Dice(int highlighted) {
  for (int row = 0; row < Game3Board::Rows; ++row) {
    for (int column = 0; column < Game3Board::Columns; ++column) {
      const int code = Game3.Code(column, row);
      if (!Game3Board::IsDie(code)) continue;
      const int colourY = Game3Board::Colour(code) * kPitch;
      const int pipX = Game3Board::PipIndex(code) * kPitch;
      if (row * Game3Board::Columns + column == highlighted)
        DrawPiece(*pctEcran3, column * kPitch, row * kPitch, kPitch, *pctPion3, kMaskX, kPitch,
                  kInsetX + pipX, colourY);
      else
        DrawPiece(*pctEcran3, column * kPitch, row * kPitch, kPitch, *pctPion3, kMaskX, 0, pipX,
                  colourY);
    }
  }
}

// The whole board on a fresh copy of the backdrop.
void frmFond::DrawGame3Board(int highlighted) {
  CopyBackdrop(*pctEcran3);
  DrawGame3Dice(highlighted);
  pctEcran3->refresh();
}

void frmFond::LoadGame3Level() {
  SetLevelLabel();
  Game3.Load(LevelRecord(modBase::Game3LevelData, Game3Board::RecordLength));
  DrawGame3Dice(-1);  // over the backdrop that the screen operation has copied
  modBase::PlayGameSound(modBase::SoundLevelStart);
  pctEcran3->refresh();
}

// Game 1 on the main window: uncovering tiles under a target pattern.
#include "game/frmFond.h"
#include "game/modBase.h"

using platform::gdi::BitBlt;
using platform::gdi::RasterOp;
using quillo::rules::Game1Board;

namespace {
// The step in pixels between cells, both on the board and across the piece sheet, so sheet picture
// n starts at x = n * kPitch.
constexpr int kPitch = Game1Board::Pitch;
// The target pattern is drawn from y 0 and the play area below it, shifted down by kPlayTop, at
// the same column and row.
constexpr int kPlayTop = Game1Board::PlayAreaTop;
// The x in pctPion1's sheet of the covered-tile picture, drawn wherever a tile is still covered.
constexpr int kCoveredX = 216;
}  // namespace

void frmFond::pctEcran1_MouseDown(int button, int /*shift*/, float x, float y) {
  const PressGuard press(*this);
  if (!press.taken()) return;

  if (button != quillo::rules::RightButton) {
    const auto cell = quillo::rules::Game1CellAt(x, y);
    if (!cell || !Game1.CanUncover(cell->column, cell->row)) return;
    // Taken before the sound because pending events run while it starts; a menu click handled then
    // can end or restart the level, and SameLevel then drops this stale press.
    const int loads = levelLoads_;
    modBase::PlayGameSound(modBase::SoundBoardClick);
    if (!SameLevel(1, loads)) return;
    Game1UncoverTile(cell->column, cell->row);
    Game1CheckLevelDone();
  } else if (Game1.CanUndo()) {
    Game1UndoMove();
  }
}

void frmFond::Game1UncoverTile(int column, int row) {
  setEnabled(false);
  Game1.Uncover(column, row);
  // Passing false skips covered cells, which already show their picture; only undo (true) must
  // repaint a cell that becomes covered again.
  DrawGame1PlayArea(false);
  pctEcran1->refresh();
  setEnabled(true);
}

void frmFond::Game1UndoMove() {
  setEnabled(false);
  Game1.Undo();
  DrawGame1PlayArea(true);
  modBase::PlayGameSound(modBase::SoundUndo);
  pctEcran1->refresh();
  setEnabled(true);
}

// Repaints the play area's uncovered tiles, and its covered ones when asked; places without a
// tile keep the backdrop.
void frmFond::DrawGame1PlayArea(bool withCovered) {
  for (int row = 0; row < Game1Board::Rows; ++row) {
    for (int column = 0; column < Game1Board::Columns; ++column) {
      const int state = Game1.State(column, row);
      int sx = -1;
      // States 1 to 4 pick the sheet's first four pictures: state 3 gives sx = 2 * kPitch.
      if (state >= 1 && state <= 4) sx = (state - 1) * kPitch;
      else if (state == Game1Board::Covered && withCovered) sx = kCoveredX;
      if (sx < 0) continue;
      BitBlt(pctEcran1->image(), column * kPitch, row * kPitch + kPlayTop, kPitch, kPitch,
             pctPion1->image(), sx, 0, RasterOp::SrcCopy);
    }
  }
}

void frmFond::LoadGame1Level() {
  SetLevelLabel();
  Game1.Load(LevelRecord(modBase::Game1LevelData, Game1Board::RecordLength));
  for (int row = 0; row < Game1Board::Rows; ++row) {
    for (int column = 0; column < Game1Board::Columns; ++column) {
      const int target = Game1.Target(column, row);
      // Cells with no target are not part of the level and keep the backdrop in both areas.
      if (target <= 0) continue;
      BitBlt(pctEcran1->image(), column * kPitch, row * kPitch, kPitch, kPitch,
             pctPion1->image(), (target - 1) * kPitch, 0, RasterOp::SrcCopy);
      // Each target cell starts covered in the play area.
      BitBlt(pctEcran1->image(), column * kPitch, row * kPitch + kPlayTop, kPitch, kPitch,
             pctPion1->image(), kCoveredX, 0, RasterOp::SrcCopy);
    }
  }
  modBase::PlayGameSound(modBase::SoundLevelStart);
  pctEcran1->refresh();
}

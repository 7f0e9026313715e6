// Game 2 on the main window: lights.
#include "game/frmFond.h"
#include "game/modBase.h"

using platform::gdi::BitBlt;
using platform::gdi::RasterOp;
using quillo::rules::Game2Board;

namespace {
// Cell size in pixels; ball pictures in pctPion2 are this size too.
constexpr int kPitch = Game2Board::Pitch;
}  // namespace

void frmFond::pctEcran2_MouseDown(int button, int /*shift*/, float x, float y) {
  const PressGuard press(*this);
  if (!press.taken()) return;

  // Taken before either branch: each plays the click sound first, which runs pending events, and
  // SameLevel then drops the press if a menu action has ended or restarted the level.
  const int loads = levelLoads_;
  if (button != quillo::rules::RightButton) {
    const auto cell = quillo::rules::Game2CellAt(x, y);
    if (!cell) return;
    modBase::PlayGameSound(modBase::SoundBoardClick);
    if (!SameLevel(2, loads)) return;
    Game2ToggleCross(cell->column, cell->row);
    Game2CheckLevelDone();
  } else if (Game2.CanUndo()) {
    modBase::PlayGameSound(modBase::SoundBoardClick);
    if (!SameLevel(2, loads)) return;
    Game2UndoMove();
  }
}

void frmFond::Game2ToggleCross(int column, int row) {
  setEnabled(false);
  Game2.ToggleCross(column, row);
  // Full redraw, because a toggle can change more than the pressed cell.
  DrawGame2Board();
  setEnabled(true);
}

void frmFond::Game2UndoMove() {
  setEnabled(false);
  Game2.Undo();
  modBase::PlayGameSound(modBase::SoundUndo);
  DrawGame2Board();
  setEnabled(true);
}

// A piece through its mask: the mask with SRCPAINT, then the piece with SRCAND.
void frmFond::DrawPiece(platform::forms::PictureBox& board, int x, int y, int size,
                        const platform::forms::PictureBox& sheet, int maskX, int maskY,
                        int pieceX, int pieceY) {
  // ORing the mask whitens the piece's shape and leaves the rest; ANDing the piece then puts its
  // pixels into the white and keeps the board wherever the piece is white.
  BitBlt(board.image(), x, y, size, size, sheet.image(), maskX, maskY, RasterOp::SrcPaint);
  BitBlt(board.image(), x, y, size, size, sheet.image(), pieceX, pieceY, RasterOp::SrcAnd);
}

// The lit cells' balls over what the board shows.
void frmFond::DrawGame2Balls() {
  for (int row = 0; row < Game2Board::Rows; ++row)
    for (int column = 0; column < Game2Board::Columns; ++column)
      if (Game2.Lit(column, row))
        DrawPiece(*pctEcran2, column * kPitch, row * kPitch, kPitch, *pctPion2, kPitch, 0, 0, 0);
}

void frmFond::DrawGame2Board() {
  // A fresh backdrop first, so cells no longer lit lose their ball.
  CopyBackdrop(*pctEcran2);
  DrawGame2Balls();
  pctEcran2->refresh();
}

void frmFond::LoadGame2Level() {
  SetLevelLabel();
  Game2.Load(LevelRecord(modBase::Game2LevelData, Game2Board::RecordLength));
  DrawGame2Balls();  // over the backdrop that the screen operation has copied
  modBase::PlayGameSound(modBase::SoundLevelStart);
  pctEcran2->refresh();
}

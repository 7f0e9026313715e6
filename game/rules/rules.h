// The rules of the three games: boards, moves, undo and win tests. No drawing, no sound.
//
// Cells are (column, row); a cell index is row * width + column (width 8, 8, 9), -1 for none.
// A level record is the level's bytes, row by row (40, 72 and 81 bytes); a shorter record reads
// as if padded with "0", extra bytes are ignored.
//
// Pixels to cells (floor division; nullopt outside the area):
//   Game1CellAt(x, y)  play area of pctEcran1: 54-pixel cells, row 0 at y 278
//   Game2CellAt(x, y)  pctEcran2: 60-pixel cells, 8 x 9
//   Game3CellAt(x, y)  pctEcran3: 52-pixel cells, 9 x 9
//
// Game1Board   State(c, r): 1-4 uncovered colour, 7 covered, 9 no tile; Target(c, r): 0 no tile,
//              1-4 colour (byte - 48 as read: a tile of a damaged record may never be solved).
//              History(i) / HistoryTop(): the uncovered cells in order (51 entries, -1 unused).
//              Load(record), CanUncover, Uncover(c, r), CanUndo, Undo(), Solved().
//              Uncover turns the uncovered neighbours forward (left, right, up, down; 4 -> 1) and
//              shows the tile in colour 1; Undo turns them back (1 -> 4) and covers it again.
// Game2Board   Lit(c, r), LastMove() (-1 none), Load(record), ToggleCross(c, r) (left, right, up,
//              down, then the cell), CanUndo, Undo() (one step), Solved().
// Game3Board   Code(c, r): 0 empty or 48 + 16 * colour + pips; Selection() (-1 none); pair
//              history of 101: PairTop(), PairFirst(i), PairSecond(i), PairValue(i).
//              Load(record), SelectTile(c, r), CancelSelection(), RemovePair(c, r), UndoPair(),
//              Solved(). ClassifyClick(c, r) tells what a left (or middle) press on a cell does,
//              without doing it, so that the window can request its sound first; Click(c, r)
//              then does it:
//   Ignored     outside the board or an empty cell: nothing, no sound
//   Cancel      the selected die again: the selection is cancelled (undo sound only)
//   Select      no die selected: click sound, the die is selected
//   Mismatch    a die not equal to the selected one: click sound only
//   RemovePair  click sound, the pair is removed, then the level test
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::rules {

struct Cell {
  int column = 0;
  int row = 0;
  bool operator==(const Cell&) const = default;
};

enum class PressResult { Ignored, Select, Cancel, Mismatch, RemovePair };

constexpr int RightButton = 2;  // takes a move back; every other button plays

std::optional<Cell> Game1CellAt(double x, double y);
std::optional<Cell> Game2CellAt(double x, double y);
std::optional<Cell> Game3CellAt(double x, double y);

// ---- Game 1: uncovering tiles ----
class Game1Board {
 public:
  static constexpr int Columns = 8, Rows = 5, RecordLength = 40, HistorySize = 51;
  static constexpr int Covered = 7, NoTile = 9, PlayAreaTop = 278, Pitch = 54;

  Game1Board();
  void Load(std::string_view record);

  static constexpr bool OnBoard(int column, int row) {
    return column >= 0 && column < Columns && row >= 0 && row < Rows;
  }
  int State(int column, int row) const { return OnBoard(column, row) ? state_[row * Columns + column] : NoTile; }
  int Target(int column, int row) const { return OnBoard(column, row) ? target_[row * Columns + column] : 0; }
  int History(int index) const;           // -1 outside 0-50
  int HistoryTop() const { return historyTop_; }
  int TileCount() const;

  bool CanUncover(int column, int row) const { return State(column, row) == Covered; }
  bool Uncover(int column, int row);           // false (nothing changes) unless CanUncover
  bool CanUndo() const { return historyTop_ >= 0; }
  bool Undo();  // false when the history is empty
  bool Solved() const;

 private:
  void Turn(int column, int row, int step);
  std::array<int, Columns * Rows> state_{};
  std::array<int, Columns * Rows> target_{};
  std::array<int, HistorySize> history_{};
  int historyTop_ = -1;
};

// ---- Game 2: lights ----
class Game2Board {
 public:
  static constexpr int Columns = 8, Rows = 9, RecordLength = 72, Pitch = 60;

  void Load(std::string_view record);
  static constexpr bool OnBoard(int column, int row) {
    return column >= 0 && column < Columns && row >= 0 && row < Rows;
  }
  bool Lit(int column, int row) const { return OnBoard(column, row) && lit_[row * Columns + column]; }
  int LastMove() const { return lastMove_; }
  int LitCount() const;

  bool ToggleCross(int column, int row);  // false (nothing changes) outside the board
  bool CanUndo() const { return lastMove_ > -1; }
  bool Undo();
  bool Solved() const;

 private:
  void Invert(int column, int row);
  std::array<bool, Columns * Rows> lit_{};
  int lastMove_ = -1;
};

// ---- Game 3: dice pairs ----
class Game3Board {
 public:
  static constexpr int Columns = 9, Rows = 9, RecordLength = 81, PairSize = 101, Pitch = 52;

  static constexpr int TileCode(int colour, int pips) { return 48 + 16 * colour + pips; }
  static constexpr bool IsDie(int code) { return code > 0; }
  // Colour 0-3 and pip index 0-3 of a die code (only meaningful for the 16 die codes).
  static constexpr int Colour(int code) { return (code - 48) / 16; }
  static constexpr int PipIndex(int code) { return (code - 48) % 16 - 1; }
  static bool IsDieCharacter(char c);  // "1"-"4", "A"-"D", "Q"-"T", "a"-"d"

  Game3Board();
  void Load(std::string_view record);
  std::string Record() const;  // the board as an 81-byte record

  static constexpr bool OnBoard(int column, int row) {
    return column >= 0 && column < Columns && row >= 0 && row < Rows;
  }
  int Code(int column, int row) const { return OnBoard(column, row) ? cells_[row * Columns + column] : 0; }
  int Selection() const { return selection_; }
  int PairTop() const { return pairTop_; }
  int PairFirst(int index) const;  // -1 outside 0-100
  int PairSecond(int index) const;
  int PairValue(int index) const;  // 0 outside 0-100
  int DiceCount() const;

  // Turns the dice around (column, row) one pip forward and selects the cell.
  bool SelectTile(int column, int row);
  // Turns the dice around the selected cell back and clears the selection.
  bool CancelSelection();
  // With a die selected and (column, row) another die showing the same code: removes both, turns
  // the dice around (column, row) forward and clears the selection. False, nothing changed, else.
  bool RemovePair(int column, int row);
  bool CanUndoPair() const { return pairTop_ >= 0; }
  // Puts the last removed pair back, as before its first die was selected. Cancels a selection
  // first. False when no pair was removed.
  bool UndoPair();
  bool Solved() const;

  // The rule logic of a left (or middle) press on a cell.
  PressResult ClassifyClick(int column, int row) const;
  PressResult Click(int column, int row);

 private:
  void TurnAround(int column, int row, int step);
  std::array<int, Columns * Rows> cells_{};
  int selection_ = -1;
  int pairTop_ = -1;
  std::array<int, PairSize> pairFirst_{};
  std::array<int, PairSize> pairSecond_{};
  std::array<int, PairSize> pairValue_{};
};

}  // namespace quillo::rules

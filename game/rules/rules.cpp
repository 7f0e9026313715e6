/*
 * Implements the three boards that rules.h declares. Pixel positions become cells by floor
 * division, and level records are read byte by byte, with "0" past their end. One shared walk over
 * the four neighbours drives the colour turns of game 1, the light flips of game 2 and the pip
 * turns of game 3. Each board keeps its own undo state: game 1 a stack of uncovered cells, game 2
 * only its last move, game 3 a stack of removed pairs with their code. Game 3's Click classifies a
 * press and then acts, and RemovePair checks that classification again itself.
 */
#include "game/rules/rules.h"

#include <cmath>

namespace quillo::rules {
namespace {

// Floor division of a pixel position by the pitch; nullopt outside [0, count).
std::optional<int> CellCoordinate(double pixel, int pitch, int count) {
  // NaN or infinite positions are refused before the floor, since converting them to int is
  // undefined.
  if (!std::isfinite(pixel)) return std::nullopt;
  // Floor rather than truncation sends -0.5 to -1, which is refused instead of landing in cell 0;
  // with pitch 54, x 107 gives 1.98, so cell 1.
  double cell = std::floor(pixel / pitch);
  if (cell < 0 || cell >= count) return std::nullopt;
  return static_cast<int>(cell);
}

std::optional<Cell> CellAt(double x, double y, int pitch, int columns, int rows) {
  auto column = CellCoordinate(x, pitch, columns);
  auto row = CellCoordinate(y, pitch, rows);
  if (!column || !row) return std::nullopt;
  return Cell{*column, *row};
}

// Byte k of a record, or "0" past its end.
int RecordByte(std::string_view record, int k) {
  // The byte goes through unsigned char, so bytes of 0x80 and above read as 128-255, never
  // negative.
  return k < static_cast<int>(record.size()) ? static_cast<unsigned char>(record[k]) : '0';
}

// Calls f(column, row) for each neighbour on the board: left, right, up, down.
template <typename F>
void ForNeighbours(int column, int row, int columns, int rows, F f) {
  if (column - 1 >= 0) f(column - 1, row);
  if (column + 1 < columns) f(column + 1, row);
  if (row - 1 >= 0) f(column, row - 1);
  if (row + 1 < rows) f(column, row + 1);
}

}  // namespace

std::optional<Cell> Game1CellAt(double x, double y) {
  // Example: y 278 gives row 0, y 331 still gives row 0 (53 / 54), and y 332 gives row 1.
  return CellAt(x, y - Game1Board::PlayAreaTop, Game1Board::Pitch, Game1Board::Columns, Game1Board::Rows);
}

std::optional<Cell> Game2CellAt(double x, double y) {
  return CellAt(x, y, Game2Board::Pitch, Game2Board::Columns, Game2Board::Rows);
}

std::optional<Cell> Game3CellAt(double x, double y) {
  return CellAt(x, y, Game3Board::Pitch, Game3Board::Columns, Game3Board::Rows);
}

// ---- Game 1 ----

Game1Board::Game1Board() { Load({}); }

void Game1Board::Load(std::string_view record) {
  // Loading empties the history, so Undo never reaches moves of the previous level.
  history_.fill(-1);
  historyTop_ = -1;
  for (int k = 0; k < Columns * Rows; ++k) {
    // Example: "3" gives target 3 and a covered tile; "0" or padding gives 0 and no tile; a byte
    // below "0" gives a negative target and no tile.
    int v = RecordByte(record, k) - '0';
    target_[k] = v;
    state_[k] = v > 0 ? Covered : NoTile;
  }
}

int Game1Board::History(int index) const {
  return index >= 0 && index < HistorySize ? history_[index] : -1;
}

int Game1Board::TileCount() const {
  int n = 0;
  for (int s : state_) n += s != NoTile;
  return n;
}

// Turns the uncovered neighbours of (column, row) one colour forward (+1) or back (-1).
void Game1Board::Turn(int column, int row, int step) {
  ForNeighbours(column, row, Columns, Rows, [&](int c, int r) {
    int& s = state_[r * Columns + c];
    // Only uncovered colours 1-4 (below Covered) turn. Forward on 4: (4-1+1+4)%4+1 = 1; back on 1:
    // (1-1-1+4)%4+1 = 4. The +4 keeps the operand non-negative.
    if (s < Covered) s = (s - 1 + step + 4) % 4 + 1;
  });
}

bool Game1Board::Uncover(int column, int row) {
  // A full history of 51 entries refuses the move, as does a cell that is not covered.
  if (!CanUncover(column, row) || historyTop_ + 1 >= HistorySize) return false;
  Turn(column, row, +1);
  state_[row * Columns + column] = 1;
  history_[++historyTop_] = row * Columns + column;
  return true;
}

bool Game1Board::Undo() {
  if (historyTop_ < 0) return false;
  int m = history_[historyTop_];
  // Example: index 13 is column 5, row 1.
  int column = m % Columns, row = m / Columns;
  // Undo is last in, first out, so the neighbours are uncovered exactly as they were when this
  // move was made; turning them back restores them precisely.
  Turn(column, row, -1);
  state_[m] = Covered;
  // The freed slot goes back to -1, the value History reports for an unused entry.
  history_[historyTop_--] = -1;
  return true;
}

// Every tile uncovered and showing its target; a covered tile never counts as shown.
bool Game1Board::Solved() const {
  for (int k = 0; k < Columns * Rows; ++k)
    if (state_[k] != NoTile && (state_[k] == Covered || state_[k] != target_[k])) return false;
  return true;
}

// ---- Game 2 ----

void Game2Board::Load(std::string_view record) {
  // Any byte above "0" lights its cell; "0", padding and lower bytes leave it dark.
  for (int k = 0; k < Columns * Rows; ++k) lit_[k] = RecordByte(record, k) - '0' > 0;
  lastMove_ = -1;
}

int Game2Board::LitCount() const {
  int n = 0;
  for (bool b : lit_) n += b;
  return n;
}

void Game2Board::Invert(int column, int row) {
  auto flip = [&](int c, int r) { lit_[r * Columns + c] = !lit_[r * Columns + c]; };
  ForNeighbours(column, row, Columns, Rows, flip);
  // ForNeighbours never yields the centre, so the centre is flipped exactly once; a corner press
  // flips three cells in all.
  flip(column, row);
}

bool Game2Board::ToggleCross(int column, int row) {
  if (!OnBoard(column, row)) return false;
  Invert(column, row);
  lastMove_ = row * Columns + column;
  return true;
}

bool Game2Board::Undo() {
  if (lastMove_ < 0) return false;
  int column = lastMove_ % Columns, row = lastMove_ / Columns;
  // Cleared before the flip so that a second Undo returns false; the inversion is its own inverse.
  lastMove_ = -1;
  Invert(column, row);
  return true;
}

bool Game2Board::Solved() const { return LitCount() == 0; }

// ---- Game 3 ----

bool Game3Board::IsDieCharacter(char c) {
  // Per TileCode, "1"-"4" are codes 49-52 (colour 0, pips 1-4); "A"-"D", "Q"-"T" and "a"-"d" are
  // colours 1, 2 and 3.
  return (c >= '1' && c <= '4') || (c >= 'A' && c <= 'D') || (c >= 'Q' && c <= 'T') || (c >= 'a' && c <= 'd');
}

Game3Board::Game3Board() { Load({}); }

void Game3Board::Load(std::string_view record) {
  pairTop_ = -1;
  pairFirst_.fill(-1);
  pairSecond_.fill(-1);
  pairValue_.fill(0);
  selection_ = -1;
  for (int k = 0; k < Columns * Rows; ++k) {
    int b = RecordByte(record, k);
    // Any byte other than "0" is kept as its code, and IsDie counts every non-zero code as a die.
    cells_[k] = b == '0' ? 0 : b;
  }
}

std::string Game3Board::Record() const {
  std::string record(Columns * Rows, '0');
  for (int k = 0; k < Columns * Rows; ++k)
    if (cells_[k] != 0) record[k] = static_cast<char>(cells_[k]);
  return record;
}

int Game3Board::PairFirst(int index) const { return index >= 0 && index < PairSize ? pairFirst_[index] : -1; }
int Game3Board::PairSecond(int index) const { return index >= 0 && index < PairSize ? pairSecond_[index] : -1; }
int Game3Board::PairValue(int index) const { return index >= 0 && index < PairSize ? pairValue_[index] : 0; }

int Game3Board::DiceCount() const {
  int n = 0;
  for (int c : cells_) n += IsDie(c);
  return n;
}

// Adds (+1) or takes (-1) a pip to each die around (column, row); 4 pips wrap to 1 and back.
void Game3Board::TurnAround(int column, int row, int step) {
  ForNeighbours(column, row, Columns, Rows, [&](int c, int r) {
    int& code = cells_[r * Columns + c];
    if (!IsDie(code)) return;
    code += step;
    // Example: 52 + 1 = 53 wraps to 49, and 68 + 1 = 69 wraps to 65; going back, 49 - 1 = 48 wraps
    // to 52.
    if (step > 0 && (code == 53 || code == 69 || code == 85 || code == 101)) code -= 4;
    if (step < 0 && (code == 48 || code == 64 || code == 80 || code == 96)) code += 4;
  });
}

bool Game3Board::SelectTile(int column, int row) {
  // No die or selection test here; Click only calls this for a Select press.
  if (!OnBoard(column, row)) return false;
  TurnAround(column, row, +1);
  selection_ = row * Columns + column;
  return true;
}

bool Game3Board::CancelSelection() {
  if (selection_ < 0) return false;
  int column = selection_ % Columns, row = selection_ / Columns;
  selection_ = -1;
  TurnAround(column, row, -1);
  return true;
}

bool Game3Board::RemovePair(int column, int row) {
  // The check goes through ClassifyClick, so a direct call with no selection, on the selected cell
  // or on another code changes nothing; a full 101-entry stack also refuses.
  if (ClassifyClick(column, row) != PressResult::RemovePair || pairTop_ + 1 >= PairSize) return false;
  int second = row * Columns + column;
  ++pairTop_;
  pairFirst_[pairTop_] = selection_;
  pairSecond_[pairTop_] = second;
  // The recorded value is the shared code of both dice, taken before the cells are emptied.
  pairValue_[pairTop_] = cells_[second];
  cells_[second] = 0;
  cells_[selection_] = 0;
  // Both cells are already 0, so turning around the second cell skips them; the turns that
  // selecting the first die made stay in place.
  SelectTile(column, row);
  selection_ = -1;
  return true;
}

bool Game3Board::UndoPair() {
  if (pairTop_ < 0) return false;
  // Undoes the turns of a pending selection first; with no selection it does nothing.
  CancelSelection();
  int k = pairTop_;
  // This is RemovePair in reverse. The second cell is restored before the first cell's neighbours
  // are turned back, so a second die next to the first also loses the pip its selection gave it.
  selection_ = pairSecond_[k];
  CancelSelection();
  cells_[pairSecond_[k]] = pairValue_[k];
  selection_ = pairFirst_[k];
  CancelSelection();
  cells_[pairFirst_[k]] = pairValue_[k];
  --pairTop_;
  return true;
}

bool Game3Board::Solved() const {
  for (int c : cells_)
    if (c != 0) return false;
  return true;
}

PressResult Game3Board::ClassifyClick(int column, int row) const {
  if (!OnBoard(column, row)) return PressResult::Ignored;
  int index = row * Columns + column;
  // Checked before the die test, so a press on the selected cell always cancels.
  if (index == selection_) return PressResult::Cancel;
  if (!IsDie(cells_[index])) return PressResult::Ignored;
  if (selection_ < 0) return PressResult::Select;
  // The whole code must match: colour and pips.
  return cells_[index] == cells_[selection_] ? PressResult::RemovePair : PressResult::Mismatch;
}

PressResult Game3Board::Click(int column, int row) {
  PressResult result = ClassifyClick(column, row);
  switch (result) {
    case PressResult::Cancel: CancelSelection(); break;
    case PressResult::Select: SelectTile(column, row); break;
    case PressResult::RemovePair: RemovePair(column, row); break;
    default: break;
  }
  // The classification is returned so the window can pick its sound; Ignored and Mismatch changed
  // nothing.
  return result;
}

}  // namespace quillo::rules

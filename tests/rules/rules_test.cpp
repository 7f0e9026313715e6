/*
 * Checks the game rules without drawing anything: converting pixel positions to cells, and the
 * boards of three games driven through Load and their move and undo calls. Boards are fed record
 * strings and compared through helpers that flatten them back into strings row by row, column
 * within row. In game 1, uncovering a tile steps the colour of its uncovered orthogonal
 * neighbours, with a history for undo. In game 2, toggling a cell flips a cross of lights, with an
 * undo of one step. In game 3, selecting a die steps its neighbours and clicking an equal die
 * removes the pair, with a stack of pairs for undo.
 */
#include "game/rules/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace quillo::rules;

namespace {

// Records are written as rows separated by blanks.
std::string Rec(std::string rows) {
  // Removes every blank, so a record must still add up to its full length without them. In
  // LoadMapsRecordBytesToPlaces the last row is written "0000000 4", which places the 4 at index
  // 39.
  std::erase(rows, ' ');
  return rows;
}

// Flattens game 1 states as '0' plus the state value, 40 characters. LoadMapsRecordBytesToPlaces
// ends up showing Covered as '7' and NoTile as '9'.
std::string Game1States(const Game1Board& b) {
  std::string s;
  for (int r = 0; r < Game1Board::Rows; ++r)
    for (int c = 0; c < Game1Board::Columns; ++c) s += static_cast<char>('0' + b.State(c, r));
  return s;
}

// Flattens the 8 by 9 game 2 lights into 72 characters, '1' for lit.
std::string Game2Lights(const Game2Board& b) {
  std::string s;
  for (int r = 0; r < Game2Board::Rows; ++r)
    for (int c = 0; c < Game2Board::Columns; ++c) s += b.Lit(c, r) ? '1' : '0';
  return s;
}

// A cell and the number of other cells a move is expected to change there.
struct NeighbourCase {
  int column, row, turned;
};

// ---- Pixels to cells ----

struct PixelCase {
  double x, y;
  std::optional<Cell> cell;
};

// The cases fit cells 54 pixels square below y = 278: x 54 starts column 1, and 431 and 547 fall
// in column 7 and row 4 (269 / 54 ≈ 4.98). Starting at x = 432 = 8 × 54 or y = 548 (270 / 54 = 5)
// is outside. Negative, NaN and infinite coordinates give no cell.
TEST(RulesPixels, Game1PlayAreaStartsAt278) {
  const PixelCase cases[] = {
      {0, 278, Cell{0, 0}},   {53, 278, Cell{0, 0}},  {54, 331, Cell{1, 0}},  {431, 547, Cell{7, 4}},
      {378, 400, Cell{7, 2}}, {0, 277, std::nullopt}, {0, 270, std::nullopt}, {100, 0, std::nullopt},
      {432, 300, std::nullopt}, {10, 548, std::nullopt}, {-0.5, 300, std::nullopt}, {NAN, 300, std::nullopt},
      {10, INFINITY, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(Game1CellAt(c.x, c.y), c.cell) << c.x << "," << c.y;
}

// Game 2 fits 60-pixel cells on 8 × 9 (480 and 540 are outside). Game 3 fits 52-pixel cells on 9 ×
// 9: 51 is still column 0, 103 is row 1, and 468 = 9 × 52 is outside.
TEST(RulesPixels, Game2And3FloorDivide) {
  EXPECT_EQ(Game2CellAt(479, 539), (Cell{7, 8}));
  EXPECT_EQ(Game2CellAt(59.9, 60), (Cell{0, 1}));
  EXPECT_EQ(Game2CellAt(480, 0), std::nullopt);
  EXPECT_EQ(Game2CellAt(0, 540), std::nullopt);
  EXPECT_EQ(Game3CellAt(467, 467), (Cell{8, 8}));
  EXPECT_EQ(Game3CellAt(51, 0), (Cell{0, 0}));
  EXPECT_EQ(Game3CellAt(52, 103), (Cell{1, 1}));
  EXPECT_EQ(Game3CellAt(468, 0), std::nullopt);
  EXPECT_EQ(Game3CellAt(-1, 0), std::nullopt);
}

// ---- Game 1 ----

TEST(RulesGame1, LoadMapsRecordBytesToPlaces) {
  Game1Board b;
  // Each digit is a target colour and '0' means no tile, so this record has exactly two tiles,
  // both covered.
  b.Load(Rec("10000000 00000000 00000000 00000000 0000000 4"));
  EXPECT_EQ(b.Target(0, 0), 1);
  EXPECT_EQ(b.State(0, 0), Game1Board::Covered);
  EXPECT_EQ(b.Target(7, 4), 4);
  EXPECT_EQ(b.State(7, 4), Game1Board::Covered);
  EXPECT_EQ(b.State(1, 0), Game1Board::NoTile);
  EXPECT_EQ(b.TileCount(), 2);
  EXPECT_EQ(b.HistoryTop(), -1);
  for (int i = 0; i < Game1Board::HistorySize; ++i) EXPECT_EQ(b.History(i), -1);
  // A short record reads as padded with "0".
  b.Load("2");
  // Load("2") leaves one tile, so the missing 39 places act as '0'.
  EXPECT_EQ(b.TileCount(), 1);
  EXPECT_EQ(b.Target(0, 0), 2);
}

TEST(RulesGame1, UncoverTurnsOnlyUncoveredNeighbours) {
  // Corner, edge and inner tiles on a full board: uncover all neighbours first, then the tile.
  const NeighbourCase cases[] = {{0, 0, 2}, {7, 4, 2}, {3, 0, 3}, {0, 2, 3}, {7, 3, 3}, {3, 4, 3}, {4, 2, 4}};
  for (const auto& c : cases) {
    Game1Board b;
    b.Load(std::string(40, '1'));
    // The condition picks exactly one of dc and dr nonzero, so it visits the four orthogonal
    // neighbours. Calls off the board return false and change nothing.
    for (int dc = -1; dc <= 1; ++dc)
      for (int dr = -1; dr <= 1; ++dr)
        if ((dc == 0) != (dr == 0)) b.Uncover(c.column + dc, c.row + dr);
    std::string before = Game1States(b);
    ASSERT_TRUE(b.Uncover(c.column, c.row));
    std::string after = Game1States(b);
    int turned = 0;
    for (int k = 0; k < 40; ++k)
      if (k != c.row * 8 + c.column && before[k] != after[k]) ++turned;
    EXPECT_EQ(turned, c.turned) << c.column << "," << c.row;
    EXPECT_EQ(b.State(c.column, c.row), 1);
  }
  // Covered and empty neighbours are left alone.
  Game1Board b;
  b.Load(Rec("11000000 10000000 00000000 00000000 00000000"));
  b.Uncover(0, 0);
  // Only the tile itself is uncovered ('1'). Its covered neighbours stay '7' and every empty place
  // '9'.
  EXPECT_EQ(Game1States(b), Rec("17999999 79999999 99999999 99999999 99999999"));
}

TEST(RulesGame1, ColoursWrapFourToOneAndBackOnUndo) {
  Game1Board b;
  // A plus shape of tiles. Uncovering the centre and then three arms raises the centre from 1 to
  // 4, and the fourth arm wraps it to 1.
  b.Load(Rec("01000000 11100000 01000000 00000000 00000000"));
  b.Uncover(1, 1);
  b.Uncover(0, 1);
  b.Uncover(2, 1);
  b.Uncover(1, 0);
  EXPECT_EQ(b.State(1, 1), 4);
  b.Uncover(1, 2);
  EXPECT_EQ(b.State(1, 1), 1);
  // Undo reverses the last uncovering: the arm is covered again and the centre goes back from 1 to
  // 4.
  EXPECT_TRUE(b.Undo());
  EXPECT_EQ(b.State(1, 1), 4);
  EXPECT_EQ(b.State(1, 2), Game1Board::Covered);
}

TEST(RulesGame1, UndoWalksBackToTheLevelStart) {
  Game1Board b;
  const std::string record = Rec("03243220 21321421 34413134 21331421 02414130");
  b.Load(record);
  const std::string start = Game1States(b);
  const int order[] = {9, 10, 1, 17, 2, 18, 25, 3};
  for (int k : order) ASSERT_TRUE(b.Uncover(k % 8, k / 8));
  // Eight moves leave the history top at 7, and the last entry is index 3, that is row 0 and
  // column 3 stored as row × 8 + column.
  EXPECT_EQ(b.HistoryTop(), 7);
  EXPECT_EQ(b.History(7), 3);
  // Eight undos restore the loaded states exactly. The ninth fails, and every history slot reads
  // -1 again.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(b.Undo());
  EXPECT_EQ(Game1States(b), start);
  EXPECT_FALSE(b.Undo());
  EXPECT_EQ(b.HistoryTop(), -1);
  EXPECT_EQ(b.History(0), -1);
}

TEST(RulesGame1, IgnoredUncoveringsChangeNothing) {
  Game1Board b;
  b.Load(Rec("11000000 00000000 00000000 00000000 00000000"));
  b.Uncover(0, 0);
  const std::string s = Game1States(b);
  EXPECT_FALSE(b.Uncover(0, 0));  // already uncovered
  EXPECT_FALSE(b.Uncover(2, 0));  // no tile
  EXPECT_FALSE(b.Uncover(8, 0));
  EXPECT_FALSE(b.Uncover(0, -1));
  EXPECT_EQ(Game1States(b), s);
  // Only the first uncovering was recorded: the four refused calls left the history alone.
  EXPECT_EQ(b.HistoryTop(), 0);
}

TEST(RulesGame1, SolvedOnlyWhenEveryTileShowsItsTarget) {
  Game1Board b;
  // Column 3 holds targets 2,2,1,2,2. In the order rows 0,1,4,3,2, each later tile raises its
  // already uncovered neighbours, ending at 2,2,1,2,2 and solved.
  b.Load(Rec("00020000 00020000 00010000 00020000 00020000"));
  EXPECT_FALSE(b.Solved());
  for (int k : {3, 11, 35, 27}) b.Uncover(k % 8, k / 8);
  EXPECT_FALSE(b.Solved());  // one tile still covered
  b.Uncover(3, 2);
  EXPECT_TRUE(b.Solved());
  // Every tile uncovered, but in an order that leaves wrong colours.
  b.Load(Rec("00020000 00020000 00010000 00020000 00020000"));
  // Starting with row 2 in the order rows 2,0,1,4,3 raises row 2 twice and leaves 2,1,3,1,2, so
  // the board is not solved.
  for (int k : {19, 3, 11, 35, 27}) b.Uncover(k % 8, k / 8);
  EXPECT_FALSE(b.Solved());
  // A covered tile never shows its target, not even a damaged target that reads as 7.
  b.Load(Rec("70000000 00000000 00000000 00000000 00000000"));
  // The target 7 equals the value shown for Covered, yet the board still does not count as solved.
  EXPECT_EQ(b.State(0, 0), Game1Board::Covered);
  EXPECT_FALSE(b.Solved());
}

// ---- Game 2 ----

TEST(RulesGame2, CrossIsCutAtTheEdges) {
  // A toggle on a dark board lights the cell and its orthogonal neighbours that exist: 3 at a
  // corner, 4 on an edge, 5 inside. LastMove records row × 8 + column.
  const NeighbourCase cases[] = {{0, 0, 3}, {7, 0, 3}, {0, 8, 3}, {7, 8, 3}, {3, 0, 4}, {0, 4, 4}, {7, 5, 4}, {2, 8, 4}, {4, 4, 5}};
  for (const auto& c : cases) {
    Game2Board b;
    ASSERT_TRUE(b.ToggleCross(c.column, c.row));
    EXPECT_EQ(b.LitCount(), c.turned) << c.column << "," << c.row;
    EXPECT_TRUE(b.Lit(c.column, c.row));
    EXPECT_EQ(b.LastMove(), c.row * 8 + c.column);
  }
  Game2Board b;
  // Cells off the 8 × 9 board return false and leave both the lights and LastMove untouched.
  EXPECT_FALSE(b.ToggleCross(8, 0));
  EXPECT_FALSE(b.ToggleCross(0, 9));
  EXPECT_EQ(b.LitCount(), 0);
  EXPECT_EQ(b.LastMove(), -1);
}

TEST(RulesGame2, UndoTakesBackOneMoveOnly) {
  Game2Board b;
  // A ring of six lights in rows 3 to 5. Toggling (3,4) and then (4,4) turns every light off.
  const std::string level = Rec("00000000 00000000 00000000 00011000 00100100 00011000 00000000 00000000 00000000");
  b.Load(level);
  EXPECT_FALSE(b.CanUndo());
  b.ToggleCross(3, 4);
  const std::string afterFirst = Game2Lights(b);
  b.ToggleCross(4, 4);
  EXPECT_TRUE(b.Solved());
  // Undo flips the last cross again and sets LastMove to -1, so a second undo has nothing to take
  // back.
  EXPECT_TRUE(b.Undo());
  EXPECT_EQ(Game2Lights(b), afterFirst);
  EXPECT_EQ(b.LastMove(), -1);
  EXPECT_FALSE(b.Undo());
  EXPECT_EQ(Game2Lights(b), afterFirst);
  // The same cell twice restores the board; the undo then inverts a third time.
  b.Load(level);
  // Toggling twice restores the level but LastMove still names the cell. Undoing then flips the
  // cross a third time, lighting 5 more cells: 6 + 5.
  b.ToggleCross(5, 6);
  b.ToggleCross(5, 6);
  EXPECT_EQ(Game2Lights(b), level);
  EXPECT_EQ(b.LastMove(), 6 * 8 + 5);
  b.Undo();
  EXPECT_EQ(b.LitCount(), 6 + 5);
}

TEST(RulesGame2, LoadReadsOnesAsLights) {
  Game2Board b;
  b.Load("1011");
  // A short record is padded with unlit cells up to 72.
  EXPECT_EQ(Game2Lights(b), "1011" + std::string(68, '0'));
  b.ToggleCross(0, 0);
  // Load also clears the last move, so the earlier toggle can no longer be undone.
  b.Load(std::string(72, '0'));
  EXPECT_EQ(b.LastMove(), -1);
  EXPECT_TRUE(b.Solved());
}

// ---- Game 3 ----

class RulesGame3 : public ::testing::Test {
 protected:
  // Column c, row r as a record index.
  static int At(int c, int r) { return r * 9 + c; }
  // Keeps the record as loaded in start, so tests can check that an undo restored it exactly.
  void Load(const std::string& record) { b.Load(record); start = b.Record(); }
  // Builds a 81-character record of empty places with the given codes at the given indices.
  std::string Put(std::initializer_list<std::pair<int, char>> dice) {
    std::string r(81, '0');
    for (auto [k, ch] : dice) r[k] = ch;
    return r;
  }
  Game3Board b;
  std::string start;
};

TEST_F(RulesGame3, SelectTurnsTheDiceAround) {
  // Selecting a die raises each orthogonal neighbour by one pip ('1' to '2') but not the die
  // itself. Cancelling the selection lowers them again.
  const NeighbourCase cases[] = {{0, 0, 2}, {8, 8, 2}, {4, 0, 3}, {0, 5, 3}, {8, 3, 3}, {6, 8, 3}, {4, 4, 4}};
  for (const auto& c : cases) {
    Load(std::string(81, '1'));
    ASSERT_TRUE(b.SelectTile(c.column, c.row));
    EXPECT_EQ(b.DiceCount(), 81);
    const std::string record = b.Record();
    EXPECT_EQ(static_cast<int>(std::count(record.begin(), record.end(), '2')), c.turned);
    EXPECT_EQ(b.Code(c.column, c.row), '1');
    EXPECT_EQ(b.Selection(), At(c.column, c.row));
    ASSERT_TRUE(b.CancelSelection());
    EXPECT_EQ(b.Record(), start);
    EXPECT_EQ(b.Selection(), -1);
  }
  // Empty neighbours stay empty.
  Load(Put({{At(4, 4), '1'}, {At(5, 4), 'a'}}));
  // The neighbour 'a' becomes 'b', and the empty places around stay '0'.
  b.SelectTile(4, 4);
  EXPECT_EQ(b.Record(), Put({{At(4, 4), '1'}, {At(5, 4), 'b'}}));
}

TEST_F(RulesGame3, FourPipsTurnToOneOfTheSameColourAndBack) {
  // The codes form groups of four, '1'–'4', 'A'–'D', 'Q'–'T' and 'a'–'d'. The fourth of a group
  // wraps to the first when raised and back when lowered.
  const std::pair<char, char> wraps[] = {{'4', '1'}, {'D', 'A'}, {'T', 'Q'}, {'d', 'a'}};
  for (auto [four, one] : wraps) {
    Load(Put({{At(3, 3), 'B'}, {At(3, 4), four}}));
    b.Click(3, 3);
    EXPECT_EQ(b.Code(3, 4), one);
    b.Click(3, 3);  // the selected die again: cancel
    EXPECT_EQ(b.Code(3, 4), four);
    EXPECT_EQ(b.Selection(), -1);
  }
}

TEST_F(RulesGame3, SelectionTurnsTheSecondDieIntoAPair) {
  // A blue die with 1 pip beside a blue die with 4 pips: selecting the first makes them equal.
  Load(Put({{At(2, 2), '1'}, {At(3, 2), '4'}, {At(3, 1), 'Q'}, {At(4, 2), 'c'}, {At(1, 2), 'A'}}));
  // ClassifyClick predicts the result without changing the board; Click then applies it.
  EXPECT_EQ(b.ClassifyClick(2, 2), PressResult::Select);
  // The selection raises (3,2) from '4', wrapping to '1', and (1,2) from 'A' to 'B'. Now (3,2)
  // equals the selected '1', so clicking it removes the pair.
  b.Click(2, 2);
  EXPECT_EQ(b.ClassifyClick(3, 2), PressResult::RemovePair);
  EXPECT_EQ(b.Click(3, 2), PressResult::RemovePair);
  // The first die's neighbours keep their pip, the second's gain one, no selection stays.
  EXPECT_EQ(b.Record(), Put({{At(3, 1), 'R'}, {At(4, 2), 'd'}, {At(1, 2), 'B'}}));
  // Both dice are gone. The neighbours of the second die, (3,1) 'Q' and (4,2) 'c', were raised to
  // 'R' and 'd'.
  EXPECT_EQ(b.Selection(), -1);
  EXPECT_EQ(b.PairTop(), 0);
  EXPECT_EQ(b.PairFirst(0), At(2, 2));
  EXPECT_EQ(b.PairSecond(0), At(3, 2));
  // The pair history stores both indices and the shared code, '1'.
  EXPECT_EQ(b.PairValue(0), '1');
  // Undoing the pair puts the board back as before the first die was selected.
  EXPECT_TRUE(b.UndoPair());
  // The undo also takes back the raises made by the selection: (1,2) is 'A' again and (3,2) is
  // '4'.
  EXPECT_EQ(b.Record(), start);
  EXPECT_EQ(b.PairTop(), -1);
  EXPECT_FALSE(b.UndoPair());
}

TEST_F(RulesGame3, EqualDiceSideBySideDoNotPair) {
  Load(Put({{At(0, 0), 'S'}, {At(1, 0), 'S'}}));
  b.Click(0, 0);
  // Selecting the first die raised its neighbour to 'T', so the two no longer match. The selection
  // stays and nothing is removed.
  EXPECT_EQ(b.Click(1, 0), PressResult::Mismatch);  // now "T"
  EXPECT_EQ(b.Selection(), At(0, 0));
  EXPECT_EQ(b.Code(1, 0), 'T');
  EXPECT_FALSE(b.RemovePair(1, 0));
  EXPECT_EQ(b.DiceCount(), 2);
}

TEST_F(RulesGame3, IgnoredPresses) {
  // The dice at (0,0) and (5,5) are equal and not neighbours, so the selection changes neither of
  // them.
  Load(Put({{At(0, 0), 'S'}, {At(5, 5), 'S'}, {At(7, 7), 'b'}}));
  EXPECT_EQ(b.Click(3, 3), PressResult::Ignored);  // empty, no selection
  EXPECT_EQ(b.Click(9, 0), PressResult::Ignored);
  EXPECT_FALSE(b.CanUndoPair());  // no pair removed
  b.Click(0, 0);
  EXPECT_EQ(b.Click(3, 3), PressResult::Ignored);  // empty, with a selection
  EXPECT_FALSE(b.UndoPair());  // still no pair, the selection stays
  EXPECT_EQ(b.Selection(), 0);
  // A die of another code is a mismatch and keeps the selection at index 0.
  EXPECT_EQ(b.Click(7, 7), PressResult::Mismatch);
  EXPECT_EQ(b.Selection(), 0);
  EXPECT_EQ(b.Click(5, 5), PressResult::RemovePair);
  EXPECT_EQ(b.Record(), Put({{At(7, 7), 'b'}}));
}

TEST_F(RulesGame3, UndoPairCancelsASelectionFirst) {
  Load(Put({{At(1, 1), '2'}, {At(6, 6), '2'}, {At(2, 1), 'A'}, {At(6, 5), 'a'}, {At(0, 8), 'A'}}));
  b.Click(1, 1);
  b.Click(6, 6);
  // The first die of the pair, (1,1), had raised (2,1) from 'A' to 'B'. A click on that die now
  // starts a new selection.
  b.Click(2, 1);  // a new selection
  // One UndoPair cancels the new selection and undoes the pair, bringing back the exact loaded
  // record.
  EXPECT_TRUE(b.UndoPair());
  EXPECT_EQ(b.Record(), start);
  EXPECT_EQ(b.Selection(), -1);
}

TEST_F(RulesGame3, UndoWalksBackToTheLevelStart) {
  Load("0000000000000000000002Sdd00000C1C100000BT2B00000000000000000000000000000000000000");
  const std::pair<int, int> pairs[] = {{At(4, 3), At(6, 3)}, {At(3, 2), At(5, 4)}};
  for (auto [first, second] : pairs) {
    ASSERT_EQ(b.Click(first % 9, first / 9), PressResult::Select);
    ASSERT_EQ(b.Click(second % 9, second / 9), PressResult::RemovePair);
  }
  // Two pairs take four dice off the board. Two undos then restore the record, and a third has
  // nothing left.
  EXPECT_EQ(b.DiceCount(), 8);
  EXPECT_EQ(b.PairTop(), 1);
  EXPECT_TRUE(b.UndoPair());
  EXPECT_TRUE(b.UndoPair());
  EXPECT_EQ(b.Record(), start);
  EXPECT_FALSE(b.UndoPair());
}

TEST_F(RulesGame3, LoadEmptiesTheHistory) {
  // The dice at indices 0 and 80 are equal and far apart, so they make one pair and leave the
  // board empty, which counts as solved.
  Load(Put({{0, '1'}, {80, '1'}}));
  b.Click(0, 0);
  b.Click(8, 8);
  EXPECT_TRUE(b.Solved());
  // Only the first 81 bytes are read. The load drops the pair history and the selection.
  b.Load(Put({{40, 'c'}}) + "extra bytes are ignored");
  EXPECT_EQ(b.PairTop(), -1);
  EXPECT_EQ(b.PairFirst(0), -1);
  EXPECT_EQ(b.Selection(), -1);
  EXPECT_EQ(b.Code(4, 4), 'c');
  EXPECT_EQ(b.Record(), Put({{40, 'c'}}));
  // A one-byte record leaves the other 80 places empty. Lookups out of range answer -1 for pairs
  // and 0 for codes.
  b.Load("1");  // short: the rest is empty
  EXPECT_EQ(b.DiceCount(), 1);
  EXPECT_EQ(b.PairFirst(101), -1);
  EXPECT_EQ(b.Code(-1, 0), 0);
}

}  // namespace

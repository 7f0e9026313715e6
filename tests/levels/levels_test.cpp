/*
 * Checks the committed level files of three games and the level generator behind them. Each file
 * is a plain run of fixed-length records, one per level, and Record slices a level out by its
 * offset. The file tests look at sizes and character sets, a few pinned records, repeats and
 * repeated shapes, replay of the stored solutions, solving from scratch, and the difficulty trend,
 * and they require the default seed to regenerate every file byte for byte. The later tests
 * exercise the solvers, the solution parser, replay and the rank correlation on small hand-made
 * inputs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/rules/rules.h"
#include "tools/levelgen/generator.h"

using namespace quillo::levelgen;

namespace {

// Reads a file under the source tree's level directory in binary mode. If the file cannot be
// opened the result is an empty string, which then fails the size and content checks.
std::string ReadLevelFile(const std::string& name) {
  std::ifstream in(std::string(QUILLO_SOURCE_DIR) + "/game/levels/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Removes spaces, so the pinned records below can be written as space-separated rows, for example
// five groups of 8 giving the 40 characters of a game 1 record.
std::string Rows(std::string rows) {
  std::erase(rows, ' ');
  return rows;
}

// The record length and level count for one game's file; the pinned rows give 5×8, 9×8 and 9×9
// boards.
struct Set {
  int game;
  const char* file;
  std::size_t length;
  int levels;
};
// These lengths and counts give the file sizes the tests require: 4000, 7200 and 9720 bytes.
const Set Sets[] = {{1, "game1.dat", 40, 100}, {2, "game2.dat", 72, 100}, {3, "game3.dat", 81, 120}};

// The offset is the level times the record length, so game 1 level 99 starts at byte 3960.
std::string Record(const std::string& data, const Set& set, int level) { return data.substr(level * set.length, set.length); }

TEST(LevelFiles, SizesAndAlphabets) {
  for (const auto& set : Sets) {
    std::string data = ReadLevelFile(set.file);
    ASSERT_EQ(data.size(), set.length * set.levels) << set.file;
    for (int level = 0; level < set.levels; ++level) {
      std::string r = Record(data, set, level);
      int dice = 0;
      for (char ch : r) {
        // Allowed characters: '0' to '4' for game 1, '0' or '1' for game 2, and '0' or a die
        // character for game 3.
        bool valid = set.game == 1   ? ch >= '0' && ch <= '4'
                     : set.game == 2 ? ch == '0' || ch == '1'
                                     : ch == '0' || quillo::rules::Game3Board::IsDieCharacter(ch);
        EXPECT_TRUE(valid) << set.file << " level " << level << " holds '" << ch << "'";
        // Every character other than '0' counts, and game 3 must hold between 8 and 66 dice.
        dice += ch != '0';
      }
      if (set.game == 3) {
        EXPECT_GE(dice, 8) << "level " << level;
        EXPECT_LE(dice, 66) << "level " << level;
      }
    }
  }
}

TEST(LevelFiles, FixedRecordsSitAtTheirLevels) {
  struct Fixed {
    int set, level;
    const char* rows;
  };
  // The first field indexes Sets from 0, so it is one less than the game number.
  const Fixed fixed[] = {
      {0, 0, "00020000 00020000 00010000 00020000 00020000"},
      {0, 99, "03243220 21321421 34413134 21331421 02414130"},
      {1, 0, "00000000 00000000 00000000 00011000 00100100 00011000 00000000 00000000 00000000"},
      {1, 99, "11000101 10011101 00101100 00101110 00110100 01101101 00100100 10000011 11000010"},
      {2, 0, "000000000 000000000 0002Sdd00 000C1C100 000BT2B00 000000000 000000000 000000000 000000000"},
      {2, 119, "QQTQQQTTR RSRSTTQQT STRSQSTSQ TRSTRSTTQ TTSQRSSTR RTSSSTTTT TQTRTQRTR R00000000 000000000"},
  };
  for (const auto& f : fixed) {
    std::string data = ReadLevelFile(Sets[f.set].file);
    EXPECT_EQ(Record(data, Sets[f.set], f.level), Rows(f.rows)) << Sets[f.set].file << " level " << f.level;
  }
}

TEST(LevelFiles, NoLevelRepeatsAndNoShapeTwiceInARow) {
  for (const auto& set : Sets) {
    std::string data = ReadLevelFile(set.file);
    std::set<std::string> seen;
    std::string previousShape;
    for (int level = 0; level < set.levels; ++level) {
      std::string r = Record(data, set, level);
      EXPECT_TRUE(seen.insert(r).second) << set.file << " level " << level << " repeats an earlier level";
      std::string shape = r;
      // Every non-zero character becomes '#', so two levels that differ only in their values share
      // a shape. The first level is compared against an empty shape and always passes.
      for (char& ch : shape) ch = ch == '0' ? '0' : '#';
      EXPECT_NE(shape, previousShape) << set.file << " level " << level << " has the shape of the level before";
      previousShape = shape;
    }
  }
}

TEST(LevelFiles, EverySolutionReplaysToASolvedBoard) {
  std::string error;
  // On failure the parser returns nothing and describes the problem in error.
  auto solutions = ParseSolutions(ReadLevelFile("solutions.txt"), &error);
  ASSERT_TRUE(solutions) << error;
  ASSERT_EQ(solutions->game1.size(), 100u);
  ASSERT_EQ(solutions->game2.size(), 100u);
  ASSERT_EQ(solutions->game3.size(), 120u);
  std::string d1 = ReadLevelFile("game1.dat"), d2 = ReadLevelFile("game2.dat"), d3 = ReadLevelFile("game3.dat");
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(ReplayGame1(Record(d1, Sets[0], i), solutions->game1[i])) << "game 1 level " << i;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(ReplayGame2(Record(d2, Sets[1], i), solutions->game2[i])) << "game 2 level " << i;
  for (int i = 0; i < 120; ++i) EXPECT_TRUE(ReplayGame3(Record(d3, Sets[2], i), solutions->game3[i])) << "game 3 level " << i;
}

TEST(LevelFiles, SolversProveTheLevelsFromScratch) {
  std::string d1 = ReadLevelFile("game1.dat"), d2 = ReadLevelFile("game2.dat"), d3 = ReadLevelFile("game3.dat");
  for (int i = 0; i < 100; ++i) {
    auto order = SolveGame1(Record(d1, Sets[0], i));
    ASSERT_TRUE(order) << "game 1 level " << i;
    EXPECT_TRUE(ReplayGame1(Record(d1, Sets[0], i), *order)) << "game 1 level " << i;
  }
  for (int i = 0; i < 100; ++i) {
    auto moves = SolveGame2(Record(d2, Sets[1], i));
    ASSERT_TRUE(moves) << "game 2 level " << i;
    EXPECT_TRUE(ReplayGame2(Record(d2, Sets[1], i), *moves)) << "game 2 level " << i;
  }
  for (int i = 0; i < 120; ++i) {
    std::string r = Record(d3, Sets[2], i);
    auto pairs = SolveGame3(r, 10'000'000);
    ASSERT_TRUE(pairs) << "game 3 level " << i;
    EXPECT_TRUE(ReplayGame3(r, *pairs)) << "game 3 level " << i;
  }
}

TEST(LevelFiles, DifficultyRisesWithTheLevel) {
  LevelSets sets;
  std::string d1 = ReadLevelFile("game1.dat"), d2 = ReadLevelFile("game2.dat"), d3 = ReadLevelFile("game3.dat");
  for (int i = 0; i < 100; ++i) sets.levels.push_back(MeasureGame1(i, Record(d1, Sets[0], i)));
  for (int i = 0; i < 100; ++i) sets.levels.push_back(MeasureGame2(i, Record(d2, Sets[1], i)));
  for (int i = 0; i < 120; ++i) sets.levels.push_back(MeasureGame3(i, Record(d3, Sets[2], i)));
  // Levels are appended game by game, at indices 0-99, 100-199 and 200-319. So indices 1, 101 and
  // 201 are the second level of each game.
  for (int game = 1; game <= 3; ++game) EXPECT_GE(DifficultyTrend(sets, game), 0.9) << "game " << game;
  // Gentle starts: the first levels are small.
  EXPECT_LE(sets.levels[1].size, 8);
  EXPECT_LE(sets.levels[101].fewest, 3);
  EXPECT_LE(sets.levels[201].size, 10);
}

TEST(LevelGenerator, ReproducesTheCommittedFilesByteForByte) {
  // EXPECT_TRUE reports a mismatch without printing the whole file contents.
  LevelSets sets = Generate(DefaultSeed);
  EXPECT_TRUE(sets.game1 == ReadLevelFile("game1.dat"));
  EXPECT_TRUE(sets.game2 == ReadLevelFile("game2.dat"));
  EXPECT_TRUE(sets.game3 == ReadLevelFile("game3.dat"));
  EXPECT_TRUE(FormatSolutions(sets.solutions) == ReadLevelFile("solutions.txt"));
}

TEST(Solvers, FindNoSolutionWhereThereIsNone) {
  // Game 1: two neighbours that each need the other uncovered after them.
  EXPECT_FALSE(SolveGame1(Rows("22000000 00000000 00000000 00000000 00000000")));
  // The character '5' is outside game 1's set and the record is only 8 characters long; neither
  // may yield a solution.
  EXPECT_FALSE(SolveGame1(Rows("50000000")));
  // Game 2: the move kernel has dimension 1, so some single lights cannot be cleared.
  EXPECT_EQ(Game2KernelDimension(), 1);
  int unsolvable = 0;
  // Lights each of the 72 cells alone. Each solvable board must replay correctly, and both
  // solvable and unsolvable boards must occur.
  for (int k = 0; k < 72; ++k) {
    std::string r(72, '0');
    r[k] = '1';
    auto moves = SolveGame2(r);
    if (!moves) ++unsolvable;
    else EXPECT_TRUE(ReplayGame2(r, *moves)) << k;
  }
  EXPECT_GT(unsolvable, 0);
  EXPECT_LT(unsolvable, 72);
  // Game 3: colours never change, so dice of two colours cannot pair; nor can an odd count.
  std::string r(81, '0');
  r[0] = '1';
  r[80] = 'A';
  EXPECT_FALSE(SolveGame3(r));
  r[80] = '2';
  EXPECT_FALSE(SolveGame3(r));
  r[40] = '1';
  EXPECT_FALSE(SolveGame3(r));
}

TEST(Solvers, Game2FindsTheFewestMoves) {
  // Level 0 needs two presses; pressing 5 cells far apart needs 5.
  auto moves = SolveGame2(Rows("00000000 00000000 00000000 00011000 00100100 00011000 00000000 00000000 00000000"));
  ASSERT_TRUE(moves);
  EXPECT_EQ(moves->size(), 2u);
  quillo::rules::Game2Board b;
  // Builds the board by pressing five cells on the 8-wide grid, using column k % 8 and row k / 8.
  // The solver must return exactly those presses, in ascending order.
  for (int k : {0, 7, 36, 64, 71}) b.ToggleCross(k % 8, k / 8);
  std::string r;
  for (int k = 0; k < 72; ++k) r += b.Lit(k % 8, k / 8) ? '1' : '0';
  moves = SolveGame2(r);
  ASSERT_TRUE(moves);
  EXPECT_EQ(*moves, (std::vector<int>{0, 7, 36, 64, 71}));
}

TEST(Solutions, ParseRejectsDamagedLines) {
  // Each damaged line must make parsing fail and leave a non-empty error message.
  const char* bad[] = {"1 0 3 x\n", "1 1 3\n", "4 0 1\n", "3 0 1\n", "3 0 1-\n", "3 0 1-2-3\n", "2 0 99999999999\n", "1\n"};
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(ParseSolutions(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // Comment lines and blank lines are skipped. A game 2 line with no moves gives an empty list,
  // and game 3 pairs are written as a-b.
  auto s = ParseSolutions("# comment\n\n1 0 3 11\n2 0\n3 0 21-22 30-31\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->game1.at(0), (std::vector<int>{3, 11}));
  EXPECT_TRUE(s->game2.at(0).empty());
  EXPECT_EQ(s->game3.at(0), (std::vector<Pair>{{21, 22}, {30, 31}}));
  // Formatting and then parsing must give back the same game 3 pairs.
  EXPECT_EQ(ParseSolutions(FormatSolutions(*s))->game3, s->game3);
}

TEST(Solutions, ReplayRejectsIllegalMoves) {
  std::string g1 = Rows("00020000 00020000 00010000 00020000 00020000");
  // The five tiles are column 3 of rows 0, 1, 4, 3 and 2, so the row holding the '1' is uncovered
  // last.
  EXPECT_TRUE(ReplayGame1(g1, {3, 11, 35, 27, 19}));
  EXPECT_FALSE(ReplayGame1(g1, {3, 11, 35, 27}));         // not finished
  EXPECT_FALSE(ReplayGame1(g1, {3, 3, 11, 35, 27, 19}));  // a tile twice
  EXPECT_FALSE(ReplayGame1(g1, {-1, 3, 11, 35, 27, 19}));
  // Cell 72 lies past the last cell of a 72-cell board.
  EXPECT_FALSE(ReplayGame2(std::string(72, '0'), {72}));
  std::string g3(81, '0');
  g3[0] = g3[1] = '1';
  EXPECT_FALSE(ReplayGame3(g3, {{0, 1}}));  // the selection turns the second die
  // Cell 81 lies past the last cell of the 81-cell board.
  EXPECT_FALSE(ReplayGame3(g3, {{0, 81}}));
  g3[1] = '4';
  EXPECT_TRUE(ReplayGame3(g3, {{0, 1}}));
}

// Ties get averaged ranks. In the tied case {1,1,2,2} ranks as 1.5, 1.5, 3.5 and 3.5 against 1 to
// 4, giving 4 divided by the square root of 20, about 0.894. A single value or a constant series
// gives 0.
TEST(RankCorrelation, OrdersTiesAndReversals) {
  EXPECT_DOUBLE_EQ(RankCorrelation({1, 2, 3, 4}, {10, 20, 30, 40}), 1.0);
  EXPECT_DOUBLE_EQ(RankCorrelation({1, 2, 3, 4}, {4, 3, 2, 1}), -1.0);
  EXPECT_NEAR(RankCorrelation({1, 2, 3, 4}, {1, 1, 2, 2}), 0.894, 0.001);
  EXPECT_EQ(RankCorrelation({1}, {1}), 0.0);
  EXPECT_EQ(RankCorrelation({1, 2}, {5, 5}), 0.0);
}

}  // namespace

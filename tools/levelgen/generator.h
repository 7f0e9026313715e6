// The level generator: builds the three level sets, their solutions and difficulty measures
// from one seed, the same bytes on every run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/levelgen/solvers.h"

namespace quillo::levelgen {

constexpr std::uint64_t DefaultSeed = 0x5155494C4C4F;  // reproduces game/levels/

constexpr int Game1Levels = 100, Game2Levels = 100, Game3Levels = 120;

// The first and last levels of each set are fixed records.
extern const char* const Game1FirstLevel;
extern const char* const Game1LastLevel;
extern const char* const Game2FirstLevel;
extern const char* const Game2LastLevel;
extern const char* const Game3FirstLevel;
extern const char* const Game3LastLevel;

struct LevelInfo {
  int game = 0;
  int level = 0;
  std::string record;
  std::vector<int> moves;   // game 1: uncovering order; game 2: cells to press
  std::vector<Pair> pairs;  // game 3
  // Measures: size = tiles, lit cells or dice; fewest = fewest moves (game 2); colours (game 3);
  // stuck = share (0-1000) of random playouts that get stuck (games 1 and 3).
  int size = 0, fewest = 0, colours = 0, stuck = 0;
  int difficulty = 0;
  std::string shape;  // how the level's shape was made
};

struct Solutions {
  std::vector<std::vector<int>> game1, game2;
  std::vector<std::vector<Pair>> game3;
};

struct LevelSets {
  std::string game1, game2, game3;  // the three files' bytes
  std::vector<LevelInfo> levels;    // game 1, then 2, then 3
  Solutions solutions;
};

LevelSets Generate(std::uint64_t seed = DefaultSeed);

// The measures of one record, as the generator computes them.
LevelInfo MeasureGame1(int level, std::string_view record);
LevelInfo MeasureGame2(int level, std::string_view record);
LevelInfo MeasureGame3(int level, std::string_view record);

// solutions.txt: one line per level, "<game> <level> <moves...>"; a game-3 move is "first-second".
std::string FormatSolutions(const Solutions& s);
std::optional<Solutions> ParseSolutions(std::string_view text, std::string* error = nullptr);

// Spearman's rank correlation (ties get their mean rank); 0 for fewer than two values.
double RankCorrelation(const std::vector<double>& x, const std::vector<double>& y);
// Per game, the correlation between level number and difficulty over the levels strictly
// between the first and the last.
double DifficultyTrend(const LevelSets& sets, int game);
std::string FormatTable(const LevelSets& sets);

}  // namespace quillo::levelgen

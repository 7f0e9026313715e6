// Solvers and difficulty measures of the three games, played through the rules module.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillo::levelgen {

// A small deterministic generator (splitmix64), the same on every platform and compiler.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  int Below(int n);  // uniform in [0, n), n > 0
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T>
  void Shuffle(std::vector<T>& v) {
    for (int i = static_cast<int>(v.size()) - 1; i > 0; --i) std::swap(v[i], v[Below(i + 1)]);
  }

 private:
  std::uint64_t state_;
};

// Game 1: an uncovering order (cell indices) that reaches the target, or nullopt when none
// exists or the search gives up after nodeLimit positions.
std::optional<std::vector<int>> SolveGame1(std::string_view record, long nodeLimit = 2'000'000);
// Share (0-1000) of seeded random playouts that get stuck; each playout uncovers, at random,
// only tiles whose colour can still come out right, and is stuck when no such tile is left.
int Game1StuckShare(std::string_view record, int playouts, std::uint64_t seed);

// Game 2: a fewest-moves solution (cell indices; the order does not matter), or nullopt when
// no sequence of moves clears the board.
std::optional<std::vector<int>> SolveGame2(std::string_view record);
// The number of boards' solutions: 2 to the dimension of the move kernel.
int Game2KernelDimension();

// Game 3: the pairs (first selected cell, second clicked cell) that empty the board, or nullopt.
using Pair = std::pair<int, int>;
std::optional<std::vector<Pair>> SolveGame3(std::string_view record, long nodeLimit = 2'000'000);
// Share (0-1000) of seeded random playouts (random removable pairs) that get stuck.
int Game3StuckShare(std::string_view record, int playouts, std::uint64_t seed);

// Replays moves from a level's start through the rules; true when the board ends solved.
bool ReplayGame1(std::string_view record, const std::vector<int>& order);
bool ReplayGame2(std::string_view record, const std::vector<int>& moves);
bool ReplayGame3(std::string_view record, const std::vector<Pair>& pairs);

}  // namespace quillo::levelgen

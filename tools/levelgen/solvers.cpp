#include "tools/levelgen/solvers.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <unordered_set>

#include "game/rules/rules.h"

namespace quillo::levelgen {

using rules::Game1Board;
using rules::Game2Board;
using rules::Game3Board;
using rules::PressResult;

std::uint64_t Rng::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int Rng::Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

namespace {

// Calls f(column, row) for each neighbour on a columns x rows board.
template <typename F>
void ForNeighbours(int column, int row, int columns, int rows, F f) {
  if (column > 0) f(column - 1, row);
  if (column + 1 < columns) f(column + 1, row);
  if (row > 0) f(column, row - 1);
  if (row + 1 < rows) f(column, row + 1);
}

// ---- Game 1 ----
// A tile's colour is final once it is uncovered: it will be turned once for each neighbour still
// covered at that moment. So a tile can only be uncovered well while its covered neighbours
// number target - 1 (modulo 4), and that number only goes down.

constexpr int W1 = Game1Board::Columns, H1 = Game1Board::Rows;

int CoveredNeighbours(const Game1Board& b, int column, int row) {
  int n = 0;
  ForNeighbours(column, row, W1, H1, [&](int c, int r) { n += b.State(c, r) == Game1Board::Covered; });
  return n;
}

bool ComesRight(const Game1Board& b, int column, int row) {
  return b.Target(column, row) == CoveredNeighbours(b, column, row) % 4 + 1;
}

std::vector<int> GoodUncoverings(const Game1Board& b) {
  std::vector<int> moves;
  for (int k = 0; k < W1 * H1; ++k)
    if (b.CanUncover(k % W1, k / W1) && ComesRight(b, k % W1, k / W1)) moves.push_back(k);
  return moves;
}

// A covered tile that can no longer come out right.
bool Hopeless(const Game1Board& b) {
  for (int k = 0; k < W1 * H1; ++k) {
    if (!b.CanUncover(k % W1, k / W1)) continue;
    int t = b.Target(k % W1, k / W1);
    if (t < 1 || t > 4 || (t >= 2 && CoveredNeighbours(b, k % W1, k / W1) < t - 1)) return true;
  }
  return false;
}

// True when uncovering tile k now loses no solution: it changes no covered tile's count, or it
// must come before each of its covered neighbours anyway.
bool CannotWait(const Game1Board& b, int k) {
  int n = CoveredNeighbours(b, k % W1, k / W1);
  return n == 0 || n == b.Target(k % W1, k / W1) - 1;
}

std::uint64_t Game1Key(const Game1Board& b) {
  std::uint64_t key = 0;
  for (int k = 0; k < W1 * H1; ++k)
    if (b.State(k % W1, k / W1) < Game1Board::Covered) key |= 1ull << k;
  return key;
}

struct Game1Search {
  Game1Board board;
  std::unordered_set<std::uint64_t> failed;
  long nodes = 0, limit = 0;

  bool Run() {
    if (board.Solved()) return true;
    if (++nodes > limit) return false;
    std::uint64_t key = Game1Key(board);
    if (failed.count(key) || Hopeless(board)) return false;
    std::vector<int> moves = GoodUncoverings(board);
    // A tile that cannot wait (no covered neighbour, or exactly as many as it needs) can be
    // uncovered first in some solution when there is one: try it alone.
    for (int k : moves)
      if (CannotWait(board, k)) {
        moves = {k};
        break;
      }
    for (int k : moves) {
      board.Uncover(k % W1, k / W1);
      if (Run()) return true;
      board.Undo();
      if (nodes > limit) return false;
    }
    failed.insert(key);
    return false;
  }
};

// ---- Game 2 ----
constexpr int N2 = Game2Board::Columns * Game2Board::Rows;
using Bits2 = std::bitset<N2 + 1>;  // bit N2: the right-hand side

struct Reduced2 {
  std::vector<Bits2> rows;
  std::vector<int> pivots;  // pivot column of each of the first rows
};

// Gauss-Jordan elimination of "which moves invert which cell" with the board as right-hand side.
Reduced2 Reduce(const Game2Board& board) {
  Reduced2 m;
  for (int cell = 0; cell < N2; ++cell) {
    Bits2 row;
    for (int move = 0; move < N2; ++move) {
      Game2Board probe;
      probe.ToggleCross(move % Game2Board::Columns, move / Game2Board::Columns);
      if (probe.Lit(cell % Game2Board::Columns, cell / Game2Board::Columns)) row.set(move);
    }
    row[N2] = board.Lit(cell % Game2Board::Columns, cell / Game2Board::Columns);
    m.rows.push_back(row);
  }
  int rank = 0;
  for (int col = 0; col < N2 && rank < N2; ++col) {
    int p = rank;
    while (p < N2 && !m.rows[p][col]) ++p;
    if (p == N2) continue;
    std::swap(m.rows[p], m.rows[rank]);
    for (int r = 0; r < N2; ++r)
      if (r != rank && m.rows[r][col]) m.rows[r] ^= m.rows[rank];
    m.pivots.push_back(col);
    ++rank;
  }
  return m;
}

std::vector<Bits2> Kernel(const Reduced2& m) {
  std::vector<bool> isPivot(N2, false);
  for (int c : m.pivots) isPivot[c] = true;
  std::vector<Bits2> kernel;
  for (int f = 0; f < N2; ++f) {
    if (isPivot[f]) continue;
    Bits2 v;
    v.set(f);
    for (std::size_t i = 0; i < m.pivots.size(); ++i)
      if (m.rows[i][f]) v.set(m.pivots[i]);
    kernel.push_back(v);
  }
  return kernel;
}

// ---- Game 3 ----
constexpr int W3 = Game3Board::Columns, H3 = Game3Board::Rows, N3 = W3 * H3;

bool Adjacent(int a, int b) {
  int dc = a % W3 - b % W3, dr = a / W3 - b / W3;
  return (dc == 0 && (dr == 1 || dr == -1)) || (dr == 0 && (dc == 1 || dc == -1));
}

// The removable pairs, found as a player finds them: select a die, look for an equal one,
// cancel. Two far-apart dice make the same pair in either order; it is listed once.
std::vector<Pair> RemovablePairs(Game3Board& b) {
  std::vector<int> dice;
  dice.reserve(N3);
  // Dice listed by code: first[code], then next[cell] until -1.
  std::array<int, 256> first;
  std::array<int, N3> next;
  first.fill(-1);
  for (int k = N3 - 1; k >= 0; --k) {
    int code = b.Code(k % W3, k / W3);
    if (!Game3Board::IsDie(code)) continue;
    next[k] = first[code & 255];
    first[code & 255] = k;
  }
  for (int k = 0; k < N3; ++k)
    if (Game3Board::IsDie(b.Code(k % W3, k / W3))) dice.push_back(k);
  std::vector<Pair> pairs;
  for (int a : dice) {
    b.SelectTile(a % W3, a / W3);
    int code = b.Code(a % W3, a / W3);
    // Only the dice that showed this code, and the dice just turned beside a, can equal it now.
    auto consider = [&](int s) {
      if (s != a && b.Code(s % W3, s / W3) == code && (s > a || Adjacent(a, s))) pairs.emplace_back(a, s);
    };
    for (int s = first[code & 255]; s >= 0; s = next[s])
      if (!Adjacent(a, s)) consider(s);
    ForNeighbours(a % W3, a / W3, W3, H3, [&](int c, int r) { consider(r * W3 + c); });
    b.CancelSelection();
  }
  return pairs;
}

bool RemovePair(Game3Board& b, Pair p) {
  return b.Click(p.first % W3, p.first / W3) == PressResult::Select &&
         b.Click(p.second % W3, p.second / W3) == PressResult::RemovePair;
}

// A die with no die beside it never changes again; it needs an equal die of its colour, or one
// that can still change. False when some colour cannot pair off its frozen dice.
bool CanStillPair(const Game3Board& b) {
  std::array<int, 4> loose{}, total{};
  std::array<std::array<int, 4>, 4> frozen{};
  for (int k = 0; k < N3; ++k) {
    int code = b.Code(k % W3, k / W3);
    if (!Game3Board::IsDie(code)) continue;
    int colour = Game3Board::Colour(code), pip = Game3Board::PipIndex(code);
    if (colour < 0 || colour > 3 || pip < 0 || pip > 3) return false;
    ++total[colour];
    bool alone = true;
    ForNeighbours(k % W3, k / W3, W3, H3, [&](int c, int r) { alone = alone && !Game3Board::IsDie(b.Code(c, r)); });
    if (alone) ++frozen[colour][pip]; else ++loose[colour];
  }
  for (int colour = 0; colour < 4; ++colour) {
    if (total[colour] % 2) return false;
    int unmatched = 0;
    for (int n : frozen[colour]) unmatched += n % 2;
    if (unmatched > loose[colour]) return false;
  }
  return true;
}

std::uint64_t Game3Key(const Game3Board& b) {
  std::uint64_t h = 1469598103934665603ull;
  for (int k = 0; k < N3; ++k) h = (h ^ static_cast<std::uint64_t>(b.Code(k % W3, k / W3))) * 1099511628211ull;
  return h;
}

struct Game3Search {
  Game3Board board;
  std::unordered_set<std::uint64_t> failed;  // positions searched to the end without success
  long nodes = 0, limit = 0;
  std::optional<Rng> shuffle;  // breaks ties between equally quiet pairs at random

  bool Run() {
    if (board.Solved()) return true;
    if (++nodes > limit) return false;
    std::uint64_t key = Game3Key(board);
    if (failed.count(key) || !CanStillPair(board)) return false;
    // Quiet pairs first: the fewer dice a removal turns, the less it spoils.
    std::vector<Pair> pairs = RemovablePairs(board);
    if (shuffle) shuffle->Shuffle(pairs);
    std::vector<std::pair<int, Pair>> order;
    for (Pair p : pairs) {
      int turned = 0;
      for (int k : {p.first, p.second})
        ForNeighbours(k % W3, k / W3, W3, H3, [&](int c, int r) { turned += Game3Board::IsDie(board.Code(c, r)); });
      order.emplace_back(turned, p);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [turned, p] : order) {
      RemovePair(board, p);
      if (Run()) return true;
      board.UndoPair();
      if (nodes > limit) return false;
    }
    failed.insert(key);
    return false;
  }
};

// Share (per mille) of seeded random playouts that get stuck: each plays one of the moves that
// `moves` offers, at random, until there is none, and is stuck unless the board is solved.
template <typename Board, typename Moves, typename Play>
int StuckShare(std::string_view record, int playouts, std::uint64_t seed, Moves moves, Play play) {
  Rng rng(seed);
  int stuck = 0;
  Board b;
  for (int i = 0; i < playouts; ++i) {
    b.Load(record);
    for (auto m = moves(b); !m.empty(); m = moves(b)) play(b, m[rng.Below(static_cast<int>(m.size()))]);
    stuck += !b.Solved();
  }
  return playouts > 0 ? stuck * 1000 / playouts : 0;
}

}  // namespace

std::optional<std::vector<int>> SolveGame1(std::string_view record, long nodeLimit) {
  Game1Search s;
  s.board.Load(record);
  s.limit = nodeLimit;
  if (!s.Run()) return std::nullopt;
  std::vector<int> order;
  for (int i = 0; i <= s.board.HistoryTop(); ++i) order.push_back(s.board.History(i));
  return order;
}

int Game1StuckShare(std::string_view record, int playouts, std::uint64_t seed) {
  return StuckShare<Game1Board>(record, playouts, seed, GoodUncoverings,
                                [](Game1Board& b, int k) { b.Uncover(k % W1, k / W1); });
}

std::optional<std::vector<int>> SolveGame2(std::string_view record) {
  Game2Board board;
  board.Load(record);
  Reduced2 m = Reduce(board);
  for (std::size_t r = m.pivots.size(); r < m.rows.size(); ++r)
    if (m.rows[r][N2]) return std::nullopt;
  Bits2 particular;
  for (std::size_t i = 0; i < m.pivots.size(); ++i)
    if (m.rows[i][N2]) particular.set(m.pivots[i]);
  std::vector<Bits2> kernel = Kernel(m);
  Bits2 best = particular;
  for (std::uint32_t mask = 1; mask < (1u << kernel.size()); ++mask) {
    Bits2 v = particular;
    for (std::size_t j = 0; j < kernel.size(); ++j)
      if (mask >> j & 1) v ^= kernel[j];
    if (v.count() < best.count()) best = v;
  }
  std::vector<int> moves;
  for (int k = 0; k < N2; ++k)
    if (best[k]) moves.push_back(k);
  return moves;
}

int Game2KernelDimension() { return static_cast<int>(Kernel(Reduce(Game2Board{})).size()); }

std::optional<std::vector<Pair>> SolveGame3(std::string_view record, long nodeLimit) {
  // Short searches, each twice as long as the one before and in another order, get past the
  // rare board where the first order goes astray; what one search proves stays proven.
  Game3Search s;
  s.board.Load(record);
  bool solved = false;
  for (long budget = nodeLimit, slice = 50'000, round = 0; budget > 0 && !solved; slice *= 2, ++round) {
    s.nodes = 0;
    s.limit = std::min(slice, budget);
    if (round > 0) s.shuffle.emplace(static_cast<std::uint64_t>(round));
    solved = s.Run();
    if (!solved && s.nodes <= s.limit) return std::nullopt;  // searched to the end
    budget -= s.nodes;
  }
  if (!solved) return std::nullopt;
  std::vector<Pair> pairs;
  for (int i = 0; i <= s.board.PairTop(); ++i) pairs.emplace_back(s.board.PairFirst(i), s.board.PairSecond(i));
  return pairs;
}

int Game3StuckShare(std::string_view record, int playouts, std::uint64_t seed) {
  return StuckShare<Game3Board>(record, playouts, seed, RemovablePairs, RemovePair);
}

bool ReplayGame1(std::string_view record, const std::vector<int>& order) {
  Game1Board b;
  b.Load(record);
  for (int k : order)
    if (k < 0 || !b.Uncover(k % W1, k / W1)) return false;
  return b.Solved();
}

bool ReplayGame2(std::string_view record, const std::vector<int>& moves) {
  Game2Board b;
  b.Load(record);
  for (int k : moves)
    if (k < 0 || !b.ToggleCross(k % Game2Board::Columns, k / Game2Board::Columns)) return false;
  return b.Solved();
}

bool ReplayGame3(std::string_view record, const std::vector<Pair>& pairs) {
  Game3Board b;
  b.Load(record);
  for (Pair p : pairs)
    if (p.first < 0 || p.second < 0 || p.first >= N3 || p.second >= N3 || !RemovePair(b, p)) return false;
  return b.Solved();
}

}  // namespace quillo::levelgen

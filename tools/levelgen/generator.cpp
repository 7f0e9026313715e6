/*
 * Generates the three games' level sets from one seed: each game gets its own random stream and a
 * plan that gives, for each level position, a candidate maker and a difficulty aim. For each level
 * between the two fixed records, Pick draws a shape kind unlike the previous level's. It makes
 * candidates until enough pass SetBuilder's checks, measures them in parallel and keeps the one
 * nearest the aim. BuildSet then replays every level's stored solution through the rules and
 * throws if any fails. Generate joins the records and solutions, and the remaining functions
 * write, read and summarise them.
 */
#include "tools/levelgen/generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "game/rules/rules.h"

namespace quillo::levelgen {

const char* const Game1FirstLevel = "0002000000020000000100000002000000020000";
const char* const Game1LastLevel = "0324322021321421344131342133142102414130";
const char* const Game2FirstLevel =
    "000000000000000000000000000110000010010000011000000000000000000000000000";
const char* const Game2LastLevel =
    "110001011001110100101100001011100011010001101101001001001000001111000010";
const char* const Game3FirstLevel =
    "0000000000000000000002Sdd00000C1C100000BT2B00000000000000000000000000000000000000";
const char* const Game3LastLevel =
    "QQTQQQTTRRSRSTTQQTSTRSQSTSQTRSTRSTTQTTSQRSSTRRTSSSTTTTTQTRTQRTRR00000000000000000";

namespace {

using rules::Game1Board;
using rules::Game2Board;
using rules::Game3Board;

// Random playouts per measured record. MeasureGame1 and MeasureGame3 pair this count with a seed
// fixed by game and level, so a record's stuck share is the same on every run and on every thread.
constexpr int Playouts = 64;

// Depends only on game and level, never on the generation stream.
std::uint64_t PlayoutSeed(int game, int level) { return 0xD1CEull * 1000 + game * 1000ull + level; }

// ---- Shapes: which cells of a board a level uses ----

enum class Growth { Blob, Scatter, Compact, Stripes, Ring };
enum class Symmetry { None, LeftRight, UpDown, Both, HalfTurn };

struct ShapeKind {
  Growth growth;
  Symmetry symmetry;
};

// Used with SymmetryName to build the names stored in LevelInfo::shape, which KindNamed reads
// back.
const char* GrowthName(Growth g) {
  switch (g) {
    case Growth::Blob: return "blob";
    case Growth::Scatter: return "scatter";
    case Growth::Compact: return "compact";
    case Growth::Stripes: return "stripes";
    case Growth::Ring: return "ring";
  }
  return "?";
}

const char* SymmetryName(Symmetry s) {
  switch (s) {
    case Symmetry::None: return "";
    case Symmetry::LeftRight: return "/mirror";
    case Symmetry::UpDown: return "/flip";
    case Symmetry::Both: return "/mirror+flip";
    case Symmetry::HalfTurn: return "/half-turn";
  }
  return "";
}

// For example Blob with Both gives "blob/mirror+flip". The growth names differ and so do the
// suffixes, so every kind has a distinct name.
std::string KindName(ShapeKind k) { return std::string(GrowthName(k.growth)) + SymmetryName(k.symmetry); }

// Grows cell sets on a columns-by-rows grid, with cells numbered row * columns + column. Every
// random choice comes from the shared stream rng.
struct Shaper {
  Rng& rng;
  int columns, rows;

  // The cell together with its images under s, without duplicates. On an 8-by-5 grid, cell 0 under
  // Both gives 0, 7, 32 and 39, while the centre cell of an odd-by-odd grid stays alone. Make adds
  // a whole orbit at once so the shape stays symmetric.
  std::vector<int> Orbit(int cell, Symmetry s) const {
    int c = cell % columns, r = cell / columns;
    int mc = columns - 1 - c, mr = rows - 1 - r;
    std::vector<int> o{cell};
    auto add = [&](int cc, int rr) {
      int k = rr * columns + cc;
      if (std::find(o.begin(), o.end(), k) == o.end()) o.push_back(k);
    };
    if (s == Symmetry::LeftRight || s == Symmetry::Both) add(mc, r);
    if (s == Symmetry::UpDown || s == Symmetry::Both) add(c, mr);
    if (s == Symmetry::Both || s == Symmetry::HalfTurn) add(mc, mr);
    return o;
  }

  // Doubled distance from the centre (Chebyshev for rings, Manhattan otherwise).
  int CentreDistance(int cell, bool square) const {
    // Doubling keeps the centre of an even side on an integer: with 8 columns, columns 3 and 4
    // both give 1 and column 0 gives 7.
    int dc = std::abs(2 * (cell % columns) - (columns - 1)), dr = std::abs(2 * (cell / columns) - (rows - 1));
    return square ? std::max(dc, dr) : dc + dr;
  }

  // Proposes one cell to add. The cell may already be in the shape, which Make then counts as a
  // miss. phase is fixed per shape and picks the stripe direction and parity, or the ring's band.
  int Propose(const std::vector<bool>& in, int n, Growth g, int phase) {
    int total = columns * rows;
    switch (g) {
      case Growth::Blob:
      case Growth::Compact: {
        // Frontier: free cells with an in-shape neighbour on the same row or column. The column
        // tests stop the k - 1 and k + 1 checks from wrapping onto another row.
        std::vector<int> frontier;
        for (int k = 0; k < total; ++k) {
          if (in[k]) continue;
          int c = k % columns, r = k / columns;
          bool touches = (c > 0 && in[k - 1]) || (c + 1 < columns && in[k + 1]) || (r > 0 && in[k - columns]) ||
                         (r + 1 < rows && in[k + columns]);
          if (touches) frontier.push_back(k);
        }
        // The frontier is empty only when nothing or everything is in. Blob then falls through to
        // a random cell, and so does compact once cells are in. A compact shape with no cells yet
        // starts at the nearer-centre of two random cells.
        if (frontier.empty()) {
          if (g == Growth::Blob || n > 0) break;
          int a = rng.Below(total), b = rng.Below(total);  // a compact shape starts near the middle
          return CentreDistance(a, false) <= CentreDistance(b, false) ? a : b;
        }
        // Blob takes any frontier cell; compact takes the nearer-centre of two, which pulls its
        // growth toward the middle.
        int a = frontier[rng.Below(static_cast<int>(frontier.size()))];
        if (g == Growth::Blob) return a;
        int b = frontier[rng.Below(static_cast<int>(frontier.size()))];
        return CentreDistance(a, false) <= CentreDistance(b, false) ? a : b;
      }
      case Growth::Stripes: {
        int k = rng.Below(total);
        // phase & 2 picks rows or columns and phase & 1 picks which parity of line is kept. A cell
        // off the kept lines passes now and then through rng.Chance(12); otherwise it moves to the
        // neighbouring line.
        bool byRow = phase & 2;
        int line = byRow ? k / columns : k % columns;
        if (line % 2 == (phase & 1) || rng.Chance(12)) return k;
        // Rows shift one row down, wrapping from the last row to the first. Columns shift right,
        // or left at the right edge, so the result is always on the grid.
        return byRow ? (k + columns) % total : (k % columns + 1 < columns ? k + 1 : k - 1);
      }
      case Growth::Ring: {
        int k = rng.Below(total);
        // band is 2, 4 or 6 in doubled Chebyshev distance. Cells within 2 of it are kept, others
        // are sometimes kept by rng.Chance(15), and the rest are replaced by a random cell that is
        // not checked again.
        int d = CentreDistance(k, true), band = 2 + 2 * (phase % 3);
        if (std::abs(d - band) <= 2 || rng.Chance(15)) return k;
        return rng.Below(total);
      }
      case Growth::Scatter: break;
    }
    return rng.Below(total);
  }

  // A shape of exactly count cells.
  std::vector<bool> Make(int count, ShapeKind kind) {
    std::vector<bool> in(columns * rows, false);
    // misses counts consecutive proposals that add nothing or would overshoot count. After 40 in a
    // row the symmetric growth stops.
    int n = 0, phase = rng.Below(8);
    for (int misses = 0; n < count && misses < 40;) {
      int cell = Propose(in, n, kind.growth, phase);
      std::vector<int> fresh;
      for (int k : Orbit(cell, kind.symmetry))
        if (!in[k]) fresh.push_back(k);
      // An orbit is taken whole or not at all, so this phase never goes past count.
      if (fresh.empty() || n + static_cast<int>(fresh.size()) > count) {
        ++misses;
        continue;
      }
      misses = 0;
      for (int k : fresh) in[k] = true;
      n += static_cast<int>(fresh.size());
    }
    // Top-up with single random free cells, which may break the symmetry but makes the size
    // exactly count. It needs count no larger than columns * rows.
    while (n < count) {
      int k = rng.Below(columns * rows);
      if (!in[k]) in[k] = true, ++n;
    }
    return in;
  }
};

// Every growth with every symmetry: 25 kinds, in a fixed order that NextKind's draws index into.
std::vector<ShapeKind> AllKinds() {
  std::vector<ShapeKind> kinds;
  for (Growth g : {Growth::Blob, Growth::Scatter, Growth::Compact, Growth::Stripes, Growth::Ring})
    for (Symmetry s : {Symmetry::None, Symmetry::LeftRight, Symmetry::UpDown, Symmetry::Both, Symmetry::HalfTurn})
      kinds.push_back({g, s});
  return kinds;
}

// A kind of shape whose growth and symmetry both differ from the previous level's.
ShapeKind NextKind(Rng& rng, const ShapeKind& previous) {
  // Draws until a kind matches: only the 16 kinds with both a different growth and a different
  // symmetry can be returned.
  static const std::vector<ShapeKind> kinds = AllKinds();
  for (;;) {
    ShapeKind k = kinds[rng.Below(static_cast<int>(kinds.size()))];
    if (k.growth != previous.growth && k.symmetry != previous.symmetry) return k;
  }
}

// Inverse of KindName. A name it does not know, such as "fixed", gives blob with no symmetry.
ShapeKind KindNamed(const std::string& name) {
  for (ShapeKind k : AllKinds())
    if (KindName(k) == name) return k;
  return {Growth::Blob, Symmetry::None};
}

// Keeps the levels of a set apart: no two equal records, no shape twice in a row.
struct SetBuilder {
  // Records used so far. BuildSet seeds it with the first and last fixed records, so no made level
  // repeats either.
  std::set<std::string> records;
  // Cell mask of the level accepted last: the lit cells for game 2, the shape's cells for the
  // other games.
  std::vector<bool> previousShape;

  bool Accepts(const std::string& record, const std::vector<bool>& shape) const {
    return !records.count(record) && shape != previousShape;
  }
  void Add(const std::string& record, const std::vector<bool>& shape) {
    records.insert(record);
    previousShape = shape;
  }
};

LevelInfo Measured(const LevelInfo& candidate);

LevelInfo Unmeasured(int game, int level, const std::string& record, const std::string& shape) {
  LevelInfo c;
  c.game = game;
  c.level = level;
  c.record = record;
  c.shape = shape;
  return c;
}

// Nonzero characters are the cells in use, so a record's shape can be compared with a candidate's
// mask.
std::vector<bool> RecordShape(std::string_view record) {
  std::vector<bool> shape;
  for (char ch : record) shape.push_back(ch != '0');
  return shape;
}

void Require(bool ok, const char* what) {
  if (!ok) throw std::logic_error(std::string("levelgen: ") + what);
}

// Moves for games 1 and 2; any other game number replays pairs.
bool Replays(const LevelInfo& l) {
  return l.game == 1   ? ReplayGame1(l.record, l.moves)
         : l.game == 2 ? ReplayGame2(l.record, l.moves)
                       : ReplayGame3(l.record, l.pairs);
}

// A fixed level, measured, with a solution found by its game's solver.
LevelInfo FixedLevel(int game, int level, const std::string& record) {
  // Game 2's solution comes from MeasureGame2's solver; games 1 and 3 get theirs from SolveGame1
  // and SolveGame3 here. When a solver returns nothing, the solution stays empty and still goes
  // through BuildSet's replay check.
  LevelInfo info = Measured(Unmeasured(game, level, record, "fixed"));
  if (game == 1)
    if (auto order = SolveGame1(record)) info.moves = *order;
  if (game == 3)
    if (auto pairs = SolveGame3(record)) info.pairs = *pairs;
  return info;
}

struct SetPlan {
  // levels counts the fixed first and last levels. candidates is how many accepted candidates Pick
  // measures for each level.
  int game, levels, candidates;
  const char* first;
  const char* last;
  // Makes a candidate for a level at place t (0 just after the first level, 1 just before the
  // last) in a kind of shape; sets the shape that must differ from the previous level's.
  std::function<LevelInfo(int level, double t, ShapeKind kind, std::vector<bool>& shape)> make;
  std::function<int(double t)> aim;  // the difficulty aimed at
};

// The best of a few candidates: the one whose difficulty comes nearest the aim, among those
// the set accepts. The candidates are made one after the other from the stream, then measured
// side by side.
LevelInfo Pick(Rng& rng, SetBuilder& set, const SetPlan& plan, int level, ShapeKind previous) {
  // t runs from 0 at level 1 to 1 at level levels - 2, the last made level. With 100 levels, level
  // 50 gives 49 / 97, about 0.505.
  double t = (level - 1) / double(plan.levels - 3);
  std::vector<LevelInfo> found;
  std::vector<std::vector<bool>> shapes;
  // Up to 50 tries per wanted candidate. Rejected candidates still use up draws from the stream,
  // so the outcome depends on the seed alone.
  for (int tries = 0; static_cast<int>(found.size()) < plan.candidates && tries < 50 * plan.candidates; ++tries) {
    std::vector<bool> shape;
    ShapeKind kind = NextKind(rng, previous);
    LevelInfo c = plan.make(level, t, kind, shape);
    // The last made level must not share the fixed last level's shape, the same rule SetBuilder
    // keeps between neighbours.
    bool beforeLast = level == plan.levels - 2 && shape == RecordShape(plan.last);
    if (!set.Accepts(c.record, shape) || beforeLast) continue;
    found.push_back(std::move(c));
    shapes.push_back(std::move(shape));
  }
  if (found.empty()) throw std::runtime_error("levelgen: no distinct level found");
  std::vector<std::future<LevelInfo>> pending;
  // Each measure runs on its own thread. The references into found stay valid because found does
  // not change until every get has returned. Measuring draws nothing from rng, so the threads do
  // not change the result.
  for (const auto& c : found) pending.push_back(std::async(std::launch::async, Measured, std::cref(c)));
  std::vector<LevelInfo> measured;
  for (auto& p : pending) measured.push_back(p.get());
  int aim = plan.aim(t);
  // The comparison is strict, so on a tie the earlier candidate wins.
  std::size_t best = 0;
  for (std::size_t i = 1; i < measured.size(); ++i)
    if (std::abs(measured[i].difficulty - aim) < std::abs(measured[best].difficulty - aim)) best = i;
  // Only the chosen candidate enters the set; the others' records stay free for later levels.
  set.Add(measured[best].record, shapes[best]);
  return measured[best];
}

// A whole set: the fixed first level, the made ones, the fixed last level; each with a solution
// that replays through the rules.
std::vector<LevelInfo> BuildSet(Rng& rng, const SetPlan& plan) {
  SetBuilder set;
  std::vector<LevelInfo> levels{FixedLevel(plan.game, 0, plan.first)};
  set.records.insert(plan.last);
  set.Add(plan.first, RecordShape(plan.first));
  // A starting kind for the comparison, so level 1 never uses blob growth or mirror symmetry.
  ShapeKind previous{Growth::Blob, Symmetry::LeftRight};
  for (int level = 1; level < plan.levels - 1; ++level) {
    levels.push_back(Pick(rng, set, plan, level, previous));
    // The next level's kind must differ from the one named in this level's shape.
    previous = KindNamed(levels.back().shape);
  }
  levels.push_back(FixedLevel(plan.game, plan.levels - 1, plan.last));
  // Every level, fixed or made, must replay its stored solution; otherwise Require throws a
  // logic_error that reaches Generate's caller.
  for (const auto& l : levels) Require(Replays(l), "a level has no solution");
  return levels;
}

// ---- Game 1 ----

LevelInfo Game1Candidate(Rng& rng, int level, int tiles, ShapeKind kind, std::vector<bool>& shape) {
  Shaper shaper{rng, Game1Board::Columns, Game1Board::Rows};
  shape = shaper.Make(tiles, kind);
  // The shape's cells start as '1' so the board loads them as tiles. Uncovering them in the
  // shuffled order then leaves each cell in a state.
  std::string record(Game1Board::RecordLength, '0');
  std::vector<int> order;
  for (int k = 0; k < Game1Board::RecordLength; ++k)
    if (shape[k]) record[k] = '1', order.push_back(k);
  rng.Shuffle(order);
  Game1Board b;
  b.Load(record);
  for (int k : order) b.Uncover(k % Game1Board::Columns, k / Game1Board::Columns);
  // The record keeps each cell's state after all the uncovering, as a digit, and moves keeps the
  // shuffled order that Replays checks.
  for (int k : order) record[k] = static_cast<char>('0' + b.State(k % Game1Board::Columns, k / Game1Board::Columns));
  LevelInfo c = Unmeasured(1, level, record, KindName(kind));
  c.moves = order;
  return c;
}

// ---- Game 2 ----

LevelInfo Game2Candidate(Rng& rng, int level, int presses, ShapeKind kind, std::vector<bool>& shape) {
  Shaper shaper{rng, Game2Board::Columns, Game2Board::Rows};
  // Here the shape is the set of pressed cells. The record is what those presses light, and the
  // mask kept for SetBuilder is the lit cells, which can differ from the pressed ones. No moves
  // are set; MeasureGame2's solver supplies them.
  std::vector<bool> pressed = shaper.Make(presses, kind);
  Game2Board b;
  for (int k = 0; k < Game2Board::RecordLength; ++k)
    if (pressed[k]) b.ToggleCross(k % Game2Board::Columns, k / Game2Board::Columns);
  std::string record(Game2Board::RecordLength, '0');
  for (int k = 0; k < Game2Board::RecordLength; ++k)
    if (b.Lit(k % Game2Board::Columns, k / Game2Board::Columns)) record[k] = '1';
  shape = RecordShape(record);
  return Unmeasured(2, level, record, KindName(kind));
}

// ---- Game 3 ----

int TurnBack(int code) {
  // Steps a code down by one. When the result is 48, 64, 80 or 96, it becomes that value plus four
  // instead.
  --code;
  return code == 48 || code == 64 || code == 80 || code == 96 ? code + 4 : code;
}

// Builds a board backwards from the empty one: each step puts back a pair that the next forward
// step removes, so the pairs in reverse order solve the board.
LevelInfo Game3Candidate(Rng& rng, int level, int dice, int colours, ShapeKind kind, std::vector<bool>& shape) {
  constexpr int W = Game3Board::Columns, N = Game3Board::RecordLength;
  Shaper shaper{rng, W, Game3Board::Rows};
  shape = shaper.Make(dice, kind);
  // free holds the shape's cells that have no die yet. Each loop step takes two of them, so the
  // even counts that Plan always passes use it up exactly.
  std::vector<int> free;
  for (int k = 0; k < N; ++k)
    if (shape[k]) free.push_back(k);
  // A random choice of colours out of the four, so which colours appear varies from level to
  // level.
  std::vector<int> palette{0, 1, 2, 3};
  rng.Shuffle(palette);
  palette.resize(colours);
  // Zero marks an empty cell; only nonzero neighbours are turned back.
  std::array<int, N> cells{};
  auto turnBackAround = [&](int k) {
    int c = k % W, r = k / W;
    // Neighbours on the same row or column; -1 stands for a neighbour off the grid.
    for (int n : {c > 0 ? k - 1 : -1, c + 1 < W ? k + 1 : -1, r > 0 ? k - W : -1, r + 1 < Game3Board::Rows ? k + W : -1})
      if (n >= 0 && cells[n]) cells[n] = TurnBack(cells[n]);
  };
  // Removes free's element at index and returns it, so no cell is used twice.
  auto take = [&](int index) {
    int k = free[index];
    free.erase(free.begin() + index);
    return k;
  };
  std::vector<Pair> backwards;
  while (!free.empty()) {
    int a = take(rng.Below(static_cast<int>(free.size())));
    std::vector<int> beside;
    for (int i = 0; i < static_cast<int>(free.size()); ++i) {
      int d = std::abs(free[i] % W - a % W) + std::abs(free[i] / W - a / W);
      if (d == 1) beside.push_back(i);
    }
    // b is a free neighbour of a when there is one and rng.Chance(35) allows it; otherwise b is
    // any free cell.
    int b = !beside.empty() && rng.Chance(35) ? take(beside[rng.Below(static_cast<int>(beside.size()))])
                                              : take(rng.Below(static_cast<int>(free.size())));
    int colour = palette[rng.Below(colours)];  // one draw per statement: argument order is unspecified
    int code = Game3Board::TileCode(colour, 1 + rng.Below(4));
    // Order matters. b's neighbours are turned back before the pair is placed, so a is not touched
    // there. a's neighbours are turned after, which also turns b when it sits beside a.
    turnBackAround(b);
    cells[a] = cells[b] = code;
    turnBackAround(a);
    backwards.emplace_back(a, b);
  }
  std::string record(N, '0');
  for (int k = 0; k < N; ++k)
    if (cells[k]) record[k] = static_cast<char>(cells[k]);
  LevelInfo c = Unmeasured(3, level, record, KindName(kind));
  // Reversed, the first pair listed is the last one put back.
  c.pairs.assign(backwards.rbegin(), backwards.rend());
  return c;
}

// A candidate's measures; the moves that made it stay its solution.
LevelInfo Measured(const LevelInfo& candidate) {
  // Measuring works on the record alone; the lines below put back what only the candidate knows.
  LevelInfo m = candidate.game == 1   ? MeasureGame1(candidate.level, candidate.record)
                : candidate.game == 2 ? MeasureGame2(candidate.level, candidate.record)
                                      : MeasureGame3(candidate.level, candidate.record);
  // Only non-empty solutions override. A game 2 candidate carries no moves, so the solver's moves
  // from MeasureGame2 stay.
  if (!candidate.moves.empty()) m.moves = candidate.moves;
  if (!candidate.pairs.empty()) m.pairs = candidate.pairs;
  m.shape = candidate.shape;
  return m;
}

// ---- The three sets: size and difficulty rise from the first made level to the last ----

SetPlan Plan(Rng& rng, int game) {
  // lerp rounds to the nearest integer: tiles(0.5) is 22 and dice(1) is 62.
  auto lerp = [](double a, double b, double t) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  auto tiles = [lerp](double t) { return lerp(6, 38, t); };
  auto dice = [lerp](double t) { return 2 * lerp(4, 31, t); };
  switch (game) {
    case 1:
      // Candidates around the nominal size trade tiles for dead ends.
      return {1, Game1Levels, 24, Game1FirstLevel, Game1LastLevel,
              [&rng, tiles](int level, double t, ShapeKind kind, std::vector<bool>& shape) {
                // A few tiles either side of the nominal size, held between 5 and 40.
                int n = std::clamp(tiles(t) - 2 + rng.Below(4), 5, 40);
                return Game1Candidate(rng, level, n, kind, shape);
              },
              [tiles](double t) { return tiles(t) + static_cast<int>(std::lround(900 * t * t)) / 25; }};
    case 2:
      // Pressing n cells lights a solvable board that needs n moves at most.
      return {2, Game2Levels, 8, Game2FirstLevel, Game2LastLevel,
              [&rng, lerp](int level, double t, ShapeKind kind, std::vector<bool>& shape) {
                return Game2Candidate(rng, level, lerp(2, 20, t), kind, shape);
              },
              [lerp](double t) { return lerp(2, 20, t); }};
    default:
      return {3, Game3Levels, 8, Game3FirstLevel, Game3LastLevel,
              [&rng, dice](int level, double t, ShapeKind kind, std::vector<bool>& shape) {
                // The die count stays even, since dice(t), the offset and both bounds are all
                // even; Game3Candidate needs this to pair every die.
                int n = std::clamp(dice(t) + 2 * (rng.Below(3) - 1), 8, 64);
                // One colour, one more past t = 0.3, one more past t = 0.65, plus a random extra.
                int colours = 1 + (t > 0.3) + (t > 0.65) + rng.Below(2);
                return Game3Candidate(rng, level, n, colours, kind, shape);
              },
              [dice](double t) { return dice(t) + static_cast<int>(std::lround(980 * std::sqrt(t))) / 20; }};
  }
}

}  // namespace

LevelInfo MeasureGame1(int level, std::string_view record) {
  LevelInfo info = Unmeasured(1, level, std::string(record), "");
  Game1Board b;
  b.Load(record);
  info.size = b.TileCount();
  info.stuck = Game1StuckShare(record, Playouts, PlayoutSeed(1, level));
  // Integer division: a stuck share of 480 per mille adds 19.
  info.difficulty = info.size + info.stuck / 25;
  return info;
}

LevelInfo MeasureGame2(int level, std::string_view record) {
  LevelInfo info = Unmeasured(2, level, std::string(record), "");
  Game2Board b;
  b.Load(record);
  info.size = b.LitCount();
  // When the solver finds nothing, moves stays empty, so fewest and the difficulty are 0.
  if (auto moves = SolveGame2(record)) info.moves = *moves;
  info.fewest = static_cast<int>(info.moves.size());
  info.difficulty = info.fewest;
  return info;
}

LevelInfo MeasureGame3(int level, std::string_view record) {
  LevelInfo info = Unmeasured(3, level, std::string(record), "");
  Game3Board b;
  b.Load(record);
  info.size = b.DiceCount();
  std::array<bool, 4> seen{};
  for (int k = 0; k < Game3Board::RecordLength; ++k) {
    int code = b.Code(k % Game3Board::Columns, k / Game3Board::Columns);
    // Counts distinct colours among the cells the board reports as dice, ignoring colour values
    // outside 0 to 3.
    if (Game3Board::IsDie(code) && Game3Board::Colour(code) >= 0 && Game3Board::Colour(code) < 4)
      seen[Game3Board::Colour(code)] = true;
  }
  info.colours = static_cast<int>(std::count(seen.begin(), seen.end(), true));
  info.stuck = Game3StuckShare(record, Playouts, PlayoutSeed(3, level));
  // Here each 20 per mille of stuck share adds one: 600 adds 30.
  info.difficulty = info.size + info.stuck / 20;
  return info;
}

LevelSets Generate(std::uint64_t seed) {
  // Each game draws from its own stream, so the three can be built at the same time.
  auto build = [seed](int game) {
    // Each game's stream comes from a per-game xor, so a set depends only on the seed and its
    // game, whichever thread finishes first.
    Rng rng(seed ^ (0x1111ull * game));
    return BuildSet(rng, Plan(rng, game));
  };
  auto game1 = std::async(std::launch::async, build, 1);
  auto game2 = std::async(std::launch::async, build, 2);
  // Game 3 is built on this thread. An exception from any build comes out here or at get().
  std::vector<LevelInfo> game3 = build(3);
  LevelSets sets;
  // Appends game 1, then 2, then 3. Each set file is its records back to back.
  for (const auto& set : {game1.get(), game2.get(), game3}) {
    for (const auto& l : set) {
      if (l.game == 1) sets.game1 += l.record, sets.solutions.game1.push_back(l.moves);
      if (l.game == 2) sets.game2 += l.record, sets.solutions.game2.push_back(l.moves);
      if (l.game == 3) sets.game3 += l.record, sets.solutions.game3.push_back(l.pairs);
      sets.levels.push_back(l);
    }
  }
  return sets;
}

std::string FormatSolutions(const Solutions& s) {
  std::ostringstream out;
  out << "# Solutions of the level sets, one line per level: game, level (from 0), then the moves.\n"
         "# Game 1: the tiles in uncovering order. Game 2: the cells to press (any order).\n"
         "# Game 3: the pairs, first-second: select the first die, then click the second.\n"
         "# Cells are row * 8 + column (games 1 and 2) or row * 9 + column (game 3).\n";
  // Generic over the kind of move: pairs print as first-second, cell numbers as they are.
  auto line = [&](int game, std::size_t level, const auto& moves) {
    out << game << ' ' << level;
    for (const auto& m : moves) {
      if constexpr (std::is_same_v<std::decay_t<decltype(m)>, Pair>)
        out << ' ' << m.first << '-' << m.second;
      else
        out << ' ' << m;
    }
    out << '\n';
  };
  for (std::size_t i = 0; i < s.game1.size(); ++i) line(1, i, s.game1[i]);
  for (std::size_t i = 0; i < s.game2.size(); ++i) line(2, i, s.game2[i]);
  for (std::size_t i = 0; i < s.game3.size(); ++i) line(3, i, s.game3[i]);
  return out.str();
}

std::optional<Solutions> ParseSolutions(std::string_view text, std::string* error) {
  // Reports the first problem, with its 1-based line number (comment lines included), and returns
  // no result.
  auto fail = [&](int lineNo, const std::string& why) -> std::optional<Solutions> {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  Solutions s;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Blank lines and lines starting with '#' are skipped, so FormatSolutions' header reads back.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    long game = 0, level = -1;
    if (!(words >> game >> level)) return fail(lineNo, "expected a game and a level");
    std::size_t expected = game == 1 ? s.game1.size() : game == 2 ? s.game2.size() : s.game3.size();
    if (game < 1 || game > 3) return fail(lineNo, "no game " + std::to_string(game));
    // Each game's levels must come in order from 0, though lines of different games may
    // interleave.
    if (level != static_cast<long>(expected)) return fail(lineNo, "levels out of order");
    std::vector<int> moves;
    std::vector<Pair> pairs;
    std::string word;
    while (words >> word) {
      // used receives how many characters stoi read, so trailing junk such as "12x" is rejected.
      // Non-numbers and out-of-range values throw and end up in the catch.
      std::size_t used = 0, dash = word.find('-');
      try {
        if (game == 3) {
          if (dash == std::string::npos) return fail(lineNo, "a pair needs first-second: " + word);
          int a = std::stoi(word.substr(0, dash), &used);
          if (used != dash) return fail(lineNo, "bad pair " + word);
          std::string rest = word.substr(dash + 1);
          int b = std::stoi(rest, &used);
          if (used != rest.size()) return fail(lineNo, "bad pair " + word);
          pairs.emplace_back(a, b);
        } else {
          int k = std::stoi(word, &used);
          if (used != word.size()) return fail(lineNo, "bad cell " + word);
          moves.push_back(k);
        }
      } catch (const std::exception&) {
        return fail(lineNo, "bad move " + word);
      }
    }
    if (game == 1) s.game1.push_back(moves);
    if (game == 2) s.game2.push_back(moves);
    if (game == 3) s.game3.push_back(pairs);
  }
  return s;
}

double RankCorrelation(const std::vector<double>& x, const std::vector<double>& y) {
  std::size_t n = std::min(x.size(), y.size());
  if (n < 2) return 0;
  auto ranks = [n](const std::vector<double>& v) {
    std::vector<std::size_t> idx(n);
    for (std::size_t i = 0; i < n; ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
    std::vector<double> r(n);
    // Equal values share the mean of the 1-based ranks they span: for {5, 3, 3} the two 3s get 1.5
    // and the 5 gets 3.
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i;
      while (j + 1 < n && v[idx[j + 1]] == v[idx[i]]) ++j;
      for (std::size_t k = i; k <= j; ++k) r[idx[k]] = (i + j) / 2.0 + 1;
      i = j + 1;
    }
    return r;
  };
  std::vector<double> rx = ranks(x), ry = ranks(y);
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) mx += rx[i], my += ry[i];
  mx /= n, my /= n;
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxy += (rx[i] - mx) * (ry[i] - my);
    sxx += (rx[i] - mx) * (rx[i] - mx);
    syy += (ry[i] - my) * (ry[i] - my);
  }
  // When either input is constant it has no spread, and the correlation is reported as 0.
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

double DifficultyTrend(const LevelSets& sets, int game) {
  int last = game == 1 ? Game1Levels - 1 : game == 2 ? Game2Levels - 1 : Game3Levels - 1;
  std::vector<double> x, y;
  for (const auto& l : sets.levels)
    if (l.game == game && l.level > 0 && l.level < last) x.push_back(l.level), y.push_back(l.difficulty);
  return RankCorrelation(x, y);
}

std::string FormatTable(const LevelSets& sets) {
  std::ostringstream out;
  char buf[160];
  // Index 0 is empty so that headings[game] needs no offset.
  const char* headings[] = {"",
                            "game 1: tiles; stuck = share of playouts stuck (per mille); difficulty = tiles + stuck / 25",
                            "game 2: lit cells; fewest moves (of the two solutions); difficulty = fewest moves",
                            "game 3: dice, colours; stuck (per mille); difficulty = dice + stuck / 20"};
  for (int game = 1; game <= 3; ++game) {
    out << headings[game] << '\n';
    std::snprintf(buf, sizeof buf, "%5s %5s %5s %7s %5s %10s  %s\n", "level", "size", "moves", "colours", "stuck",
                  "difficulty", "shape");
    out << buf;
    for (const auto& l : sets.levels) {
      if (l.game != game) continue;
      std::snprintf(buf, sizeof buf, "%5d %5d %5d %7d %5d %10d  %s\n", l.level, l.size, l.fewest, l.colours, l.stuck,
                    l.difficulty, l.shape.c_str());
      out << buf;
    }
    std::snprintf(buf, sizeof buf, "game %d: rank correlation of level and difficulty (between the fixed levels): %.3f\n\n",
                  game, DifficultyTrend(sets, game));
    out << buf;
  }
  return out.str();
}

}  // namespace quillo::levelgen

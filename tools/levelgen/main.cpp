// levelgen: writes, checks and measures the level sets of the three games.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/levelgen/generator.h"

namespace fs = std::filesystem;
using namespace quillo::levelgen;

namespace {

// Indexed like Contents: the three set files, then the solutions.
const char* const Files[] = {"game1.dat", "game2.dat", "game3.dat", "solutions.txt"};

std::string Contents(const LevelSets& sets, int i) {
  switch (i) {
    case 0: return sets.game1;
    case 1: return sets.game2;
    case 2: return sets.game3;
    // Any index past 2 gives the solutions text.
    default: return FormatSolutions(sets.solutions);
  }
}

// Binary mode keeps the bytes as stored, so Check compares byte for byte.
bool ReadFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Writes through a temporary file and a rename, so a failed write leaves the old file whole.
bool WriteFile(const fs::path& path, const std::string& bytes) {
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

// The usage on out; status 0 when asked for with --help, 2 after a wrong command line.
int Usage(std::ostream& out = std::cerr, int status = 2) {
  out << "usage: levelgen [--seed N] [--write DIR] [--check DIR] [--table]\n"
         "  --seed N     generate from seed N instead of the fixed seed\n"
         "  --write DIR  write game1.dat, game2.dat, game3.dat and solutions.txt into DIR\n"
         "  --check DIR  compare DIR's files with a fresh generation, byte for byte,\n"
         "               and replay DIR's solutions through the rules\n"
         "  --table      print each level's difficulty measures and the trend per game\n"
         "  --help       this text\n";
  return status;
}

int Check(const LevelSets& sets, const fs::path& dir) {
  int failures = 0;
  // A file that cannot be read stays empty, so the later checks still run and count their own
  // failures.
  std::string files[4];
  for (int i = 0; i < 4; ++i) {
    if (!ReadFile(dir / Files[i], files[i])) {
      std::cerr << "levelgen: cannot read " << (dir / Files[i]).string() << '\n';
      ++failures;
    } else if (files[i] != Contents(sets, i)) {
      std::cerr << "levelgen: " << (dir / Files[i]).string() << " differs from the generated file\n";
      ++failures;
    }
  }
  std::string error;
  // A solutions file that does not parse ends the check with failure at once, before any replay.
  auto solutions = ParseSolutions(files[3], &error);
  if (!solutions) {
    std::cerr << "levelgen: solutions.txt: " << error << '\n';
    return 1;
  }
  auto replay = [&](int game, const std::string& set, std::size_t length, const auto& moves, auto play) {
    // The level count is the set file's length divided by one record's length. When it differs
    // from the number of solutions, the levels that both have are still replayed.
    std::size_t levels = set.size() / length;
    if (moves.size() != levels) {
      std::cerr << "levelgen: game " << game << " has " << levels << " levels and " << moves.size() << " solutions\n";
      ++failures;
    }
    for (std::size_t i = 0; i < levels && i < moves.size(); ++i)
      if (!play(std::string_view(set).substr(i * length, length), moves[i])) {
        std::cerr << "levelgen: the solution of game " << game << " level " << i << " does not solve it\n";
        ++failures;
      }
  };
  replay(1, files[0], 40, solutions->game1, ReplayGame1);
  replay(2, files[1], 72, solutions->game2, ReplayGame2);
  replay(3, files[2], 81, solutions->game3, ReplayGame3);
  std::cout << (failures ? "levelgen: check failed\n" : "levelgen: files match and every solution solves its level\n");
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = DefaultSeed;
  std::string writeDir, checkDir;
  bool table = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") return Usage(std::cout, 0);
    // An option given without its argument falls through to the usage error.
    if (a == "--seed" && i + 1 < argc) {
      char* end = nullptr;
      // Base 0 accepts decimal, 0x hex and leading-0 octal; anything left unparsed is a usage
      // error.
      seed = std::strtoull(argv[++i], &end, 0);
      if (!end || *end) return Usage();
    } else if (a == "--write" && i + 1 < argc) {
      writeDir = argv[++i];
    } else if (a == "--check" && i + 1 < argc) {
      checkDir = argv[++i];
    } else if (a == "--table") {
      table = true;
    } else {
      return Usage();
    }
  }
  // Asking for nothing is a usage error, not a silent success.
  if (writeDir.empty() && checkDir.empty() && !table) return Usage();
  LevelSets sets;
  try {
    // Generation failures, such as no distinct candidate or a level that does not replay, arrive
    // as exceptions.
    sets = Generate(seed);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  if (table) std::cout << FormatTable(sets);
  // Writing comes before checking, so --write and --check on the same directory check the files
  // just written against this same generation.
  if (!writeDir.empty()) {
    std::error_code ec;
    // A directory that cannot be made shows up as the first failed write.
    fs::create_directories(writeDir, ec);
    for (int i = 0; i < 4; ++i)
      if (!WriteFile(fs::path(writeDir) / Files[i], Contents(sets, i))) {
        std::cerr << "levelgen: cannot write " << (fs::path(writeDir) / Files[i]).string() << '\n';
        return 1;
      }
  }
  return checkDir.empty() ? 0 : Check(sets, checkDir);
}

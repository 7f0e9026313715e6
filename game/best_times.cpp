// Best times: the score folder, the best-times file and the ranking of a solved level.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "game/modBase.h"
#include "game/text_file.h"
#include "platform/paths/paths.h"

namespace modBase {

int BestLevel1[4], BestLevel2[4], BestLevel3[4];
double BestSeconds1[4], BestSeconds2[4], BestSeconds3[4];
std::string BestName1[4], BestName2[4], BestName3[4];

namespace {

namespace tf = quillo::textfile;
namespace paths = platform::paths;

constexpr const char* kScoreFolder = "c:\\devorore\\zqkv32b\\";
constexpr const char* kEmptyName = "................";
constexpr int kNameLength = 16;

struct Table {
  int* level;
  double* seconds;
  std::string* name;
};
Table TableOf(int game) {
  switch (game) {
    case 1: return {BestLevel1, BestSeconds1, BestName1};
    case 2: return {BestLevel2, BestSeconds2, BestName2};
    default: return {BestLevel3, BestSeconds3, BestName3};
  }
}

std::string BestTimesPath() { return paths::ToNative(ScoreFolder + BestTimesFileName); }

// The best-times file read at start-up holds what the game cannot read: it is kept beside,
// under the name that says so, before the first rewrite.
bool g_damagedFile = false;
constexpr const char* kKeptSuffix = ".illisible";
// The player was told that the best times could not be written; said again only after a
// rewrite that succeeded.
bool g_toldNotWritten = false;
constexpr const char* kNotWritten = "Les meilleurs temps n'ont pas pu être enregistrés.";
// Lines read past the ninth: blank ones hold nothing, anything more is damage.
constexpr std::size_t kMaxLines = 9 + 256;

// The last `width` digits of a whole number, padded with "0" on the left; no sign.
std::string LastDigits(double value, int width) {
  double whole = std::isfinite(value) ? std::fabs(std::round(value)) : 0;
  whole = std::fmod(whole, std::pow(10.0, width));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*.0f", width, whole);
  return buf;
}

// The 27 characters of one entry: level (3), seconds (8), name (16).
std::string EntryText(int level, double seconds, const std::string& name) {
  const std::string printable = tf::PrintableText(name);
  auto chars = tf::Characters(printable);
  std::string text = LastDigits(level, 3) + LastDigits(seconds, 8) + tf::Join(chars, 0, kNameLength);
  for (std::size_t n = chars.size(); n < kNameLength; ++n) text += ' ';
  return text;
}

// A name as the file keeps it: its first 16 characters, without the blanks around them.
std::string KeptName(const std::string& name) {
  const std::string printable = tf::PrintableText(name);
  return tf::Trim(tf::Join(tf::Characters(printable), 0, kNameLength));
}

bool BlankLine(const tf::TextLine& line) {
  return !line.cut && line.text.find_first_not_of(" \t") == std::string::npos;
}

// The entry of a line as the game writes it: 3 digits of level, 8 of seconds, 16 characters of
// name, in quotes; false for any other line. A control character that an earlier version let
// into a name reads as a blank, as the game writes it now.
bool ReadEntry(const std::string& line, int& level, double& seconds, std::string& name) {
  std::string text;
  if (!tf::QuotedLineText(tf::DecodeText(line), text)) return false;
  const std::string field = tf::PrintableText(text);
  const auto chars = tf::Characters(field);
  if (chars.size() != 11 + kNameLength) return false;
  for (std::size_t i = 0; i < 11; ++i)
    if (chars[i].size() != 1 || chars[i][0] < '0' || chars[i][0] > '9') return false;
  level = tf::ToInt32(tf::Val(tf::Join(chars, 0, 3)));
  seconds = tf::Val(tf::Join(chars, 3, 8));
  name = tf::Trim(tf::Join(chars, 11, kNameLength));
  return true;
}

double BestKey(int level, double seconds) {
  return double(level) * 1000000.0 + 1000000.0 - seconds;
}

// Ranks PlayerName, CurrentLevel and TotalSeconds into one game's table.
void UpdateBestTimes(int game) {
  Table t = TableOf(game);
  // Compared and kept as the file keeps it, so that a restart finds the same name.
  const std::string player = KeptName(PlayerName);
  std::string names[4];
  for (int k = 1; k <= 3; ++k) names[k] = t.name[k];

  bool matched = false;
  for (int k = 1; k <= 3; ++k) {
    if (t.name[k] == player) {
      t.level[k] = CurrentLevel;
      t.seconds[k] = TotalSeconds;
      matched = true;
    }
  }

  struct Candidate {
    int level = 0;
    double seconds = 0;
    std::string name;
    double key = 0;
    bool placed = false;
  };
  Candidate c[4];
  if (!matched) c[0] = {CurrentLevel, TotalSeconds, player, BestKey(CurrentLevel, TotalSeconds)};
  for (int k = 1; k <= 3; ++k)
    c[k] = {t.level[k], t.seconds[k], names[k], BestKey(t.level[k], t.seconds[k])};

  bool changed = false;
  for (int entry = 1; entry <= 3; ++entry) {
    int best = -1;
    double bestKey = 0;
    for (int j = 0; j < 4; ++j) {
      if (!c[j].placed && c[j].key > bestKey) {
        best = j;
        bestKey = c[j].key;
      }
    }
    if (best < 0) continue;
    c[best].placed = true;
    t.level[entry] = c[best].level;
    t.seconds[entry] = c[best].seconds;
    t.name[entry] = c[best].name;
    if (c[best].name == player) changed = true;
  }

  if (!changed) return;
  PlayGameSound(SoundSuccess);
  try {
    WriteBestTimes();
    g_toldNotWritten = false;
  } catch (const std::exception&) {
    // The old file stays whole and the tables as ranked; the next ranking tries again.
    if (g_toldNotWritten) return;
    g_toldNotWritten = true;
    Notice(kNotWritten);
  }
}

}  // namespace

void ResetBestTimes() {
  for (int game = 1; game <= 3; ++game) {
    Table t = TableOf(game);
    for (int k = 1; k <= 3; ++k) {
      t.level[k] = 0;
      t.seconds[k] = 0;
      t.name[k] = kEmptyName;
    }
  }
}

void ReadBestTimes() {
  std::vector<tf::TextLine> lines;
  bool more = false;
  const tf::ReadStatus status = tf::ReadLines(BestTimesPath(), kMaxLines, lines, &more);
  if (status == tf::ReadStatus::Missing) throw std::runtime_error("best-times file missing");
  // Blank lines at the end hold nothing.
  std::size_t used = lines.size();
  while (used > 0 && BlankLine(lines[used - 1])) --used;
  // Each line's place gives its game and entry: a line that is not what the game writes leaves
  // its entry as it was, and the lines after it are still read.
  bool damaged = status == tf::ReadStatus::Failed || more || used > 9;
  std::size_t next = 0;
  for (int game = 1; game <= 3; ++game) {
    Table t = TableOf(game);
    for (int k = 1; k <= 3 && next < used; ++k, ++next)
      if (!ReadEntry(lines[next].text, t.level[k], t.seconds[k], t.name[k])) damaged = true;
  }
  if (damaged) {
    g_damagedFile = true;
    throw std::runtime_error("best-times file holds what the game cannot read");
  }
  if (used < 9) throw std::runtime_error("best-times file ends early");
}

void WriteBestTimes() {
  std::string bytes;
  for (int game = 1; game <= 3; ++game) {
    Table t = TableOf(game);
    for (int k = 1; k <= 3; ++k)
      bytes += tf::QuotedLine(EntryText(t.level[k], t.seconds[k], t.name[k]));
  }
  // Nothing is written outside the score folder.
  if (ScoreFolder.empty()) throw std::runtime_error("no score folder");
  const std::string path = BestTimesPath();
  // A damaged file is replaced only once it is kept beside.
  if (g_damagedFile) {
    if (!tf::Writable(path) || !tf::KeepBeside(path, kKeptSuffix))
      throw std::runtime_error("damaged best-times file not kept");
    g_damagedFile = false;
  }
  if (!tf::WriteFile(path, bytes)) throw std::runtime_error("best-times file not written");
}

void InitScoreFolder() {
  struct RestoreFolder {
    std::string folder = paths::CurrentFolder();
    ~RestoreFolder() {
      if (!folder.empty()) paths::SetCurrentFolder(folder);
    }
  } restore;

  // Makes a folder current, creating it (one attempt) when it does not exist.
  const auto prepare = [](const char* folder) {
    if (paths::SetCurrentFolder(folder)) return true;
    if (paths::FolderExists(folder)) return false;
    return paths::MakeFolder(folder);
  };
  ScoreFolder.clear();
  g_damagedFile = false;
  g_toldNotWritten = false;
  if (!prepare("c:\\devorore") || !prepare("c:\\devorore\\zqkv32b")) return;
  ScoreFolder = kScoreFolder;

  ResetBestTimes();
  try {
    ReadBestTimes();
  } catch (const std::exception&) {
    try {
      WriteBestTimes();
    } catch (const std::exception&) {
      // Neither readable nor writable: the game goes on with the tables as they stand.
    }
  }
}

void UpdateBestTimes1() { UpdateBestTimes(1); }
void UpdateBestTimes2() { UpdateBestTimes(2); }
void UpdateBestTimes3() { UpdateBestTimes(3); }

}  // namespace modBase

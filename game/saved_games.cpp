// Saved games: the ".swn" files, the save offer and the loading of a save.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/modBase.h"
#include "game/text_file.h"
#include "platform/paths/paths.h"

namespace modBase {

namespace {

namespace tf = quillo::textfile;
namespace paths = platform::paths;

constexpr const char* kBlankName = "................";
constexpr double kMaxSeconds = 356400;
// A save's file name, and the temporary ".<name>.swn.XXXXXX" through which it is rewritten,
// must both fit in a file name of 255 bytes.
constexpr std::size_t kMaxSaveNameBytes = 255 - 4 - 8;
constexpr std::size_t kFieldCount = 7;
// Lines after the seventh that a save keeps as they were.
constexpr std::size_t kMaxKeptLines = 64;
constexpr const char* kNotSaved = "La partie n'a pas pu être enregistrée.";

struct SaveData {
  std::string playerName = kBlankName;
  int level[3] = {0, 0, 0};
  double seconds[3] = {0, 0, 0};
};

// A save's file as read: what it holds, and its lines, so that a rewrite keeps what was not read.
struct SaveFile {
  SaveData data;          // the values read; a blank save's where none could be
  bool nameRead = false;  // line 1 holds a name as the game writes one
  int numbersRead = 0;    // lines 2 to 7 holding a number as the game writes one, in a row
  std::vector<tf::TextLine> lines;
  bool more = false;      // the file holds more lines than these
};

std::string SavePath(const std::string& name) {
  return paths::ToNative(ScoreFolder + name + ".swn");
}

std::string SaveBytes(const SaveData& d) {
  std::string bytes = tf::QuotedLine(d.playerName);
  for (int g = 0; g < 3; ++g) bytes += tf::NumberLine(d.level[g]) + tf::NumberLine(d.seconds[g]);
  return bytes;
}

// A number as the game writes one: a sign, digits, a fraction, an exponent ("-2", "12.5",
// "1E-05"); nothing else, no blank inside.
bool WellFormedNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// Reads the lines of a save, at most maxLines. A line that is not what the game writes ends the
// numbers there, as if the file were cut short: what follows it is not read, so that junk never
// becomes a level. A name that is not well-formed UTF-8 was written on Windows.
tf::ReadStatus ReadSave(const std::string& name, std::size_t maxLines, SaveFile& f) {
  f = SaveFile{};
  tf::ReadStatus status = tf::ReadLines(SavePath(name), maxLines, f.lines, &f.more);
  if (status != tf::ReadStatus::Ok) return status;
  std::string field;
  for (std::size_t i = 0; i < f.lines.size() && i < kFieldCount; ++i) {
    if (i == 0) {
      // Control characters, which an earlier version let into names, read as blanks.
      f.nameRead = tf::QuotedLineText(tf::DecodeText(f.lines[0].text), field) && !field.empty();
      field = tf::PrintableText(field);
      if (f.nameRead) f.data.playerName = field;
      continue;
    }
    if (!tf::LineField(f.lines[i].text, field) || !WellFormedNumber(field)) break;
    ++f.numbersRead;
    if (i % 2 == 1)
      f.data.level[(i - 1) / 2] = tf::ToInt32(tf::Val(field));
    else
      f.data.seconds[(i - 1) / 2] = tf::Val(field);
  }
  return status;
}

// A name that can stand as a file name of its own in the score folder.
bool UsableSaveName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name[0] == '.') return false;
  if (name.size() > kMaxSaveNameBytes) return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// One of the temporaries ".<file>.XXXXXX" (six letters or digits) through which the game rewrites
// a file of the score folder: a save, or the best-times file.
bool GameTemporaryName(std::string_view file) {
  constexpr std::size_t kTail = 6;
  if (file.size() < 3 + kTail || file[0] != '.' || file[file.size() - kTail - 1] != '.')
    return false;
  for (char c : file.substr(file.size() - kTail)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  }
  const std::string_view target = file.substr(1, file.size() - kTail - 2);
  if (!BestTimesFileName.empty() && target == BestTimesFileName) return true;
  constexpr std::string_view kExtension = ".swn";
  return target.size() > kExtension.size() &&
         target.substr(target.size() - kExtension.size()) == kExtension &&
         UsableSaveName(std::string(target.substr(0, target.size() - kExtension.size())));
}

enum class SaveResult { Saved, Failed, KeptAsItWas };

// Writes the running game's slot and the current player's name into the save `name`. The other
// slots keep what the file holds: the values read, and the lines that could not be read as they
// were, so that no game loses its progress. When such a line comes before the slot, which it
// would hide from the next load, or cannot be kept whole, the file stays as it is.
SaveResult WriteSlot(const std::string& name) {
  SaveFile f;
  if (ReadSave(name, kFieldCount + kMaxKeptLines, f) == tf::ReadStatus::Failed)
    return SaveResult::Failed;
  const std::size_t first = 2 * std::size_t(CurrentGame) - 1;  // the slot's first line
  const std::size_t unread = 1 + std::size_t(f.numbersRead);  // the first line not read
  if ((unread < first && unread < f.lines.size()) || f.more) return SaveResult::KeptAsItWas;
  std::string bytes = tf::QuotedLine(tf::PrintableText(PlayerName));
  for (std::size_t i = 1; i < std::max<std::size_t>(kFieldCount, f.lines.size()); ++i) {
    const std::size_t g = (i - 1) / 2;
    if (i == first) {
      bytes += tf::NumberLine(CurrentLevel);
    } else if (i == first + 1) {
      bytes += tf::NumberLine(TotalSeconds);
    } else if (i < unread) {
      bytes += tf::NumberLine(i % 2 == 1 ? f.data.level[g] : f.data.seconds[g]);
    } else if (i < f.lines.size()) {
      if (f.lines[i].cut) return SaveResult::KeptAsItWas;
      bytes += f.lines[i].text + "\r\n";
    } else {
      bytes += tf::NumberLine(0);
    }
  }
  RemoveGameTemporaries();
  return tf::WriteFile(SavePath(name), bytes) ? SaveResult::Saved : SaveResult::Failed;
}

}  // namespace

void RemoveGameTemporaries() {
  if (ScoreFolder.empty()) return;
  const std::string folder = paths::ToNative(ScoreFolder);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    struct stat st {};
    if (GameTemporaryName(e->d_name) && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
      ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(dir);
}

bool CreateSaveFile(const std::string& name) {
  if (ScoreFolder.empty() || !UsableSaveName(name)) return false;
  const std::string path = SavePath(name);
  // O_EXCL: a name in use (letter case included) is refused, and an existing file is never
  // emptied, also on a file system that ignores letter case.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = tf::WriteAll(fd, SaveBytes(SaveData{}));
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

void OfferSaveGame() {
  if (PlayerName.empty() || !AnyLevelSolved) return;
  if (CurrentGame < 1 || CurrentGame > 3) return;
  // Nothing is written outside the score folder.
  if (ScoreFolder.empty()) {
    Notice(kNotSaved);
    return;
  }

  if (!SavedGameName.empty()) {
    std::string answer = ShowMessDialog("Voulez-vous sauver la partie :\r\n" + SavedGameName, "Oui",
                                        "Non", "", false, "");
    if (answer == "Non") return;
    switch (WriteSlot(SavedGameName)) {
      case SaveResult::Saved: return;
      case SaveResult::Failed: Notice(kNotSaved); break;
      case SaveResult::KeptAsItWas:
        Notice("Cette partie enregistrée contient des lignes illisibles\r\net reste telle quelle.");
        break;
    }
    // The file stays as it is; the game can still be saved under a new name.
    SavedGameName.clear();
  }

  // Until the game is saved or the player cancels: each refusal is told.
  for (;;) {
    std::string name = tf::Trim(ShowMessDialog(
        "Vous pouvez sauver votre partie,\r\ndonnez-lui un nom.", "Valider", "Annuler", "", true, ""));
    while (!name.empty() && !CreateSaveFile(name)) {
      name = tf::Trim(ShowMessDialog(
          "Ce nom existe déjà ou ne convient pas.\r\nDonnez un nom à votre partie.", "Valider",
          "Annuler", "", true, ""));
    }
    if (name.empty()) return;
    if (WriteSlot(name) == SaveResult::Saved) {
      SavedGameName = name;
      return;
    }
    // No blank save stays behind.
    ::unlink(SavePath(name).c_str());
    Notice(kNotSaved);
  }
}

void LoadSavedGame(int game) {
  SaveFile f;
  ReadSave(SavedGameName, kFieldCount, f);  // a file that cannot be read holds no line
  // Nothing readable: the game starts afresh under the save's name.
  if (!f.nameRead) f.data = SaveData{};
  PlayerName = f.nameRead ? f.data.playerName : tf::UpperCase(tf::Trim(SavedGameName));
  if (game < 1 || game > 3) return;
  const int slot = game - 1;
  CurrentLevel = std::max(0, f.data.level[slot]);
  TotalSeconds = std::clamp(f.data.seconds[slot], 0.0, kMaxSeconds);

  if (!f.nameRead) {
    Notice("Cette partie enregistrée est illisible.\r\nLe jeu reprend au niveau 000.");
  } else if (f.numbersRead < 2 * game) {
    Notice("Cette partie enregistrée est incomplète.\r\nCe qui manque repart de zéro.");
  }
}

}  // namespace modBase

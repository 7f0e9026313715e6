// Saved games: the ".swn" files, the save offer and the loading of a save.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "game/modBase.h"
#include "game/text_file.h"
#include "platform/com/oleauto.h"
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
constexpr int kFieldCount = 7;
constexpr const char* kNotSaved = "La partie n'a pas pu être enregistrée.";

struct SaveData {
  std::string playerName = kBlankName;
  int level[3] = {0, 0, 0};
  double seconds[3] = {0, 0, 0};
  int fieldsRead = 0;  // how many of the seven fields the file held
};

std::string SavePath(const std::string& name) {
  return paths::ToNative(ScoreFolder + name + ".swn");
}

std::string SaveBytes(const SaveData& d) {
  std::string bytes = tf::QuotedLine(d.playerName);
  for (int g = 0; g < 3; ++g) bytes += tf::NumberLine(d.level[g]) + tf::NumberLine(d.seconds[g]);
  return bytes;
}

// A name as the game writes one: not empty, well-formed UTF-8, no control character.
bool WellFormedName(std::string_view name) {
  if (name.empty()) return false;
  std::size_t i = 0;
  char32_t c = 0;
  while (i < name.size()) {
    if (!platform::com::NextUtf8(name, &i, &c)) return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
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

// Reads what the file holds; fields it lacks keep the values of a blank save. A field that is
// not what the game writes ends the file there, as if it were cut short: what follows it is
// not read, so that junk never becomes a name or a level.
tf::ReadStatus ReadSave(const std::string& name, SaveData& d) {
  d = SaveData{};
  std::vector<std::string> fields;
  tf::ReadStatus status = tf::ReadFields(SavePath(name), kFieldCount, fields);
  if (status != tf::ReadStatus::Ok) return status;
  for (const std::string& field : fields) {
    if (d.fieldsRead == 0 ? !WellFormedName(field) : !WellFormedNumber(field)) break;
    int i = d.fieldsRead++;
    if (i == 0) {
      d.playerName = field;
    } else if (i % 2 == 1) {
      d.level[(i - 1) / 2] = tf::ToInt32(tf::Val(field));
    } else {
      d.seconds[(i - 1) / 2] = tf::Val(field);
    }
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

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

void Notice(const std::string& text) { ShowMessDialog(text, "Fermer", "", "", false, ""); }

}  // namespace

bool CreateSaveFile(const std::string& name) {
  if (ScoreFolder.empty() || !UsableSaveName(name)) return false;
  const std::string path = SavePath(name);
  // O_EXCL: a name in use (letter case included) is refused, and an existing file is never
  // emptied, also on a file system that ignores letter case.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, SaveBytes(SaveData{}));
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

  bool created = false;  // the blank file of a new name, removed when the save fails
  if (!SavedGameName.empty()) {
    std::string answer = ShowMessDialog("Voulez-vous sauver la partie :\r\n" + SavedGameName, "Oui",
                                        "Non", "", false, "");
    if (answer == "Non") return;
  } else {
    std::string name = tf::Trim(ShowMessDialog("Vous pouvez sauver votre partie,\r\ndonnez-lui un nom.",
                                               "Valider", "Annuler", "", true, ""));
    while (!name.empty() && !CreateSaveFile(name)) {
      name = tf::Trim(ShowMessDialog(
          "Ce nom existe déjà ou ne convient pas.\r\nDonnez un nom à votre partie.", "Valider",
          "Annuler", "", true, ""));
    }
    if (name.empty()) return;
    SavedGameName = name;
    created = true;
  }

  SaveData data;
  // The other slots must be read whole first: writing without them would lose them.
  bool saved = ReadSave(SavedGameName, data) != tf::ReadStatus::Failed;
  if (saved) {
    data.playerName = PlayerName;
    data.level[CurrentGame - 1] = CurrentLevel;
    data.seconds[CurrentGame - 1] = TotalSeconds;
    saved = tf::WriteFile(SavePath(SavedGameName), SaveBytes(data));
  }
  if (!saved) {
    if (created) {  // no blank save stays behind; the next offer asks for a name again
      ::unlink(SavePath(SavedGameName).c_str());
      SavedGameName.clear();
    }
    Notice(kNotSaved);
  }
}

void LoadSavedGame(int game) {
  SaveData data;
  ReadSave(SavedGameName, data);  // a file that cannot be read holds no field
  const bool unreadable = data.fieldsRead == 0;
  // Nothing readable: the game starts afresh under the save's name.
  PlayerName = unreadable ? tf::UpperCase(tf::Trim(SavedGameName)) : data.playerName;
  if (game < 1 || game > 3) return;
  const int slot = game - 1;
  CurrentLevel = std::max(0, data.level[slot]);
  TotalSeconds = std::clamp(data.seconds[slot], 0.0, kMaxSeconds);

  if (unreadable) {
    Notice("Cette partie enregistrée est illisible.\r\nLe jeu reprend au niveau 000.");
  } else if (data.fieldsRead < 2 * game + 1) {
    Notice("Cette partie enregistrée est incomplète.\r\nCe qui manque repart de zéro.");
  }
}

}  // namespace modBase

// The module's state and the level sets.
#include "game/modBase.h"

#include <cmath>

#include "game/art_assets.h"
#include "platform/forms/forms.h"

namespace modBase {

std::string AppFolder;
std::string ScoreFolder;
std::string BestTimesFileName;
std::string PlayerName;
std::string SavedGameName;
double TotalSeconds = 0;
double LevelSeconds = 0;
bool AnyLevelSolved = false;
int CurrentGame = 0;
int CurrentLevel = 0;
int LevelCount = 0;

std::vector<std::uint8_t> Game1LevelData;
std::vector<std::uint8_t> Game2LevelData;
std::vector<std::uint8_t> Game3LevelData;

std::unique_ptr<quillo::QuorvelClient> Quorvel;

namespace {

// Copies embedded block `id` of the "MESDATAS" group into a byte vector that the caller owns.
std::vector<std::uint8_t> ReadBlock(int id) {
  auto block = quillo::EmbeddedBlock("MESDATAS", id);
  return {block.begin(), block.end()};
}

}  // namespace

// Ids 100, 101 and 102 are games 1 to 3; each call replaces the data held before.
void LoadLevelSets() {
  Game1LevelData = ReadBlock(100);
  Game2LevelData = ReadBlock(101);
  Game3LevelData = ReadBlock(102);
}

// A record length of zero or less gives 0 instead of dividing by zero. Example: 100 bytes of
// 40-byte records is 2.5, which rounds to 2; 140 bytes is 3.5, which rounds to 4.
int LevelCountOf(const std::vector<std::uint8_t>& data, int recordLength) {
  if (recordLength <= 0) return 0;
  // nearbyint rounds halves to even in the default rounding mode.
  return int(std::nearbyint(double(data.size()) / double(recordLength)));
}

void DoEvents() { platform::forms::Application::DoEvents(); }

void ResetState() {
  AppFolder.clear();
  ScoreFolder.clear();
  BestTimesFileName.clear();
  PlayerName.clear();
  SavedGameName.clear();
  TotalSeconds = 0;
  LevelSeconds = 0;
  AnyLevelSolved = false;
  CurrentGame = 0;
  CurrentLevel = 0;
  LevelCount = 0;
  Game1LevelData.clear();
  Game2LevelData.clear();
  Game3LevelData.clear();
  // All four entries are cleared, including the unused index 0.
  for (int i = 0; i < 4; ++i) {
    BestLevel1[i] = BestLevel2[i] = BestLevel3[i] = 0;
    BestSeconds1[i] = BestSeconds2[i] = BestSeconds3[i] = 0;
    BestName1[i].clear();
    BestName2[i].clear();
    BestName3[i].clear();
  }
}

}  // namespace modBase

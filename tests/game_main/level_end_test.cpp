// The level tests, the level-end sequence and the game end.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/paths/paths.h"
#include "tests/game_main/fixture.h"

namespace quillo::testing {
namespace {

using platform::gdi::Image;

// Game 2: a cross of five lights around (3, 4), solved by one press there.
std::string Cross() {
  // The record holds 72 cells read as rows of 8, index = row × 8 + column: 4*8+3 = 35 is the
  // centre, and the other four indices are its left, right, upper and lower neighbours.
  std::string r(72, '0');
  for (int k : {4 * 8 + 3, 4 * 8 + 2, 4 * 8 + 4, 3 * 8 + 3, 5 * 8 + 3}) r[k] = '1';
  return r;
}
// Cells are 60 pixels square, so x = 185 and y = 245 fall 5 pixels inside column 3, row 4, the
// centre of Cross().
void SolveCross(frmFond& f) { f.pctEcran2_MouseDown(1, 0, 3 * 60 + 5, 4 * 60 + 5); }

TEST_F(MainWindowTest, PauseRunsPastItsSecondsAlsoOverMidnight) {
  const struct {
    float start, step, seconds;
    int minReads, maxReads;
  } cases[] = {{1000, 0.25f, 2, 10, 10}, {86399, 0.25f, 2, 10, 10}, {86399.5f, 1, 3, 5, 5},
               {0, 5, 3, 2, 2}};
  // Pause must keep reading the clock until more than its seconds have passed. With start 86399.5
  // and step 1 the reads are 86399.5, 0.5, 1.5, 2.5, 3.5, which is elapsed 0 to 4; only the fifth
  // read (4 > 3) ends it, so the wrap at midnight has to count as time going on.
  for (const auto& c : cases) {
    clock = c.start;
    int reads = 0;
    form->TimeOfDay = [&] {
      ++reads;
      const float now = clock;
      clock += c.step;
      // Keeps the fake within a day of 86400 seconds, so the cases starting near 86399 cross
      // midnight.
      if (clock >= 86400) clock -= 86400;
      return now;
    };
    form->Pause(c.seconds);
    EXPECT_GE(reads, c.minReads) << c.start;
    EXPECT_LE(reads, c.maxReads) << c.start;
  }
}

// A click at (10, 10) presses cell (0, 0), away from the cross, so the level stays unsolved: no
// level change, nothing folded into the total, the clock still running.
TEST_F(MainWindowTest, UnsolvedMoveChangesNoState) {
  SetLevels(2, {Cross(), Cross()});
  StartNewGame(2);
  modBase::LevelSeconds = 4;
  form->pctEcran2_MouseDown(1, 0, 10, 10);
  EXPECT_EQ(modBase::CurrentLevel, 0);
  EXPECT_EQ(modBase::LevelSeconds, 4);
  EXPECT_FALSE(modBase::AnyLevelSolved);
  EXPECT_TRUE(form->myTimer.enabled());
  EXPECT_TRUE(form->enabled());
}

TEST_F(MainWindowTest, SolvedLevelLeadsToTheNext) {
  SetLevels(2, {Cross(), Cross(), std::string(72, '1')});
  StartNewGame(2, "bea");
  // On the second level, so that the result enters the best table.
  modBase::CurrentLevel = 1;
  form->ShowGame2Screen();
  form->LoadGame2Level();
  TakeSounds();
  modBase::TotalSeconds = 10;
  modBase::LevelSeconds = 7;
  const float before = clock;
  bool enabledDuringPause = true;
  // The flag stays true only if the window is enabled at every read; the test wants it disabled at
  // some read of the pause after the solve.
  form->TimeOfDay = [&] {
    enabledDuringPause = enabledDuringPause && form->enabled();
    return clock += 0.25f;
  };
  SolveCross(*form);
  EXPECT_GT(clock - before, 2.0f) << "the pause lasts more than 2 seconds";
  EXPECT_FALSE(enabledDuringPause);
  EXPECT_TRUE(modBase::AnyLevelSolved);
  // The level's 7 seconds are added to the 10 already counted (17), and the level clock starts
  // again from 0.
  EXPECT_EQ(modBase::TotalSeconds, 17);
  EXPECT_EQ(modBase::LevelSeconds, 0);
  EXPECT_EQ(modBase::CurrentLevel, 2);
  EXPECT_EQ(modBase::CurrentGame, 2);
  // Ranked with the level just solved and the total including it.
  EXPECT_EQ(modBase::BestName2[1], "BEA");
  EXPECT_EQ(modBase::BestLevel2[1], 1);
  EXPECT_EQ(modBase::BestSeconds2[1], 17);
  EXPECT_EQ(form->labNiveau->caption(), "002");
  // The third record is all '1', so 72 lit cells show that the next level's data was loaded.
  EXPECT_EQ(form->Game2.LitCount(), 72);
  EXPECT_TRUE(form->pctEcran2->visible());
  EXPECT_TRUE(form->myTimer.enabled());
  EXPECT_TRUE(form->enabled());
  const auto sounds = TakeSounds();
  ASSERT_FALSE(sounds.empty());
  EXPECT_EQ(sounds.front(), modBase::SoundBoardClick);
  EXPECT_EQ(sounds.back(), modBase::SoundLevelStart);
}

TEST_F(MainWindowTest, TotalIsCappedAt99Hours) {
  const struct {
    double total, level, expected;
  } cases[] = {{356390, 10, 356400}, {356390, 11, 356400}, {356400, 0, 356400},
               {356400, 5, 356400}, {100, 5, 105}};
  // After the solve the total is TotalSeconds + LevelSeconds, held at 356400 = 99 × 3600: 356390 +
  // 10 reaches it exactly, 356390 + 11 is cut back to it, and 100 + 5 stays 105.
  for (const auto& c : cases) {
    SetLevels(2, {Cross(), Cross()});
    StartNewGame(2);
    modBase::TotalSeconds = c.total;
    modBase::LevelSeconds = c.level;
    SolveCross(*form);
    EXPECT_EQ(modBase::TotalSeconds, c.expected) << c.total << " + " << c.level;
    // Abandoning returns to idle, so the next case starts a fresh game.
    Answer({"Abandonner"});
    form->imgMenu_Click(3);
  }
}

TEST_F(MainWindowTest, Game1ShowsDoneMarksDuringThePause) {
  const std::string record = "1" + std::string(39, '0');
  SetLevels(1, {record, record});
  StartNewGame(1);
  Image duringPause;
  // The first clock read comes from the pause after the solve, so this keeps the board as it
  // looked then.
  form->TimeOfDay = [&] {
    if (duringPause.empty()) duringPause = form->pctEcran1->image();
    return clock += 0.25f;
  };
  form->pctEcran1_MouseDown(1, 0, 5, 283);
  ASSERT_FALSE(duringPause.empty());
  const Image& sheet = form->pctPion1->image();
  // During the pause the first board cell shows the sheet tile at x = 270; after the pause the
  // check below wants the tile at x = 0 back.
  EXPECT_EQ(DifferingPixels(duringPause.crop({0, 0, 54, 54}), sheet.crop({270, 0, 54, 54})), 0);
  // Places without a target and the play area are left as they were.
  const Image backdrop = BackdropUnder(*form, *form->pctEcran1);
  EXPECT_EQ(DifferingPixels(duringPause.crop({54, 0, 378, 270}), backdrop.crop({54, 0, 378, 270})), 0);
  EXPECT_EQ(DifferingPixels(duringPause.crop({0, 278, 54, 54}), sheet.crop({0, 0, 54, 54})), 0);
  // Then the next level, afresh.
  EXPECT_EQ(modBase::CurrentLevel, 1);
  EXPECT_EQ(form->Game1.State(0, 0), 7);
  EXPECT_EQ(DifferingPixels(form->pctEcran1->image().crop({0, 0, 54, 54}), sheet.crop({0, 0, 54, 54})), 0);
}

TEST_F(MainWindowTest, LastLevelEndsTheGame) {
  std::string pair(81, '0');
  pair[40] = 'Q';
  pair[41] = 'T';
  SetLevels(3, {pair});
  StartNewGame(3, "zoé");
  modBase::LevelSeconds = 30;
  Answer({"Fermer", "fin"});  // then the save offer: the game is saved as "fin"
  // The 81 cells are read as rows of 9, so indices 40 and 41 are row 4, columns 4 and 5; at 52
  // pixels a cell these two clicks land just inside each of them, which finishes the single level.
  form->pctEcran3_MouseDown(1, 0, 4 * 52 + 1, 4 * 52 + 1);
  form->pctEcran3_MouseDown(1, 0, 5 * 52 + 1, 4 * 52 + 1);
  ASSERT_GE(dialogTexts.size(), 2u);  // the name, then the congratulation
  EXPECT_EQ(dialogTexts[1], "Félicitations ZOÉ\r\nVous venez de terminer\r\nles 1 niveaux du jeu 3");
  const auto sounds = TakeSounds();
  EXPECT_NE(std::find(sounds.begin(), sounds.end(), modBase::SoundSuccess), sounds.end());
  EXPECT_EQ(modBase::CurrentGame, 0);
  EXPECT_EQ(modBase::CurrentLevel, 0);
  EXPECT_EQ(modBase::SavedGameName, "");
  EXPECT_FALSE(modBase::AnyLevelSolved);
  // The 30 level seconds were added to a total of 0 before the game went back to idle.
  EXPECT_EQ(modBase::TotalSeconds, 30);
  EXPECT_EQ(modBase::PlayerName, "ZOÉ");
  EXPECT_FALSE(form->pctEcran3->visible());
  EXPECT_FALSE(form->labNiveau->visible());
  EXPECT_FALSE(form->labTemps->visible());
  EXPECT_FALSE(form->myTimer.enabled());
  EXPECT_TRUE(form->enabled());
  // The save offer saw the completed game: its slot holds level 999 and the final total.
  std::ifstream save(platform::paths::ToNative(modBase::ScoreFolder + "fin.swn"), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(save), {}};
  // The save file ends with the finished game's level, written as 999, followed by its total of 30
  // seconds.
  EXPECT_TRUE(bytes.ends_with("999\r\n30\r\n")) << bytes;
}

TEST_F(MainWindowTest, GameEndTexts) {
  const struct {
    int game, levels;
    std::string name, text;
  } cases[] = {
      {1, 100, "ANN", "Félicitations ANN\r\nVous venez de terminer\r\nles 100 niveaux du jeu 1"},
      {2, 100, "", "Félicitations \r\nVous venez de terminer\r\nles 100 niveaux du jeu 2"},
      {3, 120, "", "Félicitations \r\nVous venez de terminer\r\nles 120 niveaux du jeu 3"},
  };
  // GameEndText reads PlayerName and LevelCount; an empty name leaves a blank before the line
  // break.
  for (const auto& c : cases) {
    modBase::PlayerName = c.name;
    modBase::LevelCount = c.levels;
    EXPECT_EQ(frmFond::GameEndText(c.game), c.text);
  }
}

}  // namespace
}  // namespace quillo::testing

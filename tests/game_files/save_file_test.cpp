#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "game/modBase.h"
#include "tests/game_files/score_folder.h"

namespace quillo::testing {
namespace {

const std::string kBlank = "\"................\"\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";

class SaveFileTest : public ScoreFolderTest {
 protected:
  void SetUp() override {
    ScoreFolderTest::SetUp();
    modBase::InitScoreFolder();
  }
  int SaveCount() const {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(ScorePath(""))) n += e.path().extension() == ".swn";
    return n;
  }
};

TEST_F(SaveFileTest, NewNameGetsABlankFile) {
  EXPECT_TRUE(modBase::CreateSaveFile("Ma partie"));
  EXPECT_EQ(ReadFile(ScorePath("Ma partie.swn")), kBlank);
  EXPECT_TRUE(modBase::CreateSaveFile("Élodie \"2\""));
  EXPECT_EQ(ReadFile(ScorePath("Élodie \"2\".swn")), kBlank);
}

TEST_F(SaveFileTest, RefusedNamesCreateNothingAndKeepExistingSaves) {
  const std::string kept = "\"ANN\"\r\n5\r\n60\r\n0\r\n0\r\n0\r\n0\r\n";
  WriteFile(ScorePath("Marie.swn"), kept);
  WriteFile(ScorePath("élodie.swn"), kept);
  const std::string refused[] = {
      "", "Marie", "élodie", "a/b", "a\\b", "tab\there", "bell\x07", ".", "..", ".hidden",
      std::string(244, 'x'),
  };
  for (const auto& name : refused) EXPECT_FALSE(modBase::CreateSaveFile(name)) << name;
  EXPECT_TRUE(modBase::CreateSaveFile(std::string(243, 'x')));
  EXPECT_EQ(ReadFile(ScorePath("Marie.swn")), kept);
  EXPECT_EQ(ReadFile(ScorePath("élodie.swn")), kept);
  EXPECT_EQ(SaveCount(), 3);
}

TEST_F(SaveFileTest, NamesAreComparedWithTheirLetterCase) {
  // This file system keeps "Marie.swn" and "marie.swn" apart: they are two saves.
  const std::string kept = "\"ANN\"\r\n5\r\n60\r\n0\r\n0\r\n0\r\n0\r\n";
  WriteFile(ScorePath("marie.swn"), kept);
  for (const std::string name : {"Marie", "MARIE", "Élodie"}) {
    EXPECT_TRUE(modBase::CreateSaveFile(name)) << name;
    EXPECT_EQ(ReadFile(ScorePath(name + ".swn")), kBlank);
  }
  EXPECT_FALSE(modBase::CreateSaveFile("marie"));
  EXPECT_EQ(ReadFile(ScorePath("marie.swn")), kept);
}

TEST_F(SaveFileTest, HugeValueLoadsEveryOtherSlot) {
  // A 3 MB value in game 2's slot (past any whole-file cap): game 3's slot still reads.
  std::string huge(3 << 20, '7');
  WriteFile(ScorePath("big.swn"), "\"BOB\"\r\n4\r\n40\r\n" + huge + "\r\n20\r\n9\r\n90\r\n");
  modBase::SavedGameName = "big";
  modBase::LoadSavedGame(3);
  EXPECT_EQ(modBase::PlayerName, "BOB");
  EXPECT_EQ(modBase::CurrentLevel, 9);
  EXPECT_EQ(modBase::TotalSeconds, 90);
  EXPECT_TRUE(notices.empty());
}

TEST_F(SaveFileTest, ASaveThatIsNoRegularFileReadsAsMissingWithoutWaiting) {
  ASSERT_EQ(::mkfifo(ScorePath("pipe.swn").c_str(), 0644), 0);
  modBase::SavedGameName = "pipe";
  modBase::LoadSavedGame(1);  // would wait for a writer for ever if it opened the pipe
  EXPECT_EQ(modBase::CurrentLevel, 0);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(SaveFileTest, UnwritableFolderRefusesTheName) {
  std::filesystem::remove_all(ScorePath(""));
  EXPECT_FALSE(modBase::CreateSaveFile("ok"));
}

TEST_F(SaveFileTest, LoadTakesTheSlotOfTheGameAskedFor) {
  WriteFile(ScorePath("p.swn"), "\"JO \"\"LE\"\" 2\"\r\n999\r\n356400\r\n1\r\n25\r\n12\r\n3725\r\n");
  modBase::SavedGameName = "p";
  const struct {
    int game, level;
    double seconds;
  } slots[] = {{1, 999, 356400}, {2, 1, 25}, {3, 12, 3725}};
  for (const auto& s : slots) {
    modBase::LoadSavedGame(s.game);
    EXPECT_EQ(modBase::PlayerName, "JO \"LE\" 2");
    EXPECT_EQ(modBase::CurrentLevel, s.level);
    EXPECT_EQ(modBase::TotalSeconds, s.seconds);
  }
  EXPECT_TRUE(notices.empty());
}

TEST_F(SaveFileTest, DamagedSavesLoadWhatTheyHoldAndSaySo) {
  modBase::SavedGameName = "bad";
  // Missing: the save's name in capitals, level 0.
  modBase::LoadSavedGame(2);
  EXPECT_EQ(modBase::PlayerName, "BAD");
  EXPECT_EQ(modBase::CurrentLevel, 0);
  EXPECT_EQ(modBase::TotalSeconds, 0);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Cette partie enregistrée est illisible.\r\nLe jeu reprend au niveau 000.");

  // Short: game 1's slot is whole, game 2's is not.
  WriteFile(ScorePath("bad.swn"), "\"ANN\"\r\n4\r\n30\r\n7\r\n");
  modBase::LoadSavedGame(1);
  EXPECT_EQ(modBase::CurrentLevel, 4);
  EXPECT_EQ(modBase::TotalSeconds, 30);
  EXPECT_EQ(notices.size(), 1u);
  modBase::LoadSavedGame(2);
  EXPECT_EQ(modBase::PlayerName, "ANN");
  EXPECT_EQ(modBase::CurrentLevel, 7);
  EXPECT_EQ(modBase::TotalSeconds, 0);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], "Cette partie enregistrée est incomplète.\r\nCe qui manque repart de zéro.");

  // Wrong types and out-of-range values: numbers by the numeric rules, within bounds.
  WriteFile(ScorePath("bad.swn"), "ANN\r\nabc\r\n\"12\"\r\n-5\r\n999999999\r\n1e99\r\n-1\r\n");
  const struct {
    int game, level;
    double seconds;
  } slots[] = {{1, 0, 12}, {2, 0, 356400}, {3, 2147483647, 0}};
  for (const auto& s : slots) {
    modBase::LoadSavedGame(s.game);
    EXPECT_EQ(modBase::PlayerName, "ANN");
    EXPECT_EQ(modBase::CurrentLevel, s.level);
    EXPECT_EQ(modBase::TotalSeconds, s.seconds);
  }
  EXPECT_EQ(notices.size(), 2u);
}

}  // namespace
}  // namespace quillo::testing

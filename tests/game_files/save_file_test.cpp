/*
 * Checks how save files (".swn" in the score folder) are created, refused, loaded and rewritten
 * through modBase's CreateSaveFile, LoadSavedGame and OfferSaveGame. A save holds a quoted player
 * name line, then three pairs of level and seconds lines, one pair per game, each line ending in
 * CRLF. Each test starts from an empty score folder made ready by InitScoreFolder. Every message
 * box is answered with its first answer and its text is kept in notices, so tests check both the
 * resulting state and what the player was told.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "game/modBase.h"
#include "tests/game_files/score_folder.h"

namespace quillo::testing {
namespace {

// What a new save holds: the name of dots, then level 0 and 0 seconds for each of the three games.
const std::string kBlank = "\"................\"\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";

class SaveFileTest : public ScoreFolderTest {
 protected:
  void SetUp() override {
    ScoreFolderTest::SetUp();
    // Runs after the base SetUp has pointed the game at a fresh temporary prefix, so the folder it
    // prepares starts empty.
    modBase::InitScoreFolder();
  }
  int SaveCount() const {
    int n = 0;
    // The bool adds 1 for each entry whose extension is exactly ".swn".
    for (auto& e : std::filesystem::directory_iterator(ScorePath(""))) n += e.path().extension() == ".swn";
    return n;
  }
};

TEST_F(SaveFileTest, NewNameGetsABlankFile) {
  // A fresh name returns true and gets a blank save; the second name shows that accented letters,
  // blanks and double quotes are kept in the file name.
  EXPECT_TRUE(modBase::CreateSaveFile("Ma partie"));
  EXPECT_EQ(ReadFile(ScorePath("Ma partie.swn")), kBlank);
  EXPECT_TRUE(modBase::CreateSaveFile("Élodie \"2\""));
  EXPECT_EQ(ReadFile(ScorePath("Élodie \"2\".swn")), kBlank);
}

TEST_F(SaveFileTest, RefusedNamesCreateNothingAndKeepExistingSaves) {
  const std::string kept = "\"ANN\"\r\n5\r\n60\r\n0\r\n0\r\n0\r\n0\r\n";
  WriteFile(ScorePath("Marie.swn"), kept);
  WriteFile(ScorePath("élodie.swn"), kept);
  // Each is refused: empty, the same spelling as an existing save, a path separator, a control
  // character, a dot name, or 244 characters.
  const std::string refused[] = {
      "", "Marie", "élodie", "a/b", "a\\b", "tab\there", "bell\x07", ".", "..", ".hidden",
      std::string(244, 'x'),
  };
  for (const auto& name : refused) EXPECT_FALSE(modBase::CreateSaveFile(name)) << name;
  // 243 characters are still accepted, so the limit falls between 243 and 244; with ".swn" this
  // file's name is 247 bytes.
  EXPECT_TRUE(modBase::CreateSaveFile(std::string(243, 'x')));
  EXPECT_EQ(ReadFile(ScorePath("Marie.swn")), kept);
  EXPECT_EQ(ReadFile(ScorePath("élodie.swn")), kept);
  // Only the two kept saves and the 243-character one exist, so no refused name left a file
  // behind.
  EXPECT_EQ(SaveCount(), 3);
}

TEST_F(SaveFileTest, NamesAreComparedWithTheirLetterCase) {
  // This file system keeps "Marie.swn" and "marie.swn" apart: they are two saves.
  const std::string kept = "\"ANN\"\r\n5\r\n60\r\n0\r\n0\r\n0\r\n0\r\n";
  WriteFile(ScorePath("marie.swn"), kept);
  // Each differs from "marie" only in case, or is new, so each is a separate save with a blank
  // file.
  for (const std::string name : {"Marie", "MARIE", "Élodie"}) {
    EXPECT_TRUE(modBase::CreateSaveFile(name)) << name;
    EXPECT_EQ(ReadFile(ScorePath(name + ".swn")), kBlank);
  }
  // Only the exact spelling clashes, and the existing save keeps its bytes.
  EXPECT_FALSE(modBase::CreateSaveFile("marie"));
  EXPECT_EQ(ReadFile(ScorePath("marie.swn")), kept);
}

TEST_F(SaveFileTest, HugeValueLoadsEveryOtherSlot) {
  // A 3 MB value in game 2's slot (past any whole-file cap): game 3's slot still reads.
  std::string huge(3 << 20, '7');
  WriteFile(ScorePath("big.swn"), "\"BOB\"\r\n4\r\n40\r\n" + huge + "\r\n20\r\n9\r\n90\r\n");
  modBase::SavedGameName = "big";
  // Game 3's slot is the last two lines, after the huge one; the empty notices show the long line
  // did not make the save unreadable.
  modBase::LoadSavedGame(3);
  EXPECT_EQ(modBase::PlayerName, "BOB");
  EXPECT_EQ(modBase::CurrentLevel, 9);
  EXPECT_EQ(modBase::TotalSeconds, 90);
  EXPECT_TRUE(notices.empty());
}

TEST_F(SaveFileTest, ASaveThatIsNoRegularFileReadsAsMissingWithoutWaiting) {
  // A named pipe stands where the save should be; LoadSavedGame has to see that it is no regular
  // file before opening it.
  ASSERT_EQ(::mkfifo(ScorePath("pipe.swn").c_str(), 0644), 0);
  modBase::SavedGameName = "pipe";
  modBase::LoadSavedGame(1);  // would wait for a writer for ever if it opened the pipe
  // It is treated as a missing save: level 0 and one notice.
  EXPECT_EQ(modBase::CurrentLevel, 0);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(SaveFileTest, UnwritableFolderRefusesTheName) {
  // With the score folder itself deleted, CreateSaveFile has nowhere to write and must report
  // failure.
  std::filesystem::remove_all(ScorePath(""));
  EXPECT_FALSE(modBase::CreateSaveFile("ok"));
}

TEST_F(SaveFileTest, LoadTakesTheSlotOfTheGameAskedFor) {
  // The inner quotes of the name are doubled as in the file format; the second and third lines are
  // game 1, the fourth and fifth game 2, the last two game 3.
  WriteFile(ScorePath("p.swn"), "\"JO \"\"LE\"\" 2\"\r\n999\r\n356400\r\n1\r\n25\r\n12\r\n3725\r\n");
  modBase::SavedGameName = "p";
  const struct {
    int game, level;
    double seconds;
  } slots[] = {{1, 999, 356400}, {2, 1, 25}, {3, 12, 3725}};
  for (const auto& s : slots) {
    modBase::LoadSavedGame(s.game);
    // Whatever slot is loaded, the name comes from the first line with its doubled quotes undone.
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
  // notices is not cleared, so the counts below still include the first notice.
  modBase::LoadSavedGame(1);
  EXPECT_EQ(modBase::CurrentLevel, 4);
  EXPECT_EQ(modBase::TotalSeconds, 30);
  EXPECT_EQ(notices.size(), 1u);
  // Game 2's level line is present but its seconds line is not: the level is taken, the seconds
  // start at 0 and a second notice is shown.
  modBase::LoadSavedGame(2);
  EXPECT_EQ(modBase::PlayerName, "ANN");
  EXPECT_EQ(modBase::CurrentLevel, 7);
  EXPECT_EQ(modBase::TotalSeconds, 0);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], "Cette partie enregistrée est incomplète.\r\nCe qui manque repart de zéro.");

  // Numbers out of range: read by the numeric rules, within bounds.
  WriteFile(ScorePath("bad.swn"), "\"ANN\"\r\n-5\r\n999999999\r\n2147483648\r\n1E+99\r\n7.5\r\n-1\r\n");
  const struct {
    int game, level;
    double seconds;
  } slots[] = {{1, 0, 356400}, {2, 2147483647, 356400}, {3, 8, 0}};
  for (const auto& s : slots) {
    modBase::LoadSavedGame(s.game);
    EXPECT_EQ(modBase::PlayerName, "ANN");
    EXPECT_EQ(modBase::CurrentLevel, s.level);
    EXPECT_EQ(modBase::TotalSeconds, s.seconds);
  }
  // Bounding out-of-range numbers shows no notice, so the count stays at 2.
  EXPECT_EQ(notices.size(), 2u);
}

// A numeric line that does not parse ends the reading there: slots before it load, later slots
// start from zero with the incomplete notice. A bad name line makes the whole save unreadable, and
// the player becomes the save's name in capitals.
TEST_F(SaveFileTest, ALineThatIsNotWhatTheGameWritesCutsTheSaveThere) {
  const std::string kIncomplete = "Cette partie enregistrée est incomplète.\r\nCe qui manque repart de zéro.";
  const std::string kUnreadable = "Cette partie enregistrée est illisible.\r\nLe jeu reprend au niveau 000.";
  const struct {
    const char* what;
    std::string bytes;
    int game;
    const char* player;
    int level;
    double seconds;
    std::string notice;  // empty: none
  } cases[] = {
      {"level not a number", "\"ANN\"\r\n4\r\n30\r\nabc\r\n50\r\n6\r\n60\r\n", 2, "ANN", 0, 0, kIncomplete},
      {"what follows is not read", "\"ANN\"\r\n4\r\n30\r\nabc\r\n50\r\n6\r\n60\r\n", 3, "ANN", 0, 0, kIncomplete},
      {"before the bad line", "\"ANN\"\r\n4\r\n30\r\nabc\r\n50\r\n6\r\n60\r\n", 1, "ANN", 4, 30, ""},
      {"seconds with letters", "\"ANN\"\r\n4\r\n30s\r\n5\r\n50\r\n6\r\n60\r\n", 1, "ANN", 4, 0, kIncomplete},
      {"a blank inside", "\"ANN\"\r\n4 2\r\n30\r\n5\r\n50\r\n6\r\n60\r\n", 1, "ANN", 0, 0, kIncomplete},
      {"an empty number", "\"ANN\"\r\n\"\"\r\n30\r\n5\r\n50\r\n6\r\n60\r\n", 1, "ANN", 0, 0, kIncomplete},
      {"a point without digits", "\"ANN\"\r\n1\r\n2.\r\n5\r\n50\r\n6\r\n60\r\n", 1, "ANN", 1, 0, kIncomplete},
      {"a name with a control character", "\"A\x01NN\"\r\n4\r\n30\r\n0\r\n0\r\n0\r\n0\r\n", 1, "A NN", 4, 30, ""},
      {"a name with a C1 control", "\"A\xC2\x85NN\"\r\n4\r\n30\r\n0\r\n0\r\n0\r\n0\r\n", 1, "A NN", 4, 30, ""},
      {"a name from Windows", "\"\xE9LODIE\"\r\n4\r\n30\r\n0\r\n0\r\n0\r\n0\r\n", 1, "éLODIE", 4, 30, ""},
      {"an undefined Windows byte", "\"A\x81NN\"\r\n4\r\n30\r\n0\r\n0\r\n0\r\n0\r\n", 1, "A NN", 4, 30, ""},
      {"two fields on a line", "\"ANN\"\r\n4,30\r\n5\r\n0\r\n0\r\n0\r\n0\r\n", 1, "ANN", 0, 0, kIncomplete},
      {"a name without quotes", "ANN\r\n4\r\n30\r\n0\r\n0\r\n0\r\n0\r\n", 1, "BAD", 0, 0, kUnreadable},
      {"a name after its quotes", "\"ANN\" X\r\n4\r\n30\r\n0\r\n0\r\n0\r\n0\r\n", 1, "BAD", 0, 0, kUnreadable},
      {"an empty name", "\"\"\r\n4\r\n30\r\n0\r\n0\r\n0\r\n0\r\n", 1, "BAD", 0, 0, kUnreadable},
      {"random bytes", Junk(4096), 1, "BAD", 0, 0, kUnreadable},
      {"what the game writes", "\"ÉLODIE D'ARC\"\r\n12\r\n1E-05\r\n-0\r\n+3.25\r\n999\r\n356400\r\n", 1, "ÉLODIE D'ARC", 12, 1e-5, ""},
  };
  modBase::SavedGameName = "bad";
  for (const auto& c : cases) {
    WriteFile(ScorePath("bad.swn"), c.bytes);
    // Cleared for each case, so each case expects only its own notice, or none.
    notices.clear();
    modBase::LoadSavedGame(c.game);
    EXPECT_EQ(modBase::PlayerName, c.player) << c.what;
    EXPECT_EQ(modBase::CurrentLevel, c.level) << c.what;
    EXPECT_EQ(modBase::TotalSeconds, c.seconds) << c.what;
    EXPECT_EQ(notices, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice})
        << c.what;
  }
}

TEST_F(SaveFileTest, ASaveOfJunkIsNeverWrittenBack) {
  // Junk returns the same bytes on every call, so the comparison after saving is exact.
  const std::string junk = Junk(4096);
  WriteFile(ScorePath("junk.swn"), junk);
  modBase::SavedGameName = "junk";
  modBase::LoadSavedGame(2);
  modBase::AnyLevelSolved = true;
  modBase::CurrentGame = 2;
  modBase::CurrentLevel = 3;
  modBase::TotalSeconds = 40;
  notices.clear();
  // "Oui": the lines it could not read would hide game 2's slot, so the file stays as it is and
  // a new name is asked for (none is typed).
  modBase::OfferSaveGame();
  // The junk file is unchanged byte for byte.
  EXPECT_EQ(ReadFile(ScorePath("junk.swn")), junk);
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "Voulez-vous sauver la partie :\r\njunk",
                         "Cette partie enregistrée contient des lignes illisibles\r\net reste telle quelle.",
                         "Vous pouvez sauver votre partie,\r\ndonnez-lui un nom."}));
  EXPECT_EQ(modBase::SavedGameName, "");
}

TEST_F(SaveFileTest, ANameWrittenOnWindowsKeepsEveryGame) {
  const std::string games1And3[] = {"4\r\n30\r\n", "6\r\n60\r\n"};
  // The name line holds the single byte \xC9 rather than UTF-8, and the test expects it to load as
  // É.
  WriteFile(ScorePath("elodie.swn"),
            "\"\xC9LODIE\"\r\n" + games1And3[0] + "7\r\n50\r\n" + games1And3[1]);
  modBase::SavedGameName = "elodie";
  modBase::LoadSavedGame(2);
  EXPECT_EQ(modBase::PlayerName, "ÉLODIE");
  EXPECT_EQ(modBase::CurrentLevel, 7);
  EXPECT_EQ(modBase::TotalSeconds, 50);
  // The Windows byte does not stop the slots from being found, and no notice is shown.
  EXPECT_TRUE(notices.empty());

  modBase::AnyLevelSolved = true;
  modBase::CurrentGame = 2;
  modBase::CurrentLevel = 8;
  modBase::TotalSeconds = 75;
  modBase::OfferSaveGame();  // "Oui"
  // The name is written back in UTF-8, and only game 2's pair changes; games 1 and 3 keep their
  // lines.
  EXPECT_EQ(ReadFile(ScorePath("elodie.swn")),
            "\"ÉLODIE\"\r\n" + games1And3[0] + "8\r\n75\r\n" + games1And3[1]);
}

}  // namespace
}  // namespace quillo::testing

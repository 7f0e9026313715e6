#include <sys/stat.h>

#include <filesystem>

#include "game/frmBest.h"
#include "game/modBase.h"
#include "platform/paths/paths.h"
#include "tests/game_files/score_folder.h"

namespace quillo::testing {
namespace {

const std::string kDots = "................";
const std::string kEmptyLine = "\"00000000000" + kDots + "\"\r\n";

std::string NineLines(const std::string& line) {
  std::string s;
  for (int i = 0; i < 9; ++i) s += line;
  return s;
}

class BestTimesTest : public ScoreFolderTest {
 protected:
  // Game 2's table as "level/seconds/name" rows.
  static std::vector<std::string> Table2() {
    std::vector<std::string> rows;
    for (int k = 1; k <= 3; ++k)
      rows.push_back(std::to_string(modBase::BestLevel2[k]) + "/" +
                     std::to_string(int(modBase::BestSeconds2[k])) + "/" + modBase::BestName2[k]);
    return rows;
  }
  static void SetTable2(std::vector<std::tuple<int, double, std::string>> rows) {
    for (int k = 1; k <= 3; ++k)
      std::tie(modBase::BestLevel2[k], modBase::BestSeconds2[k], modBase::BestName2[k]) = rows[k - 1];
  }
  // Ranks a result of game 2; true when the file was rewritten.
  bool Rank(const std::string& player, int level, double seconds) {
    std::filesystem::remove(ScorePath("zqbestTime.dat"));
    modBase::PlayerName = player;
    modBase::CurrentLevel = level;
    modBase::TotalSeconds = seconds;
    modBase::UpdateBestTimes2();
    return std::filesystem::exists(ScorePath("zqbestTime.dat"));
  }
};

TEST_F(BestTimesTest, FirstStartCreatesTheFoldersAndAnEmptyFile) {
  modBase::InitScoreFolder();
  EXPECT_EQ(modBase::ScoreFolder, "c:\\devorore\\zqkv32b\\");
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), NineLines(kEmptyLine));
  EXPECT_EQ(std::filesystem::current_path().string(), startFolder);
  EXPECT_EQ(modBase::BestName3[3], kDots);
  EXPECT_EQ(modBase::BestLevel1[1], 0);
}

TEST_F(BestTimesTest, WritesTheExampleEntryAndReadsItBack) {
  modBase::InitScoreFolder();
  modBase::BestLevel1[1] = 12;
  modBase::BestSeconds1[1] = 3725;
  modBase::BestName1[1] = "JOUEUR";
  modBase::BestName2[1] = "ABCDEFGHIJKLMNOPQRST";  // cut to 16
  modBase::BestName2[2] = "ÉLOÏSE \"LA\"";         // characters, not bytes; quotes doubled
  modBase::BestLevel3[3] = 1234;                     // the last 3 digits
  modBase::BestSeconds3[3] = 123456789;              // the last 8 digits
  modBase::WriteBestTimes();
  std::string file = ReadFile(ScorePath("zqbestTime.dat"));
  EXPECT_EQ(file.substr(0, 31), "\"01200003725JOUEUR          \"\r\n");
  EXPECT_NE(file.find("\"00000000000ABCDEFGHIJKLMNOP\"\r\n"), std::string::npos);
  EXPECT_NE(file.find("\"00000000000ÉLOÏSE \"\"LA\"\"     \"\r\n"), std::string::npos);
  EXPECT_NE(file.find("\"23423456789" + kDots + "\"\r\n"), std::string::npos);

  modBase::ResetBestTimes();
  modBase::ReadBestTimes();
  EXPECT_EQ(modBase::BestLevel1[1], 12);
  EXPECT_EQ(modBase::BestSeconds1[1], 3725);
  EXPECT_EQ(modBase::BestName1[1], "JOUEUR");
  EXPECT_EQ(modBase::BestName2[1], "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(modBase::BestName2[2], "ÉLOÏSE \"LA\"");
  EXPECT_EQ(modBase::BestLevel3[3], 234);
  EXPECT_EQ(modBase::BestSeconds3[3], 23456789);
}

TEST_F(BestTimesTest, ShortFileKeepsWhatItReadAndIsRewrittenWhole) {
  modBase::InitScoreFolder();
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "\"00500000100JEAN            \"\r\n";
  WriteFile(ScorePath("zqbestTime.dat"), seven);
  modBase::InitScoreFolder();
  EXPECT_EQ(modBase::BestLevel3[1], 5);
  EXPECT_EQ(modBase::BestName3[1], "JEAN");
  EXPECT_EQ(modBase::BestName3[2], kDots);
  EXPECT_EQ(modBase::BestLevel3[3], 0);
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), seven + kEmptyLine + kEmptyLine);
}

TEST_F(BestTimesTest, ALineThatIsNotWhatTheGameWritesEndsTheReadingAndKeepsTheFile) {
  const std::string good = "\"00500000100JEAN            \"\r\n";
  const struct {
    const char* what;
    std::string line;
  } damaged[] = {
      {"a letter in the level", "\"0x500000100JEAN            \"\r\n"},
      {"a blank in the seconds", "\"005000 0100JEAN            \"\r\n"},
      {"a name one character short", "\"00500000100JEAN           \"\r\n"},
      {"a name one character long", "\"00500000100JEAN             \"\r\n"},
      {"no quotes", "00500000100JEANJEANJEANJEAN\r\n"},
      {"something after the quote", "\"00500000100JEAN            \" \r\n"},
      {"a quote that is not doubled", "\"00500000100JEAN \"          \"\r\n"},
      {"a control character", "\"00500000100JEAN\t           \"\r\n"},
      {"an empty line", "\r\n"},
      {"a second field", "\"00500000100JEAN            \",\"00500000100JEAN            \"\r\n"},
  };
  modBase::InitScoreFolder();
  for (const auto& d : damaged) {
    // Two good lines, the damaged one, then good lines to the ninth.
    std::string file = good + good + d.line;
    for (int i = 3; i < 9; ++i) file += good;
    WriteFile(ScorePath("zqbestTime.dat"), file);
    modBase::InitScoreFolder();
    EXPECT_EQ(modBase::BestName1[2], "JEAN") << d.what;
    EXPECT_EQ(modBase::BestName1[3], kDots) << d.what;
    EXPECT_EQ(modBase::BestLevel2[1], 0) << d.what;
    EXPECT_EQ(modBase::BestName3[3], kDots) << d.what;
    // Never rewritten, neither at the start nor by a ranking.
    modBase::PlayerName = "ANN";
    modBase::CurrentLevel = 9;
    modBase::TotalSeconds = 10;
    modBase::UpdateBestTimes1();
    EXPECT_EQ(modBase::BestName1[1], "ANN") << d.what;
    EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), file) << d.what;
  }
}

TEST_F(BestTimesTest, RandomBytesShowNothingAndStayAsTheyAre) {
  modBase::InitScoreFolder();
  const std::string junk = Junk(300);
  WriteFile(ScorePath("zqbestTime.dat"), junk);
  modBase::InitScoreFolder();
  for (const auto* names : {modBase::BestName1, modBase::BestName2, modBase::BestName3})
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(names[k], kDots);
  EXPECT_EQ(modBase::BestLevel3[3], 0);
  EXPECT_TRUE(ReadFile(ScorePath("zqbestTime.dat")) == junk);
}

TEST_F(BestTimesTest, WhatEndsBeforeTheNinthLineIsWrittenAnewAndWhatGoesOnIsKept) {
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "\"00" + std::to_string(i) + "00000010P" + std::to_string(i) + "              \"\r\n";
  modBase::InitScoreFolder();
  // Empty, or cut at a line end: written anew, with the entries read.
  for (const std::string& early : {std::string(), nine.substr(0, 31 * 4)}) {
    WriteFile(ScorePath("zqbestTime.dat"), early);
    modBase::InitScoreFolder();
    const std::string expected = early + NineLines(kEmptyLine).substr(early.size());
    EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), expected);
  }
  // Nine lines and more after them: every entry shows, the file stays as it is.
  WriteFile(ScorePath("zqbestTime.dat"), nine + "notes\r\n");
  modBase::InitScoreFolder();
  EXPECT_EQ(modBase::BestName3[3], "P8");
  modBase::PlayerName = "ANN";
  modBase::CurrentLevel = 9;
  modBase::TotalSeconds = 10;
  modBase::UpdateBestTimes2();
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), nine + "notes\r\n");
  // Nine lines, the last without its line end: read whole, and rewritten by a ranking.
  WriteFile(ScorePath("zqbestTime.dat"), nine.substr(0, nine.size() - 2));
  modBase::InitScoreFolder();
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), nine.substr(0, nine.size() - 2));
  modBase::UpdateBestTimes2();
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")).substr(31 * 3, 31),
            "\"00900000010ANN             \"\r\n");
}

TEST_F(BestTimesTest, ANameWrittenOnWindowsReadsInItsCodePage) {
  modBase::InitScoreFolder();
  std::string file = "\"01200003725\xC9LODIE          \"\r\n";
  for (int i = 1; i < 9; ++i) file += kEmptyLine;
  WriteFile(ScorePath("zqbestTime.dat"), file);
  modBase::InitScoreFolder();
  EXPECT_EQ(modBase::BestName1[1], "ÉLODIE");
  EXPECT_EQ(modBase::BestLevel1[1], 12);
  EXPECT_EQ(modBase::BestSeconds1[1], 3725);
  EXPECT_EQ(modBase::BestName1[2], kDots);
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), file);
}

TEST_F(BestTimesTest, ALongNameIsComparedAndShownAsTheFileKeepsIt) {
  modBase::InitScoreFolder();
  const struct {
    std::string player, kept;
  } names[] = {
      {"MAXIMILIEN DE LA ROCHEFOUCAULD", "MAXIMILIEN DE LA"},
      {"ÉLÉONORE-ÀNNE-ÇÔME-ŸVÉS", "ÉLÉONORE-ÀNNE-ÇÔ"},  // characters, not bytes
      {"ABCDEFGHIJKLMNO PQR", "ABCDEFGHIJKLMNO"},        // the blank at the cut is not kept
  };
  for (const auto& n : names) {
    std::filesystem::remove(ScorePath("zqbestTime.dat"));
    modBase::InitScoreFolder();
    for (int level = 5; level <= 6; ++level) {
      modBase::InitScoreFolder();  // a restart between the two levels
      modBase::PlayerName = n.player;
      modBase::CurrentLevel = level;
      modBase::TotalSeconds = 10 * level;
      modBase::UpdateBestTimes2();
    }
    EXPECT_EQ(Table2(), (std::vector<std::string>{"6/60/" + n.kept, "0/0/" + kDots, "0/0/" + kDots}));
  }
}

TEST_F(BestTimesTest, UnusableDriveLeavesTheScoreFolderEmpty) {
  // drive_c/devorore is a file: the folder cannot be made.
  WriteFile(platform::paths::DriveC() + "devorore", "x");
  modBase::InitScoreFolder();
  EXPECT_EQ(modBase::ScoreFolder, "");
  EXPECT_EQ(modBase::BestName1[1], "");
  EXPECT_EQ(std::filesystem::current_path().string(), startFolder);
}

TEST_F(BestTimesTest, UnwritableFileDoesNotStopTheGame) {
  modBase::InitScoreFolder();
  std::filesystem::remove(ScorePath("zqbestTime.dat"));
  std::filesystem::create_directory(ScorePath("zqbestTime.dat"));
  modBase::InitScoreFolder();  // neither readable nor writable
  EXPECT_EQ(modBase::ScoreFolder, "c:\\devorore\\zqkv32b\\");
  modBase::PlayerName = "ANN";
  modBase::CurrentLevel = 3;
  modBase::TotalSeconds = 10;
  modBase::UpdateBestTimes1();
  EXPECT_EQ(modBase::BestName1[1], "ANN");
  EXPECT_THROW(modBase::WriteBestTimes(), std::runtime_error);
}

TEST_F(BestTimesTest, RankingFollowsItsTieRules) {
  modBase::InitScoreFolder();
  // A level-0 result does not enter a table of empty entries, unless in 0 seconds.
  EXPECT_FALSE(Rank("ANN", 0, 5));
  EXPECT_EQ(Table2()[0], "0/0/" + kDots);
  EXPECT_TRUE(TakeSounds().empty());
  EXPECT_TRUE(Rank("ANN", 0, 0));
  EXPECT_EQ(TakeSounds(), std::vector<std::string>{"quillomo001.wav"});
  EXPECT_EQ(Table2(), (std::vector<std::string>{"0/0/ANN", "0/0/" + kDots, "0/0/" + kDots}));

  SetTable2({{9, 100, "A"}, {7, 50, "B"}, {5, 20, "C"}});
  // Equal to entry 3: enters there and pushes the old entry out.
  EXPECT_TRUE(Rank("D", 5, 20));
  EXPECT_EQ(Table2(), (std::vector<std::string>{"9/100/A", "7/50/B", "5/20/D"}));
  // Equal to entry 1: becomes entry 1, the others move down.
  EXPECT_TRUE(Rank("E", 9, 100));
  EXPECT_EQ(Table2(), (std::vector<std::string>{"9/100/E", "9/100/A", "7/50/B"}));
  // Below entry 3: nothing changes, nothing is written.
  EXPECT_FALSE(Rank("F", 7, 51));
  EXPECT_EQ(Table2(), (std::vector<std::string>{"9/100/E", "9/100/A", "7/50/B"}));
  // Names that differ in letter case are different players.
  EXPECT_FALSE(Rank("b", 1, 1));
}

TEST_F(BestTimesTest, PlayerInTheTableFollowsTheRunDownwards) {
  modBase::InitScoreFolder();
  SetTable2({{9, 100, "A"}, {7, 50, "B"}, {5, 20, "C"}});
  EXPECT_TRUE(Rank("A", 0, 12));
  EXPECT_EQ(Table2(), (std::vector<std::string>{"7/50/B", "5/20/C", "0/12/A"}));
  EXPECT_TRUE(Rank("A", 1, 30));
  EXPECT_EQ(Table2(), (std::vector<std::string>{"7/50/B", "5/20/C", "1/30/A"}));
  EXPECT_NE(ReadFile(ScorePath("zqbestTime.dat")).find("\"00100000030A               \"\r\n"),
            std::string::npos);
}

TEST(BestTimeText, FormatsHoursMinutesSeconds) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, " en 0h 00min 00s "},          {3725, " en 1h 02min 05s "},
      {59, " en 0h 00min 59s "},         {356400, " en 99h 00min 00s "},
      {360000 + 61, " en 100h 01min 01s "}, {-0.0, " en 0h 00min 00s "},
  };
  for (const auto& c : cases) EXPECT_EQ(frmBest::FormatBestTime(c.seconds), c.text);
}

TEST_F(BestTimesTest, AHugeLineEndsTheReadingWithoutFillingTheMemory) {
  // A second line of 3 MB: the first entry reads, nothing after it shows, the file stays.
  modBase::InitScoreFolder();
  std::string file = "\"00500000100ANN             \"\r\n";
  file += "\"00700000200" + std::string(3 << 20, '#') + "LONG NAME END   \"\r\n";
  for (int i = 2; i < 9; ++i) file += kEmptyLine;
  WriteFile(ScorePath("zqbestTime.dat"), file);
  modBase::InitScoreFolder();
  EXPECT_EQ(modBase::BestName1[1], "ANN");
  EXPECT_EQ(modBase::BestLevel1[2], 0);
  EXPECT_EQ(modBase::BestName1[2], kDots);
  EXPECT_EQ(std::filesystem::file_size(ScorePath("zqbestTime.dat")), file.size());
}

TEST_F(BestTimesTest, APipeInPlaceOfTheFileNeitherBlocksNorIsReplaced) {
  modBase::InitScoreFolder();
  std::filesystem::remove(ScorePath("zqbestTime.dat"));
  ASSERT_EQ(::mkfifo(ScorePath("zqbestTime.dat").c_str(), 0644), 0);
  modBase::InitScoreFolder();  // opening the pipe to read would wait for a writer for ever
  EXPECT_EQ(modBase::ScoreFolder, "c:\\devorore\\zqkv32b\\");
  EXPECT_EQ(modBase::BestName1[1], kDots);
  EXPECT_TRUE(std::filesystem::is_fifo(ScorePath("zqbestTime.dat")));
}

TEST_F(BestTimesTest, ReadOnlyFileIsKeptAndARewriteKeepsThePermissions) {
  // Tests may run as root, whom the permission bits do not stop: they are read as Windows
  // reads its read-only attribute.
  modBase::InitScoreFolder();
  const std::string path = ScorePath("zqbestTime.dat");
  const std::string before = ReadFile(path);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  modBase::PlayerName = "ANN";
  modBase::CurrentLevel = 4;
  modBase::TotalSeconds = 20;
  modBase::UpdateBestTimes2();
  EXPECT_EQ(modBase::BestName2[1], "ANN");
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_THROW(modBase::WriteBestTimes(), std::runtime_error);

  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  modBase::WriteBestTimes();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(ReadFile(path), before);
}

TEST_F(BestTimesTest, WithoutAScoreFolderNothingIsWrittenElsewhere) {
  WriteFile(platform::paths::DriveC() + "devorore", "x");
  const std::filesystem::path here = prefix + "/started-here";
  std::filesystem::create_directory(here);
  std::filesystem::current_path(here);
  modBase::InitScoreFolder();
  ASSERT_EQ(modBase::ScoreFolder, "");
  modBase::PlayerName = "ANN";
  modBase::CurrentLevel = 3;
  modBase::TotalSeconds = 10;
  modBase::UpdateBestTimes1();
  EXPECT_EQ(modBase::BestName1[1], "ANN");
  EXPECT_TRUE(std::filesystem::is_empty(here));
}

}  // namespace
}  // namespace quillo::testing

/*
 * Checks the best-times file zqbestTime.dat in the score folder and the tables modBase keeps for
 * it: three entries for each of three games, with entry k of game g on line (g − 1) × 3 + k. Each
 * line is a quoted 31-byte record of a 3-digit level, 8-digit seconds and a 16-character name.
 * InitScoreFolder makes the folder and reads the file, writing it anew when it is missing, short
 * or damaged, after copying a damaged file beside it. UpdateBestTimes1 and UpdateBestTimes2 rank
 * PlayerName, CurrentLevel and TotalSeconds in one game's table and rewrite the file. A file that
 * cannot be written gives one notice in a run, while the tables stay in memory.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "game/frmBest.h"
#include "game/modBase.h"
#include "platform/paths/paths.h"
#include "tests/game_files/score_folder.h"

namespace quillo::testing {
namespace {

// An empty name shows as 16 dots.
const std::string kDots = "................";
// An empty entry's line is a quote, 11 zeros for level and seconds, the dots, a quote and CRLF: 1
// + 11 + 16 + 1 + 2 = 31 bytes. Every line has this length, and the tests below cut files by 31.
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
  // Tables are indexed from 1, so rows[0] goes to entry 1.
  static void SetTable2(std::vector<std::tuple<int, double, std::string>> rows) {
    for (int k = 1; k <= 3; ++k)
      std::tie(modBase::BestLevel2[k], modBase::BestSeconds2[k], modBase::BestName2[k]) = rows[k - 1];
  }
  // Ranks a result of game 2; true when the file was rewritten.
  bool Rank(const std::string& player, int level, double seconds) {
    // The file is removed first; it exists afterwards only if the ranking rewrote it.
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
  // The folder is given in Windows form, with its trailing backslash.
  EXPECT_EQ(modBase::ScoreFolder, "c:\\devorore\\zqkv32b\\");
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), NineLines(kEmptyLine));
  // Making the folders leaves the current directory where the run started.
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
  // 12 becomes "012", 3725 becomes "00003725", and JOUEUR is padded with blanks to 16 characters.
  EXPECT_EQ(file.substr(0, 31), "\"01200003725JOUEUR          \"\r\n");
  EXPECT_NE(file.find("\"00000000000ABCDEFGHIJKLMNOP\"\r\n"), std::string::npos);
  EXPECT_NE(file.find("\"00000000000ÉLOÏSE \"\"LA\"\"     \"\r\n"), std::string::npos);
  // Level 1234 keeps "234", and seconds 123456789 keep "23456789".
  EXPECT_NE(file.find("\"23423456789" + kDots + "\"\r\n"), std::string::npos);

  // The tables are cleared first, so the values below come from the file.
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
  // Each line is level 5, 100 s, JEAN.
  for (int i = 0; i < 7; ++i) seven += "\"00500000100JEAN            \"\r\n";
  WriteFile(ScorePath("zqbestTime.dat"), seven);
  modBase::InitScoreFolder();
  // The seventh line, game 3's entry 1, is read. Entries 2 and 3 had no line and stay empty.
  EXPECT_EQ(modBase::BestLevel3[1], 5);
  EXPECT_EQ(modBase::BestName3[1], "JEAN");
  EXPECT_EQ(modBase::BestName3[2], kDots);
  EXPECT_EQ(modBase::BestLevel3[3], 0);
  // The two missing lines are added as empty entries.
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), seven + kEmptyLine + kEmptyLine);
}

TEST_F(BestTimesTest, ADamagedFileIsKeptBesideAndEveryReadableLineShows) {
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
      {"a control character in the level", "\"005\t0000100JEAN            \"\r\n"},
      {"an empty line", "\r\n"},
      {"a second field", "\"00500000100JEAN            \",\"00500000100JEAN            \"\r\n"},
  };
  modBase::InitScoreFolder();
  int n = 0;
  std::vector<std::pair<std::string, std::string>> kept;  // earlier copies stay as they were
  for (const auto& d : damaged) {
    // Two good lines, the damaged one, then good lines to the ninth.
    std::string file = good + good + d.line;
    for (int i = 3; i < 9; ++i) file += good;
    WriteFile(ScorePath("zqbestTime.dat"), file);
    modBase::InitScoreFolder();
    EXPECT_EQ(modBase::BestName1[2], "JEAN") << d.what;
    EXPECT_EQ(modBase::BestName1[3], kDots) << d.what;
    EXPECT_EQ(modBase::BestLevel2[1], 5) << d.what;
    EXPECT_EQ(modBase::BestName3[3], "JEAN") << d.what;
    // Kept beside as it was, under a name of its own; the file is written anew.
    const std::string copy = ScorePath("zqbestTime.dat.illisible" + (n++ ? "." + std::to_string(n) : ""));
    kept.emplace_back(copy, file);
    // Each case's file differs, so each gets a new copy and none of the earlier ones is
    // overwritten.
    for (const auto& [path, bytes] : kept) EXPECT_TRUE(ReadFile(path) == bytes) << d.what << " " << path;
    // The rewrite keeps the eight good lines and puts an empty entry in the third.
    EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), good + good + kEmptyLine + NineLines(good).substr(3 * good.size()))
        << d.what;
    // A ranking rewrites it, and a restart finds the new entry.
    modBase::PlayerName = "ANN";
    modBase::CurrentLevel = 9;
    modBase::TotalSeconds = 10;
    // Level 9 puts ANN first in game 1, so the two JEAN entries move to places 2 and 3, as the
    // checks after the restart see.
    modBase::UpdateBestTimes1();
    modBase::InitScoreFolder();
    EXPECT_EQ(modBase::BestName1[1], "ANN") << d.what;
    EXPECT_EQ(modBase::BestName1[3], "JEAN") << d.what;
  }
  // Repairs are silent: no notice reaches the player.
  EXPECT_TRUE(notices.empty());
}

TEST_F(BestTimesTest, RandomBytesAreKeptBesideAndRecordingGoesOn) {
  modBase::InitScoreFolder();
  const std::string junk = Junk(300);
  WriteFile(ScorePath("zqbestTime.dat"), junk);
  modBase::InitScoreFolder();
  for (const auto* names : {modBase::BestName1, modBase::BestName2, modBase::BestName3})
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(names[k], kDots);
  EXPECT_EQ(modBase::BestLevel3[3], 0);
  EXPECT_TRUE(ReadFile(ScorePath("zqbestTime.dat.illisible")) == junk);
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), NineLines(kEmptyLine));
  // The junk left no entry, so level 4 in 20 s ranks and the file is rewritten.
  EXPECT_TRUE(Rank("ANN", 4, 20));
  modBase::InitScoreFolder();
  EXPECT_EQ(Table2()[0], "4/20/ANN");
  // The same bytes found again are not kept twice.
  WriteFile(ScorePath("zqbestTime.dat"), junk);
  modBase::InitScoreFolder();
  EXPECT_FALSE(std::filesystem::exists(ScorePath("zqbestTime.dat.illisible.2")));
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), NineLines(kEmptyLine));
}

TEST_F(BestTimesTest, WhatEndsBeforeTheNinthLineIsWrittenAnewAndBlankLinesHoldNothing) {
  std::string nine;
  // Line i holds level 00i, 10 seconds and the name Pi padded to 16.
  for (int i = 0; i < 9; ++i) nine += "\"00" + std::to_string(i) + "00000010P" + std::to_string(i) + "              \"\r\n";
  modBase::InitScoreFolder();
  // Empty, cut at a line end, or blank lines after the last entry: written anew with the
  // entries read.
  for (const std::string& early : {std::string(), nine.substr(0, 31 * 4), nine.substr(0, 31 * 4) + "\r\n  \r\n"}) {
    WriteFile(ScorePath("zqbestTime.dat"), early);
    modBase::InitScoreFolder();
    // Only whole 31-byte lines count. For the 130-byte third input, 130 / 31 = 4 entries, 124
    // bytes, and the blank lines after them add nothing.
    const std::string entries = early.substr(0, early.size() / 31 * 31);
    EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), entries + NineLines(kEmptyLine).substr(entries.size()));
  }
  // Nine lines, then blank ones: read whole, and rewritten by a ranking.
  for (const std::string& file : {nine.substr(0, nine.size() - 2), nine + "\r\n", nine + "\n\n",
                                  nine + "   \r\n\t\r\n \t "}) {
    WriteFile(ScorePath("zqbestTime.dat"), file);
    modBase::InitScoreFolder();
    EXPECT_EQ(modBase::BestName3[3], "P8");
    EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), file);
    modBase::PlayerName = "ANN";
    modBase::CurrentLevel = 9;
    modBase::TotalSeconds = 10;
    modBase::UpdateBestTimes2();
    // Game 2 held levels 3, 4 and 5. With ANN's 9, its lines read 9, 5, 4 in that order: P3 is
    // gone, and the other games' lines are untouched.
    EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")),
              nine.substr(0, 31 * 3) + "\"00900000010ANN             \"\r\n" + nine.substr(31 * 5, 31) +
                  nine.substr(31 * 4, 31) + nine.substr(31 * 6));
  }
  // None of those endings was treated as damage.
  EXPECT_FALSE(std::filesystem::exists(ScorePath("zqbestTime.dat.illisible")));
  // Anything else after the ninth line: kept beside, then written anew.
  WriteFile(ScorePath("zqbestTime.dat"), nine + "\r\nnotes\r\n");
  modBase::InitScoreFolder();
  EXPECT_EQ(modBase::BestName3[3], "P8");
  // The copy has every byte, while the rewrite keeps just the nine lines.
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat.illisible")), nine + "\r\nnotes\r\n");
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), nine);
  // Cut in the middle of a line.
  WriteFile(ScorePath("zqbestTime.dat"), nine.substr(0, 31 * 4 + 12));
  modBase::InitScoreFolder();
  // The first copy name is taken, so this copy is .illisible.2. The four whole lines are kept.
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat.illisible.2")), nine.substr(0, 31 * 4 + 12));
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), nine.substr(0, 31 * 4) + NineLines(kEmptyLine).substr(31 * 4));
}

TEST_F(BestTimesTest, NamesWrittenOnWindowsOrByAnEarlierVersionRead) {
  const struct {
    std::string line, name, held;  // the line, the name it shows, the name a player gave
  } cases[] = {
      {"\"01200003725\xC9LODIE          \"\r\n", "ÉLODIE", "\xC9LODIE"},  // Windows' code page
      {"\"01200003725JEAN\tDUPONT     \"\r\n", "JEAN DUPONT", "JEAN\tDUPONT"},  // a control character
  };
  modBase::InitScoreFolder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's line is game 1's entry 1, followed by eight empty lines.
    const std::string file = c.line + NineLines(kEmptyLine).substr(kEmptyLine.size());
    WriteFile(ScorePath("zqbestTime.dat"), file);
    modBase::InitScoreFolder();
    EXPECT_EQ(modBase::BestName1[1], c.name);
    EXPECT_EQ(modBase::BestLevel1[1], 12);
    EXPECT_EQ(modBase::BestSeconds1[1], 3725);
    EXPECT_EQ(modBase::BestName1[2], kDots);
    // The file is read without being rewritten or copied.
    EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")), file);
    EXPECT_FALSE(std::filesystem::exists(ScorePath("zqbestTime.dat.illisible")));
    // The player under the name as it was given follows the entry.
    modBase::PlayerName = c.held;
    modBase::CurrentLevel = 13;
    modBase::TotalSeconds = 4000;
    modBase::UpdateBestTimes1();
    // A quote, level 013, then seconds 00004000.
    EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat")).substr(0, 12), "\"01300004000");
    EXPECT_EQ(modBase::BestName1[1], c.name);
    EXPECT_EQ(modBase::BestName1[2], kDots);
  }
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
      // Between levels the table is read back from the file. The second ranking must therefore
      // match the player to the 16-character name the file keeps.
      modBase::InitScoreFolder();  // a restart between the two levels
      modBase::PlayerName = n.player;
      modBase::CurrentLevel = level;
      modBase::TotalSeconds = 10 * level;
      modBase::UpdateBestTimes2();
    }
    // The level-6 result replaced the level-5 one, and no second row appears.
    EXPECT_EQ(Table2(), (std::vector<std::string>{"6/60/" + n.kept, "0/0/" + kDots, "0/0/" + kDots}));
  }
}

TEST_F(BestTimesTest, UnusableDriveLeavesTheScoreFolderEmpty) {
  // drive_c/devorore is a file: the folder cannot be made.
  WriteFile(platform::paths::DriveC() + "devorore", "x");
  modBase::InitScoreFolder();
  EXPECT_EQ(modBase::ScoreFolder, "");
  // Names are "", not dots: the tables were not filled from any file.
  EXPECT_EQ(modBase::BestName1[1], "");
  EXPECT_EQ(std::filesystem::current_path().string(), startFolder);
}

TEST_F(BestTimesTest, RankingFollowsItsTieRules) {
  modBase::InitScoreFolder();
  // A level-0 result does not enter a table of empty entries, unless in 0 seconds.
  EXPECT_FALSE(Rank("ANN", 0, 5));
  EXPECT_EQ(Table2()[0], "0/0/" + kDots);
  EXPECT_TRUE(TakeSounds().empty());
  // Level 0 in 0 s ties the empty entry 1 and enters there. Entering plays a sound.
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
  // A's entry follows A's new result even though it is worse: it moves to its new place and the
  // others move up.
  EXPECT_TRUE(Rank("A", 0, 12));
  EXPECT_EQ(Table2(), (std::vector<std::string>{"7/50/B", "5/20/C", "0/12/A"}));
  // A better result for A replaces A's entry in place.
  EXPECT_TRUE(Rank("A", 1, 30));
  EXPECT_EQ(Table2(), (std::vector<std::string>{"7/50/B", "5/20/C", "1/30/A"}));
  EXPECT_NE(ReadFile(ScorePath("zqbestTime.dat")).find("\"00100000030A               \"\r\n"),
            std::string::npos);
}

// Hours are unpadded, while minutes and seconds take two digits, with a blank at each end. 360061
// s is 100 × 3600 + 61, so 100h 01min 01s; −0.0 prints as zero.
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

TEST_F(BestTimesTest, AHugeLineIsReadWithoutFillingTheMemory) {
  // A second line of 3 MB: the other entries read, the file is kept beside whole.
  modBase::InitScoreFolder();
  std::string file = "\"00500000100ANN             \"\r\n";
  // The second line's name field is over 3 MB long.
  file += "\"00700000200" + std::string(3 << 20, '#') + "LONG NAME END   \"\r\n";
  for (int i = 2; i < 9; ++i) file += "\"00300000100BOB             \"\r\n";
  WriteFile(ScorePath("zqbestTime.dat"), file);
  modBase::InitScoreFolder();
  EXPECT_EQ(modBase::BestName1[1], "ANN");
  // The huge line is game 1's entry 2, which stays empty while the lines after it still read.
  EXPECT_EQ(modBase::BestLevel1[2], 0);
  EXPECT_EQ(modBase::BestName1[2], kDots);
  EXPECT_EQ(modBase::BestName3[3], "BOB");
  EXPECT_TRUE(ReadFile(ScorePath("zqbestTime.dat.illisible")) == file);
  // Rewritten as nine 31-byte lines, 279 bytes.
  EXPECT_EQ(std::filesystem::file_size(ScorePath("zqbestTime.dat")), 9 * kEmptyLine.size());
}

TEST_F(BestTimesTest, APipeInPlaceOfTheFileNeitherBlocksNorIsReplaced) {
  modBase::InitScoreFolder();
  std::filesystem::remove(ScorePath("zqbestTime.dat"));
  ASSERT_EQ(::mkfifo(ScorePath("zqbestTime.dat").c_str(), 0644), 0);
  modBase::InitScoreFolder();  // opening the pipe to read would wait for a writer for ever
  EXPECT_EQ(modBase::ScoreFolder, "c:\\devorore\\zqkv32b\\");
  // No entry is read from the pipe.
  EXPECT_EQ(modBase::BestName1[1], kDots);
  EXPECT_TRUE(std::filesystem::is_fifo(ScorePath("zqbestTime.dat")));
}

// The notice shown once when the tables cannot be written.
const std::string kNotWritten = "Les meilleurs temps n'ont pas pu être enregistrés.";

TEST_F(BestTimesTest, AFileThatCannotBeWrittenIsToldOnceAndTheTablesStay) {
  // Tests may run as root, whom the permission bits do not stop: they are read as Windows
  // reads its read-only attribute.
  const struct {
    const char* what;
    std::function<void(const std::string&)> block, unblock;
  } cases[] = {
      {"read-only file", [](const std::string& p) { ::chmod(p.c_str(), 0444); },
       [](const std::string& p) { ::chmod(p.c_str(), 0644); }},
      {"a folder of that name",
       [](const std::string& p) {
         std::filesystem::remove(p);
         // Puts a folder of the same name in place of the file.
         std::filesystem::create_directory(p);
       },
       [](const std::string& p) { std::filesystem::remove(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = ScorePath("zqbestTime.dat");
    std::filesystem::remove(path);
    modBase::InitScoreFolder();
    const std::string before = ReadFile(path);
    c.block(path);
    modBase::InitScoreFolder();  // a restart says nothing
    EXPECT_TRUE(notices.empty());
    modBase::PlayerName = "ANN";
    modBase::CurrentLevel = 4;
    modBase::TotalSeconds = 20;
    modBase::UpdateBestTimes2();
    // The first ranking that fails to write gives the one notice.
    EXPECT_EQ(notices, std::vector<std::string>{kNotWritten});
    modBase::PlayerName = "BOB";
    modBase::UpdateBestTimes2();
    modBase::CurrentLevel = 5;
    modBase::UpdateBestTimes1();
    EXPECT_EQ(notices.size(), 1u);  // once in the run
    // BOB's equal 4/20 went above ANN. The tables change in memory even though the file could not
    // be written.
    EXPECT_EQ(Table2(), (std::vector<std::string>{"4/20/BOB", "4/20/ANN", "0/0/" + kDots}));
    // WriteBestTimes itself throws, unlike the Update calls above, which went on after their
    // failed writes.
    EXPECT_THROW(modBase::WriteBestTimes(), std::runtime_error);
    // Writable again: the next ranking writes the tables as they stand.
    c.unblock(path);
    // BOB at level 5, with the same 20 s, enters game 1. The rewrite also holds game 2's rows from
    // while the file was blocked.
    modBase::UpdateBestTimes1();
    EXPECT_NE(ReadFile(path).find("\"00500000020BOB             \"\r\n"), std::string::npos);
    EXPECT_NE(ReadFile(path).find("\"00400000020ANN             \"\r\n"), std::string::npos);
    EXPECT_NE(ReadFile(path), before);
    // Cleared so the next case counts its own notice.
    notices.clear();
  }
}

TEST_F(BestTimesTest, AFullDiskIsToldAndLeavesTheFileWhole) {
  // A damaged file: kept beside, and not lost when the new one cannot be written.
  modBase::InitScoreFolder();
  const std::string path = ScorePath("zqbestTime.dat");
  const std::string damaged = "\"00500000100JEAN            \"\r\njunk\r\n";
  WriteFile(path, damaged);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100;  // no file grows past 100 bytes: a write of nine lines fails midway
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The damaged 37-byte file (31 + 6) is copied beside it within the limit. The 279-byte rewrite
  // fails, and the file stays as it was.
  modBase::InitScoreFolder();
  modBase::PlayerName = "ANN";
  modBase::CurrentLevel = 4;
  modBase::TotalSeconds = 20;
  modBase::UpdateBestTimes2();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(notices, std::vector<std::string>{kNotWritten});
  EXPECT_EQ(ReadFile(path), damaged);
  EXPECT_EQ(ReadFile(ScorePath("zqbestTime.dat.illisible")), damaged);
  // Only the file and its copy remain: the failed write leaves no temporary.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ScorePath("")), {}), 2);  // no temporary
  // Room again: the next ranking writes.
  modBase::UpdateBestTimes2();
  modBase::InitScoreFolder();
  EXPECT_EQ(modBase::BestName1[1], "JEAN");
  EXPECT_EQ(Table2()[0], "4/20/ANN");
}

TEST_F(BestTimesTest, ADamagedFileThatCannotBeReplacedStaysAsItIs) {
  modBase::InitScoreFolder();
  const std::string path = ScorePath("zqbestTime.dat");
  const std::string damaged = "junk\r\n";
  WriteFile(path, damaged);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  modBase::InitScoreFolder();
  modBase::PlayerName = "ANN";
  modBase::CurrentLevel = 4;
  modBase::TotalSeconds = 20;
  modBase::UpdateBestTimes2();
  // The ranking holds in memory.
  EXPECT_EQ(Table2()[0], "4/20/ANN");
  EXPECT_EQ(notices, std::vector<std::string>{kNotWritten});
  EXPECT_EQ(ReadFile(path), damaged);
  // No copy is made of a damaged file that cannot be replaced.
  EXPECT_FALSE(std::filesystem::exists(ScorePath("zqbestTime.dat.illisible")));
}

TEST_F(BestTimesTest, ARewriteKeepsThePermissions) {
  modBase::InitScoreFolder();
  const std::string path = ScorePath("zqbestTime.dat");
  const std::string before = ReadFile(path);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  modBase::BestName1[1] = "ANN";
  modBase::WriteBestTimes();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The rewrite keeps the 0640 mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(ReadFile(path), before);
}

TEST_F(BestTimesTest, WithoutAScoreFolderNothingIsWrittenElsewhereAndThePlayerIsTold) {
  WriteFile(platform::paths::DriveC() + "devorore", "x");
  const std::filesystem::path here = prefix + "/started-here";
  std::filesystem::create_directory(here);
  // Starting from an empty folder lets the checks see that nothing is written in the current
  // directory when the score folder is unusable.
  std::filesystem::current_path(here);
  modBase::InitScoreFolder();
  ASSERT_EQ(modBase::ScoreFolder, "");
  modBase::PlayerName = "ANN";
  modBase::CurrentLevel = 3;
  modBase::TotalSeconds = 10;
  modBase::UpdateBestTimes1();
  // The ranking still holds in memory.
  EXPECT_EQ(modBase::BestName1[1], "ANN");
  EXPECT_TRUE(std::filesystem::is_empty(here));
  EXPECT_EQ(notices, std::vector<std::string>{kNotWritten});
}

}  // namespace
}  // namespace quillo::testing

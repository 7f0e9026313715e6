/*
 * Checks frmFile, the chooser that lists the *.swn files of a FileList five lines at a time.
 * imgScroll_Click pages through the files, labF_Click highlights a line and sets SelectedIndex,
 * and reponse_Click ends with the chosen name, or nothing, in Answer. The fixture's Saves builds
 * the list the window is made from, and Lines reads back what the five lines show.
 */
#include <filesystem>

#include "game/frmFile.h"
#include "platform/forms/forms.h"
#include "tests/game_files/score_folder.h"

namespace quillo::testing {
namespace {

class FileChooserTest : public ScoreFolderTest {
 protected:
  // A list of n saves named s0 … s(n-1) (s0 … s9 sort as they are numbered).
  platform::forms::FileList Saves(int n) {
    std::string folder = prefix + "/saves";
    std::filesystem::create_directory(folder);
    for (int i = 0; i < n; ++i) WriteFile(folder + "/s" + std::to_string(i) + ".swn", "");
    // A file outside the pattern, which must never be listed.
    WriteFile(folder + "/other.txt", "");
    platform::forms::FileList list;
    list.setPath(folder);
    list.setPattern("*.swn");
    // The list is read only on refresh, so refresh must run before frmFile takes the list.
    list.refresh();
    return list;
  }
  // The five lines as "first..last" of the entries shown, "" for empty lines.
  static std::string Lines(const frmFile& f) {
    std::string s;
    // Empty lines become "-" so a missing entry shows in the string. Each line ends with a blank,
    // as the expected strings do.
    for (auto* line : f.labF) s += (line->caption().empty() ? "-" : line->caption()) + " ";
    return s;
  }
};

TEST_F(FileChooserTest, PagesByFourWhileFiveShow) {
  struct Case {
    int saves;
    // Scroll index 1 moves forward and 0 moves back. With ten saves the first forward step shows
    // s4, four lines on, and the second stops at s5 so that s9, the last, fills line five. With
    // seven saves, the forward step stops at once at s2. Back from s5 shows s0, not s1.
    std::vector<std::pair<int, std::string>> steps;  // scroll index, lines after it
  } cases[] = {
      {1, {{1, "s0 - - - - "}, {0, "s0 - - - - "}}},
      {7, {{1, "s2 s3 s4 s5 s6 "}, {1, "s2 s3 s4 s5 s6 "}, {0, "s0 s1 s2 s3 s4 "}}},
      {10, {{1, "s4 s5 s6 s7 s8 "}, {1, "s5 s6 s7 s8 s9 "}, {0, "s0 s1 s2 s3 s4 "}}},
  };
  for (const auto& c : cases) {
    auto list = Saves(c.saves);
    frmFile f(list);
    EXPECT_EQ(f.LastFileIndex, c.saves - 1);
    EXPECT_EQ(f.SelectedIndex, -1);
    EXPECT_EQ(f.caption(), "Selecteur fichier");
    EXPECT_EQ(f.labMess->caption(), "Choisissez votre fichier :");
    for (const auto& [scroll, lines] : c.steps) {
      // A line is highlighted before each scroll, so the checks below show that scrolling drops
      // the selection.
      f.labF_Click(0);
      f.imgScroll_Click(scroll);
      EXPECT_EQ(Lines(f), lines) << c.saves << " saves, scroll " << scroll;
      EXPECT_EQ(f.SelectedIndex, -1);
      for (auto* line : f.labF) EXPECT_TRUE(line->transparent());
    }
    // Removing the folder lets the next case start with exactly its own number of saves.
    std::filesystem::remove_all(prefix + "/saves");
  }
}

TEST_F(FileChooserTest, SelectionAndAnswers) {
  auto list = Saves(7);
  frmFile f(list);
  f.show();
  f.imgScroll_Click(1);  // s2 … s6
  f.labF_Click(3);
  EXPECT_EQ(f.SelectedIndex, 5);
  EXPECT_FALSE(f.labF[3]->transparent());
  // Only the colour's low 24 bits are compared.
  EXPECT_EQ(f.labF[3]->backColor() & 0xFFFFFF, 0x808080u);
  f.labF_Click(1);
  EXPECT_TRUE(f.labF[3]->transparent());
  f.reponse_Click(0);
  EXPECT_EQ(f.Answer, "s3");
  EXPECT_FALSE(f.visible());

  // "Annuler" gives nothing, also with a line highlighted.
  frmFile g(list);
  g.show();
  g.labF_Click(0);
  g.reponse_Click(1);
  EXPECT_EQ(g.Answer, "");
  EXPECT_FALSE(g.visible());
}

TEST_F(FileChooserTest, TemporariesOfSavesAreNeverListed) {
  const std::string folder = prefix + "/saves";
  std::filesystem::create_directory(folder);
  for (const char* name : {"s0.swn", ".s0.swn.Ab12Cd", ".s1.swn.XyZ789", ".s2.swn"})
    WriteFile(folder + "/" + name, "");
  platform::forms::FileList list;
  list.setPath(folder);
  list.setPattern("*.swn");
  list.refresh();
  frmFile f(list);
  // Only s0.swn is listed. None of the dot-prefixed names appears, not even ".s2.swn", which ends
  // like a save.
  EXPECT_EQ(f.LastFileIndex, 0);
  EXPECT_EQ(Lines(f), "s0 - - - - ");
}

TEST_F(FileChooserTest, NothingToChooseOnEmptyLines) {
  auto list = Saves(1);
  frmFile f(list);
  f.show();
  f.labF_Click(2);
  EXPECT_EQ(f.SelectedIndex, -1);
  EXPECT_TRUE(TakeSounds().empty());  // neither the load nor an empty line plays
  f.reponse_Click(0);  // "Charger" without a selection: the window stays
  EXPECT_TRUE(f.visible());
  f.imgScroll_Click(1);
  f.labF_Click(0);
  // The three calls made after the empty-line click leave three plays of the same sound.
  EXPECT_EQ(TakeSounds(), std::vector<std::string>(3, "quillomo009.wav"));
  EXPECT_EQ(f.Answer, "");
  // A close from the system hides the window with no answer, even though s0 is highlighted.
  platform::forms::Application::InjectCloseRequest(f);
  EXPECT_FALSE(f.visible());
  EXPECT_EQ(f.Answer, "");
}

}  // namespace
}  // namespace quillo::testing

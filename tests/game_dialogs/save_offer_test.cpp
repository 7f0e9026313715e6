#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "game/frmMess.h"
#include "game/modBase.h"
#include "platform/forms/forms.h"
#include "platform/paths/paths.h"
#include "tests/game_files/score_folder.h"

namespace quillo::testing {
namespace {

using platform::forms::Application;

class SaveOfferTest : public ScoreFolderTest {
 protected:
  void SetUp() override {
    ScoreFolderTest::SetUp();
    modBase::InitScoreFolder();
    modBase::PlayerName = "ANN";
    modBase::AnyLevelSolved = true;
    modBase::CurrentGame = 2;
    modBase::CurrentLevel = 4;
    modBase::TotalSeconds = 95;
    // Each question takes the next reply: a caption to click, or text to type and validate.
    Application::SetModalHook([this](platform::forms::Form& f) {
      auto& m = dynamic_cast<frmMess&>(f);
      asked.push_back(m.labMess->caption());
      if (replies.empty()) {
        m.hide();  // ends the question, so that the test fails instead of waiting
        FAIL() << "unexpected question: " << m.labMess->caption();
      }
      std::string reply = replies.front();
      replies.pop_front();
      if (m.txtReponse->visible()) {
        m.txtReponse->setText(reply == "Annuler" ? "typed" : reply);
        m.reponse_Click(reply == "Annuler" ? 1 : 0);
        return;
      }
      for (int i = 0; i < 3; ++i)
        if (m.reponse[i]->visible() && m.reponse[i]->caption() == reply) return m.reponse_Click(i);
      m.hide();
      FAIL() << "no answer " << reply;
    });
  }
  std::vector<std::string> Saves() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(ScorePath("")))
      if (e.path().extension() == ".swn") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::deque<std::string> replies;
  std::vector<std::string> asked;
};

const std::string kAskName = "Vous pouvez sauver votre partie,\r\ndonnez-lui un nom.";
const std::string kAskAgain = "Ce nom existe déjà ou ne convient pas.\r\nDonnez un nom à votre partie.";

TEST_F(SaveOfferTest, AsksNothingWithoutAPlayerOrASolvedLevel) {
  modBase::AnyLevelSolved = false;
  modBase::OfferSaveGame();
  modBase::AnyLevelSolved = true;
  modBase::PlayerName = "";
  modBase::OfferSaveGame();
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(Saves().empty());
}

TEST_F(SaveOfferTest, NewSaveUnderATrimmedName) {
  replies = {"  Ma Partie  "};
  modBase::OfferSaveGame();
  EXPECT_EQ(asked, std::vector<std::string>{kAskName});
  EXPECT_EQ(modBase::SavedGameName, "Ma Partie");
  EXPECT_EQ(ReadFile(ScorePath("Ma Partie.swn")),
            "\"ANN\"\r\n0\r\n0\r\n4\r\n95\r\n0\r\n0\r\n");
}

TEST_F(SaveOfferTest, RefusedNameIsAskedAgainUntilAcceptedOrCancelled) {
  WriteFile(ScorePath("old.swn"), "\"X\"\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
  replies = {"old", "a/b", "new"};
  modBase::OfferSaveGame();
  EXPECT_EQ(asked, (std::vector<std::string>{kAskName, kAskAgain, kAskAgain}));
  EXPECT_EQ(Saves(), (std::vector<std::string>{"new.swn", "old.swn"}));
  EXPECT_EQ(ReadFile(ScorePath("old.swn")), "\"X\"\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");

  modBase::SavedGameName = "";
  replies = {"old", "   "};
  modBase::OfferSaveGame();
  EXPECT_EQ(modBase::SavedGameName, "");
  EXPECT_EQ(Saves(), (std::vector<std::string>{"new.swn", "old.swn"}));

  replies = {"Annuler"};
  modBase::OfferSaveGame();
  EXPECT_EQ(Saves().size(), 2u);
}

TEST_F(SaveOfferTest, TheLongestAcceptedNameCanBeWritten) {
  // The rewrite goes through a temporary file whose name is 8 bytes longer than the save's.
  const std::string tooLong(244, 'y'), longest(243, 'y');
  replies = {tooLong, longest};
  modBase::OfferSaveGame();
  EXPECT_EQ(asked, (std::vector<std::string>{kAskName, kAskAgain}));
  EXPECT_EQ(modBase::SavedGameName, longest);
  EXPECT_EQ(ReadFile(ScorePath(longest + ".swn")),
            "\"ANN\"\r\n0\r\n0\r\n4\r\n95\r\n0\r\n0\r\n");
}

TEST_F(SaveOfferTest, NamedGameAsksYesOrNoAndKeepsTheOtherSlots) {
  const std::string before = "\"BOB\"\r\n7\r\n70\r\n1\r\n10\r\n999\r\n356400\r\n";
  WriteFile(ScorePath("p.swn"), before);
  modBase::SavedGameName = "p";
  replies = {"Non"};
  modBase::OfferSaveGame();
  EXPECT_EQ(asked.back(), "Voulez-vous sauver la partie :\r\np");
  EXPECT_EQ(ReadFile(ScorePath("p.swn")), before);

  replies = {"Oui"};
  modBase::PlayerName = "JO \"LE\"";
  modBase::OfferSaveGame();
  EXPECT_EQ(ReadFile(ScorePath("p.swn")),
            "\"JO \"\"LE\"\"\"\r\n7\r\n70\r\n4\r\n95\r\n999\r\n356400\r\n");

  // A completed game stores 999; a short file gets its missing slots as zeros.
  WriteFile(ScorePath("p.swn"), "\"BOB\"\r\n7\r\n");
  modBase::CurrentGame = 3;
  modBase::CurrentLevel = 999;
  replies = {"Oui"};
  modBase::OfferSaveGame();
  EXPECT_EQ(ReadFile(ScorePath("p.swn")),
            "\"JO \"\"LE\"\"\"\r\n7\r\n0\r\n0\r\n0\r\n999\r\n95\r\n");
}

TEST_F(SaveOfferTest, LinesItCouldNotReadAreKeptAsTheyWere) {
  // Game 2 is saved (level 4, 95 s); what the file held in the other slots stays.
  const struct {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"a damaged name: replaced, the numbers after it kept",
       "\"A\x01\"\r\n7\r\n70\r\n1\r\n10\r\n2\r\n20\r\n",
       "\"ANN\"\r\n7\r\n70\r\n4\r\n95\r\n2\r\n20\r\n"},
      {"a damaged slot after the game's own",
       "\"BOB\"\r\n7\r\n70\r\n1\r\n10\r\n2 h\r\n\r\n",
       "\"ANN\"\r\n7\r\n70\r\n4\r\n95\r\n2 h\r\n\r\n"},
      {"lines after the seventh, LF alone",
       "\"BOB\"\n7\n70\n1\n10\n2\n20\nnote\n\n",
       "\"ANN\"\r\n7\r\n70\r\n4\r\n95\r\n2\r\n20\r\nnote\r\n\r\n"},
      {"a short file whose last line is damaged",
       "\"BOB\"\r\n7\r\n70\r\n1\r\n10\r\nx",
       "\"ANN\"\r\n7\r\n70\r\n4\r\n95\r\nx\r\n0\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(ScorePath("p.swn"), c.before);
    modBase::SavedGameName = "p";
    replies = {"Oui"};
    asked.clear();
    modBase::OfferSaveGame();
    EXPECT_EQ(ReadFile(ScorePath("p.swn")), c.after) << c.what;
    EXPECT_EQ(asked.size(), 1u) << c.what;
  }
}

TEST_F(SaveOfferTest, ASaveThatCannotKeepItsUnreadLinesStaysAsItIs) {
  // A damaged line before game 2's slot would hide the slot from the next load; a damaged
  // line too long to keep whole cannot be written back: the game is saved under a new name.
  const std::string kept = "Cette partie enregistrée contient des lignes illisibles\r\net reste telle quelle.";
  const std::string files[] = {
      "\"BOB\"\r\n7\r\nabc\r\n1\r\n10\r\n2\r\n20\r\n",
      "\"BOB\"\r\n7\r\n70\r\n1\r\n10\r\n2\r\n" + std::string(3 << 20, 'x') + "\r\n",
      "\"BOB\"\r\n7\r\n70\r\n1\r\n10\r\n2\r\n20\r\n" + std::string(100, '\n'),
  };
  for (const std::string& before : files) {
    std::filesystem::remove(ScorePath("autre.swn"));
    WriteFile(ScorePath("p.swn"), before);
    modBase::SavedGameName = "p";
    replies = {"Oui", "Fermer", "autre"};
    asked.clear();
    modBase::OfferSaveGame();
    EXPECT_EQ(asked, (std::vector<std::string>{"Voulez-vous sauver la partie :\r\np", kept, kAskName}));
    EXPECT_TRUE(ReadFile(ScorePath("p.swn")) == before);
    EXPECT_EQ(ReadFile(ScorePath("autre.swn")), "\"ANN\"\r\n0\r\n0\r\n4\r\n95\r\n0\r\n0\r\n");
    EXPECT_EQ(modBase::SavedGameName, "autre");
  }
  // Cancelled: nothing is written and the game has no save name.
  WriteFile(ScorePath("p.swn"), files[0]);
  modBase::SavedGameName = "p";
  replies = {"Oui", "Fermer", "Annuler"};
  modBase::OfferSaveGame();
  EXPECT_TRUE(ReadFile(ScorePath("p.swn")) == files[0]);
  EXPECT_EQ(modBase::SavedGameName, "");
}

TEST_F(SaveOfferTest, UnwritableSaveAsksAnotherNameAndKeepsTheProgressUnderIt) {
  // Read-only is read as Windows' attribute: the permission bits, whoever runs the game. A
  // save whose path is a folder cannot be read, and writing it would lose the other slots.
  const std::string before = "\"BOB\"\r\n7\r\n70\r\n1\r\n10\r\n2\r\n20\r\n";
  const std::string askSave = "Voulez-vous sauver la partie :\r\np";
  const std::string notSaved = "La partie n'a pas pu être enregistrée.";
  const std::function<void()> unwritable[] = {
      [&] {
        WriteFile(ScorePath("p.swn"), before);
        ASSERT_EQ(::chmod(ScorePath("p.swn").c_str(), 0444), 0);
      },
      [&] { std::filesystem::create_directory(ScorePath("p.swn")); },
  };
  for (const auto& make : unwritable) {
    make();
    modBase::SavedGameName = "p";
    replies = {"Oui", "Fermer", "p", "autre"};
    asked.clear();
    modBase::OfferSaveGame();
    EXPECT_EQ(asked, (std::vector<std::string>{askSave, notSaved, kAskName, kAskAgain}));
    EXPECT_EQ(ReadFile(ScorePath("autre.swn")), "\"ANN\"\r\n0\r\n0\r\n4\r\n95\r\n0\r\n0\r\n");
    EXPECT_EQ(modBase::SavedGameName, "autre");

    // Cancelled: nothing is written and the game has no save name.
    modBase::SavedGameName = "p";
    replies = {"Oui", "Fermer", "Annuler"};
    asked.clear();
    modBase::OfferSaveGame();
    EXPECT_EQ(asked, (std::vector<std::string>{askSave, notSaved, kAskName}));
    EXPECT_EQ(modBase::SavedGameName, "");
    EXPECT_EQ(Saves(), (std::vector<std::string>{"autre.swn", "p.swn"}));

    if (std::filesystem::is_directory(ScorePath("p.swn"))) {
      EXPECT_TRUE(std::filesystem::is_empty(ScorePath("p.swn")));
    } else {
      EXPECT_EQ(ReadFile(ScorePath("p.swn")), before);
    }
    std::filesystem::remove_all(ScorePath("p.swn"));
    std::filesystem::remove(ScorePath("autre.swn"));
  }
}

TEST_F(SaveOfferTest, RewriteKeepsTheSavesPermissions) {
  WriteFile(ScorePath("p.swn"), "\"BOB\"\r\n7\r\n70\r\n1\r\n10\r\n2\r\n20\r\n");
  ASSERT_EQ(::chmod(ScorePath("p.swn").c_str(), 0600), 0);
  modBase::SavedGameName = "p";
  replies = {"Oui"};
  modBase::OfferSaveGame();
  EXPECT_EQ(ReadFile(ScorePath("p.swn")), "\"ANN\"\r\n7\r\n70\r\n4\r\n95\r\n2\r\n20\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(ScorePath("p.swn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SaveOfferTest, HugeValueInAnotherSlotLosesNoSlot) {
  // Game 2's level followed by 3 MB of blanks (past any whole-file cap); game 3 is saved.
  WriteFile(ScorePath("big.swn"),
            "\"BOB\"\r\n7\r\n70\r\n12" + std::string(3 << 20, ' ') + "\r\n20\r\n1\r\n5\r\n");
  modBase::SavedGameName = "big";
  modBase::CurrentGame = 3;
  replies = {"Oui"};
  modBase::OfferSaveGame();
  EXPECT_EQ(ReadFile(ScorePath("big.swn")), "\"ANN\"\r\n7\r\n70\r\n12\r\n20\r\n4\r\n95\r\n");
}

TEST_F(SaveOfferTest, FolderThatKeepsNothingLeavesNoBlankSaveAndLetsThePlayerCancel) {
  // Files made under this mask are read-only: each blank file is made, its first write refused.
  const std::string notSaved = "La partie n'a pas pu être enregistrée.";
  const mode_t old = ::umask(0277);
  replies = {"Zoé", "Fermer", "Zoé", "Fermer", "Annuler"};
  modBase::OfferSaveGame();
  ::umask(old);
  EXPECT_EQ(asked, (std::vector<std::string>{kAskName, notSaved, kAskName, notSaved, kAskName}));
  EXPECT_TRUE(Saves().empty());
  EXPECT_EQ(modBase::SavedGameName, "");  // the next offer asks for a name again
}

TEST_F(SaveOfferTest, ASaveRemovesTheTemporariesThatKilledRewritesLeft) {
  modBase::BestTimesFileName = "zqbestTime.dat";
  WriteFile(ScorePath("p.swn"), "\"BOB\"\r\n7\r\n70\r\n1\r\n10\r\n2\r\n20\r\n");
  // What a save or a best-times rewrite killed midway leaves: its temporary, made as every
  // rewrite makes it.
  std::vector<std::string> stale;
  for (const char* save :
       {".p.swn.", ".p.swn.", ".p.swn.", ".autre partie.swn.", ".Zoé.swn.", ".zqbestTime.dat."}) {
    std::string path;
    const int fd = platform::paths::CreateUniqueFile(ScorePath(save), -1, path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    stale.push_back(path);
  }
  // Files of other names stay, and so do what the folder holds beside the saves.
  const std::vector<std::string> others = {
      ".p.swn", ".p.swn.Ab12C", ".p.swn.Ab12Cde", ".p.swn.Ab-12C", "p.swn.Ab12Cd", ".p.SWN.Ab12Cd",
      "..swn.Ab12Cd", "..p.swn.Ab12Cd", ".zqbestTime.dat.Ab12C", ".zqbestTime.da.Ab12Cd",
      ".p.swn.Ab12Cd.x"};
  for (const auto& name : others) WriteFile(ScorePath(name), name);
  std::filesystem::create_directories(ScorePath(".q.swn.Ab12Cd/in"));
  std::filesystem::create_directory(ScorePath("sous"));
  WriteFile(ScorePath("sous/.p.swn.Ab12Cd"), "sous");
  std::filesystem::create_symlink("p.swn", ScorePath(".r.swn.Ab12Cd"));

  modBase::SavedGameName = "p";
  replies = {"Oui"};
  modBase::OfferSaveGame();

  for (const auto& path : stale) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const auto& name : others) EXPECT_EQ(ReadFile(ScorePath(name)), name);
  EXPECT_TRUE(std::filesystem::is_directory(ScorePath(".q.swn.Ab12Cd/in")));
  EXPECT_EQ(ReadFile(ScorePath("sous/.p.swn.Ab12Cd")), "sous");
  EXPECT_TRUE(std::filesystem::is_symlink(ScorePath(".r.swn.Ab12Cd")));
  EXPECT_EQ(ReadFile(ScorePath("p.swn")), "\"ANN\"\r\n7\r\n70\r\n4\r\n95\r\n2\r\n20\r\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(ScorePath(""))) ++entries;
  // p.swn, the best-times file, the other files, the folders and the link; no temporary.
  EXPECT_EQ(entries, 2 + others.size() + 3);
}

TEST_F(SaveOfferTest, WithoutAScoreFolderNothingIsWritten) {
  std::filesystem::remove_all(prefix + "/drive_c/devorore");
  WriteFile(prefix + "/drive_c/devorore", "x");
  const std::filesystem::path here = prefix + "/started-here";
  std::filesystem::create_directory(here);
  std::filesystem::current_path(here);
  modBase::InitScoreFolder();
  ASSERT_EQ(modBase::ScoreFolder, "");
  replies = {"Fermer"};
  modBase::OfferSaveGame();
  EXPECT_EQ(asked, std::vector<std::string>{"La partie n'a pas pu être enregistrée."});
  EXPECT_TRUE(std::filesystem::is_empty(here));
  EXPECT_FALSE(modBase::CreateSaveFile("ANN"));
  EXPECT_TRUE(std::filesystem::is_empty(here));
}

}  // namespace
}  // namespace quillo::testing

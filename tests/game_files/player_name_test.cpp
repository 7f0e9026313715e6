#include <filesystem>

#include "game/frmMess.h"
#include "game/modBase.h"
#include "platform/forms/forms.h"
#include "tests/game_files/score_folder.h"

namespace quillo::testing {
namespace {

class PlayerNameTest : public ScoreFolderTest {
 protected:
  void SetUp() override {
    ScoreFolderTest::SetUp();
    // The save's name is typed into the text box; every other question is answered by its
    // first answer.
    platform::forms::Application::SetModalHook([this](platform::forms::Form& f) {
      auto& m = dynamic_cast<frmMess&>(f);
      notices.push_back(m.labMess->caption());
      if (m.txtReponse->visible()) m.txtReponse->setText(typed);
      m.reponse_Click(0);
    });
  }
  std::string typed;
};

TEST_F(PlayerNameTest, ANameWithControlCharactersReadsBackFromBestTimesAndSave) {
  const struct {
    std::string held, read, best;  // the name held, read from the save, from the best times
  } names[] = {
      {"JEAN\tDUPONT", "JEAN DUPONT", "JEAN DUPONT"},
      {"ZOÉ\u0085\"Z\"\x7F", "ZOÉ \"Z\" ", "ZOÉ \"Z\""},
      {"\xC9LODIE", "ÉLODIE", "ÉLODIE"},  // not UTF-8: as Windows writes it
  };
  int n = 0;
  for (const auto& name : names) {
    SCOPED_TRACE(name.read);
    std::filesystem::remove(ScorePath("zqbestTime.dat"));
    modBase::InitScoreFolder();
    modBase::PlayerName = name.held;
    modBase::CurrentGame = 2;
    modBase::CurrentLevel = 3;
    modBase::TotalSeconds = 30;
    modBase::AnyLevelSolved = true;
    modBase::SavedGameName.clear();
    modBase::UpdateBestTimes2();
    // A control character typed in the save's name becomes a blank too.
    const std::string save = "PARTIE " + std::to_string(++n);
    typed = "PARTIE\u0085" + std::to_string(n);
    notices.clear();
    modBase::OfferSaveGame();
    EXPECT_EQ(modBase::SavedGameName, save);
    ASSERT_TRUE(std::filesystem::exists(ScorePath(save + ".swn")));

    // A restart reads both back.
    modBase::PlayerName.clear();
    modBase::InitScoreFolder();
    EXPECT_EQ(modBase::BestName2[1], name.best);
    EXPECT_EQ(modBase::BestLevel2[1], 3);
    EXPECT_FALSE(std::filesystem::exists(ScorePath("zqbestTime.dat.illisible")));
    modBase::SavedGameName = save;
    modBase::LoadSavedGame(2);
    EXPECT_EQ(modBase::PlayerName, name.read);
    EXPECT_EQ(modBase::CurrentLevel, 3);
    EXPECT_EQ(modBase::TotalSeconds, 30);

    // The next ranking, under the name as the game held it, follows the entry and is written.
    modBase::PlayerName = name.held;
    modBase::CurrentLevel = 4;
    modBase::TotalSeconds = 40;
    modBase::UpdateBestTimes2();
    modBase::InitScoreFolder();
    EXPECT_EQ(modBase::BestLevel2[1], 4);
    EXPECT_EQ(modBase::BestSeconds2[1], 40);
    EXPECT_EQ(modBase::BestName2[2], "................");
    EXPECT_EQ(notices, std::vector<std::string>{"Vous pouvez sauver votre partie,\r\ndonnez-lui un nom."});
  }
}

}  // namespace
}  // namespace quillo::testing

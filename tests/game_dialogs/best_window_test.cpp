/*
 * Checks the best-times window: its caption and size, the nine name and score label pairs it fills
 * from modBase's best tables, how a name too wide for its label is drawn, and that clicking Image1
 * ends a modal show. Each test fills the tables before building a frmBest, because the labels show
 * what the tables hold when the window is made.
 */
#include "game/frmBest.h"
#include "game/modBase.h"
#include "tests/game_files/score_folder.h"

namespace quillo::testing {
namespace {

using BestWindowTest = ScoreFolderTest;

TEST_F(BestWindowTest, ShowsEveryEntryNameAboveItsScore) {
  modBase::InitScoreFolder();
  // Game 2's entry 3 is label 5. Labels run three per game, so (2 − 1) × 3 + (3 − 1) = 5.
  modBase::BestLevel2[3] = 12;
  modBase::BestSeconds2[3] = 3725;
  modBase::BestName2[3] = "JOUEUR";
  for (int pass = 0; pass < 2; ++pass) {  // twice in a row: the same texts
    frmBest f;
    EXPECT_EQ(f.caption(), "Scores");
    EXPECT_EQ(f.clientWidth(), 400);
    EXPECT_EQ(f.clientHeight(), 540);
    for (int i = 0; i < 9; ++i) {
      if (i == 5) continue;
      EXPECT_EQ(f.labNom[i]->caption(), "................");
      EXPECT_EQ(f.labScore[i]->caption(), "niveau 000 en 0h 00min 00s ");
      EXPECT_LT(f.labNom[i]->top(), f.labScore[i]->top());
    }
    EXPECT_EQ(f.labNom[5]->caption(), "JOUEUR");
    // 3725 s is 1 h, 2 min (120 s) and 5 s. The level is padded to three digits.
    EXPECT_EQ(f.labScore[5]->caption(), "niveau 012 en 1h 02min 05s ");
    EXPECT_EQ(f.labNom[8]->top(), 447);
    EXPECT_EQ(f.labScore[8]->top(), 467);
  }
}

// A name wider than its label shows from its first letter, cut at the end; a short one stays
// centred.
TEST_F(BestWindowTest, ALongNameKeepsItsStart) {
  using platform::gdi::TextAlign;
  modBase::InitScoreFolder();
  const std::string names[] = {"MAXIMILIEN DE LA ROCHEFOUCAULD-MONTBEL DU PLESSIS", "JOUEUR"};
  const TextAlign shown[] = {TextAlign::Left, TextAlign::Center};
  for (int k = 0; k < 2; ++k) {
    modBase::BestName2[3] = names[k];
    frmBest f;
    const platform::forms::Label& label = *f.labNom[5];
    const platform::gdi::Rect b = label.bounds();
    // Guards the setup: only the first name is wider than the label, so the loop covers both the
    // clipped case and the centred one.
    ASSERT_EQ(platform::gdi::TextWidth(names[k], label.font()) > b.w, k == 0);
    // The expected pixels are the window's background under the label, with the name drawn in the
    // alignment expected for its case. The composed window must match them exactly.
    platform::gdi::Image expected = f.image().crop(b);
    platform::gdi::DrawText(expected, {0, 0, b.w, b.h}, names[k], label.font(), label.foreColor(),
                            shown[k], false);
    EXPECT_TRUE(f.composed().crop(b) == expected) << names[k];
  }
}

TEST_F(BestWindowTest, CloseButtonEndsTheModalShow) {
  frmBest f;
  // The hook runs once the window is shown modally. It clicks the centre of Image1 as the pointer
  // would, so showModal returns instead of waiting.
  platform::forms::Application::SetModalHook([](platform::forms::Form& form) {
    auto& best = dynamic_cast<frmBest&>(form);
    auto b = best.Image1->bounds();
    platform::forms::Application::InjectClick(form, b.x + b.w / 2, b.y + b.h / 2);
  });
  f.showModal();
  EXPECT_FALSE(f.visible());
  EXPECT_EQ(TakeSounds(), std::vector<std::string>{"quillomo009.wav"});
}

}  // namespace
}  // namespace quillo::testing

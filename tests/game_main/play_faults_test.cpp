// What a player meets: the level clock on its plate, double-clicks on answers, the window's
// place on a small screen.
#include <cstdio>

#include "game/frmMess.h"
#include "platform/forms/forms.h"
#include "tests/game_main/fixture.h"

namespace quillo::testing {
namespace {

using platform::forms::Application;

TEST_F(MainWindowTest, LevelClockStaysWholeOnItsPlateUpToTheCap) {
  StartNewGame(2);
  const platform::gdi::Rect plate{36, 65, 40, 24};  // the clock's plate on the side strip
  for (double seconds : {1.0, 999.0, 1000.0, 35999.0, 356400.0}) {
    SCOPED_TRACE(seconds);
    modBase::LevelSeconds = seconds - 1;
    form->myTimer_Timer();
    char want[32];
    std::snprintf(want, sizeof want, " %.0f", seconds);
    EXPECT_EQ(form->labTemps->caption(), want);
    // The text fits the plate's width and is drawn there.
    const auto& label = *form->labTemps;
    EXPECT_LE(platform::gdi::TextWidth(label.caption(), label.font()), plate.w);
    EXPECT_GE(label.top(), plate.y);
    EXPECT_LE(label.top() + platform::gdi::LineHeight(label.font()), plate.y + plate.h + 2);
    const auto shown = form->composed().crop(plate);
    form->labTemps->hide();
    const auto blank = form->composed().crop(plate);
    form->labTemps->show();
    EXPECT_GT(DifferingPixels(shown, blank), 15 * int(std::string(want).size() - 1));
  }
  // A new level starts with the full size again.
  modBase::LevelSeconds = 0;
  form->myTimer_Timer();
  EXPECT_EQ(form->labTemps->font(), platform::gdi::FontFromPoints(14.25, true));
}

// A double-click on an answer: the first click closes the question, the second must not
// reach the board under it.
TEST_F(MainWindowTest, DoubleClickOnAnAnswerLeavesTheBoardUntouched) {
  double now = 5000;
  Application::SetClock([&] { return now; });
  int answerX = 0, answerY = 0;  // where the answer was clicked, in the main window
  const auto clickAnswer = [&](const std::string& text) {
    Application::SetModalHook([&, text](platform::forms::Form& f) {
      auto& m = dynamic_cast<frmMess&>(f);
      if (m.txtReponse->visible()) m.txtReponse->setText("ann");
      for (int i = 0; i < 3; ++i) {
        if (!m.reponse[i]->visible() || m.reponse[i]->caption() != text) continue;
        auto b = m.reponse[i]->bounds();
        int x = b.x + b.w / 2, y = b.y + b.h / 2;
        answerX = m.screenX() + x - form->screenX();
        answerY = m.screenY() + y - form->screenY();
        Application::InjectClick(m, x, y);
        return;
      }
      m.hide();
      ADD_FAILURE() << "no answer " << text;
    });
  };
  for (double gap : {0.08, 0.25}) {
    SCOPED_TRACE(gap);
    modBase::ResetState();
    form->Form_Load();
    clickAnswer("Valider");
    form->imgMenu_Click(0);
    ASSERT_EQ(modBase::CurrentGame, 1);
    ASSERT_TRUE(form->pctEcran1->hitTest(answerX, answerY));
    TakeSounds();
    now += gap;
    Application::InjectClick(*form, answerX, answerY);
    EXPECT_EQ(form->Game1.HistoryTop(), -1);
    EXPECT_EQ(TakeSounds(), std::vector<std::string>{});

    clickAnswer("Annuler");
    now += 1;
    form->imgMenu_Click(3);  // the abandon question
    ASSERT_EQ(modBase::CurrentGame, 1);
    ASSERT_TRUE(form->pctEcran1->hitTest(answerX, answerY));
    now += gap;
    Application::InjectClick(*form, answerX, answerY);
    EXPECT_EQ(form->Game1.HistoryTop(), -1);
    now += 1;
  }
  // A click there later is a move of its own.
  Application::SetModalHook(nullptr);
  now += Application::kDoubleClickSeconds + 0.1;
  Application::InjectClick(*form, answerX, answerY);
  EXPECT_EQ(form->Game1.HistoryTop(), 0);
  Application::SetClock(nullptr);
}

TEST_F(MainWindowTest, OnASmallScreenTheDragStripStaysOnTheScreen) {
  // Headless the screen is 1024 × 768; a window taller or wider than the screen keeps its
  // top-left corner on it, and one that fits is centred.
  platform::forms::Form tall("tall", 601, 900), fits("fits", 300, 300);
  tall.show();
  fits.show();
  EXPECT_EQ(tall.screenX(), (1024 - 601) / 2);
  EXPECT_EQ(tall.screenY(), 0);
  EXPECT_EQ(fits.screenX(), (1024 - 300) / 2);
  EXPECT_EQ(fits.screenY(), (768 - 300) / 2);
  platform::forms::Form wide("wide", 1200, 300);
  wide.show();
  EXPECT_EQ(wide.screenX(), 0);
}

}  // namespace
}  // namespace quillo::testing

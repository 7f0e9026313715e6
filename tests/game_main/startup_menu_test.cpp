// Start-up, the side menu, the level clock, the Ctrl flag and the drag strip.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "game/art_assets.h"
#include "game/frmMess.h"
#include "platform/forms/forms.h"
#include "control/quorvel_guids.h"
#include "platform/com/guid.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "tests/game_main/fixture.h"

namespace quillo::testing {
namespace {

using platform::forms::Application;
using platform::gdi::BitBlt;
using platform::gdi::Image;
using platform::gdi::RasterOp;

// The menu strip's column `sourceX` as it must show at (0, 130).
Image StripColumn(int sourceX) {
  // The art is 160 pixels wide and holds two 80-pixel looks of the strip side by side. sourceX
  // picks one: 0 for the look shown at start-up, 80 for the look shown while a game runs.
  Image column(80, 375);
  BitBlt(column, 0, 0, 80, 375, ArtImage("menustrip.png", 160, 375), sourceX, 0,
         RasterOp::SrcCopy);
  return column;
}
// The same 80 × 375 region of the window's backing image, taken at (0, 130) where the strip is
// drawn.
Image StripOnWindow(const frmFond& form) { return form.image().crop({0, 130, 80, 375}); }

TEST_F(MainWindowTest, StartUpLeavesTheIdleState) {
  EXPECT_EQ(form->caption(), "Quillomorph");
  EXPECT_EQ(form->clientWidth(), 600);
  EXPECT_EQ(form->clientHeight(), 600);
  EXPECT_EQ(modBase::AppFolder, platform::paths::ProgramFolder());
  EXPECT_EQ(modBase::AppFolder.back(), '/');
  EXPECT_EQ(modBase::BestTimesFileName, "zqbestTime.dat");
  // The score folder was prepared after the file name was set: the file exists under it.
  EXPECT_EQ(modBase::ScoreFolder, "c:\\devorore\\zqkv32b\\");
  EXPECT_TRUE(platform::paths::FileExists("c:\\devorore\\zqkv32b\\zqbestTime.dat"));
  EXPECT_EQ(modBase::CurrentGame, 0);
  EXPECT_EQ(modBase::PlayerName, "");
  EXPECT_EQ(modBase::SavedGameName, "");
  EXPECT_FALSE(form->CtrlDown);
  EXPECT_TRUE(form->Picture1->visible());
  EXPECT_EQ(form->Picture1->bounds(), (platform::gdi::Rect{0, 510, 90, 90}));
  EXPECT_EQ(form->Picture1->toolTip(), "le catalogue Velmorane Voredavoredu");
  // Every board, tile sheet and menu picture, and both labels, start hidden; of these controls
  // only Picture1 is shown.
  for (platform::forms::Control* hidden : std::initializer_list<platform::forms::Control*>{form->pctEcran1, form->pctEcran2,
                       form->pctEcran3, form->pctMenu, form->pctPion1, form->pctPion2,
                       form->pctPion3, form->labNiveau, form->labTemps})
    EXPECT_FALSE(hidden->visible()) << hidden->name();
  EXPECT_EQ(form->labNiveau->caption(), "000");
  EXPECT_FALSE(form->myTimer.enabled());
  // The second argument is the record size in bytes per level: 40 for game 1, 72 for game 2, 81
  // for game 3.
  EXPECT_EQ(modBase::LevelCountOf(modBase::Game1LevelData, 40), 100);
  EXPECT_EQ(modBase::LevelCountOf(modBase::Game2LevelData, 72), 100);
  EXPECT_EQ(modBase::LevelCountOf(modBase::Game3LevelData, 81), 120);
  EXPECT_EQ(DifferingPixels(StripOnWindow(*form), StripColumn(0)), 0);
  // Outside the strip the window shows the backdrop.
  EXPECT_EQ(form->image().crop({80, 0, 520, 600}),
            ArtImage("backdrop.png", 600, 600).crop({80, 0, 520, 600}));
}

TEST_F(MainWindowTest, StartUpRemovesTheTemporariesThatKilledSavesLeft) {
  const std::string folder = platform::paths::ToNative(modBase::ScoreFolder);
  std::string stale;
  // A uniquely named file starting with '.partie.swn.' is the kind of temporary an interrupted
  // atomic write leaves behind; stale receives its path.
  const int fd = platform::paths::CreateUniqueFile(folder + ".partie.swn.", -1, stale);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // A real save whose name also starts with '.partie'. Form_Load must tell it apart from the
  // temporary and keep it.
  ASSERT_TRUE(platform::paths::WriteFileAtomically(folder + ".partie.swn", "x"));
  // Form_Load runs again here, now that both files exist.
  form->Form_Load();
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(folder + ".partie.swn"));
}

TEST_F(MainWindowTest, MenuHotSpotsAndTheirToolTips) {
  const struct {
    int x, y;
    const char* tip;
  } expected[7] = {
      {38, 131, "Cliquez sur ce bouton pour lancer le jeu 1"},
      {38, 186, "Cliquez sur ce bouton pour lancer le jeu 2"},
      {36, 241, "Cliquez sur ce bouton pour lancer le jeu 3"},
      {37, 296, "Cliquez sur ce bouton pour abandonner en cours de partie"},
      {32, 351, "Cliquez sur ce bouton pour lire le tableau des scores"},
      {20, 407, "Cliquez sur ce bouton pour accéder à l'aide"},
      {9, 461, "Cliquez sur ce bouton pour quitter le programme"},
  };
  // The seven buttons are 43-pixel squares stacked about 55 pixels apart, each with its own x. As
  // the tool-tips say, index 3 is abandon, 4 the scores, 5 help and 6 quit.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(form->imgMenu[i]->bounds(), (platform::gdi::Rect{expected[i].x, expected[i].y, 43, 43}));
    EXPECT_EQ(form->imgMenu[i]->toolTip(), expected[i].tip);
  }
  // The drag strip spans the top 22 pixels across the full width.
  EXPECT_EQ(form->imgMove->bounds(), (platform::gdi::Rect{0, 0, 601, 22}));
}

TEST_F(MainWindowTest, MenuStripLooks) {
  // Both 1 and 7 give the column at x = 80; 0 brings back the idle column at x = 0.
  form->DrawMenuStrip(1);
  EXPECT_EQ(DifferingPixels(StripOnWindow(*form), StripColumn(80)), 0);
  form->DrawMenuStrip(7);
  EXPECT_EQ(DifferingPixels(StripOnWindow(*form), StripColumn(80)), 0);
  form->DrawMenuStrip(0);
  EXPECT_EQ(DifferingPixels(StripOnWindow(*form), StripColumn(0)), 0);
  // composed() is what the window shows, so this checks that drawing the strip also repainted the
  // window, not only the backing image.
  EXPECT_EQ(DifferingPixels(form->composed().crop({0, 130, 80, 375}), StripColumn(0)), 0)
      << "the window shows the new look";
}

TEST_F(MainWindowTest, LevelCountRoundsHalvesToEven) {
  const struct {
    std::size_t bytes;
    int record, count;
  } cases[] = {{4000, 40, 100}, {7200, 72, 100}, {9720, 81, 120}, {59, 40, 1},
               {60, 40, 2},     {20, 40, 0},     {100, 40, 2},    {140, 40, 4}, {0, 81, 0}};
  // The count is bytes / record rounded half to even: 59/40 = 1.475 gives 1, 60/40 = 1.5 gives 2,
  // 20/40 = 0.5 gives 0, 100/40 = 2.5 gives 2, and 140/40 = 3.5 gives 4.
  for (const auto& c : cases)
    EXPECT_EQ(modBase::LevelCountOf(std::vector<std::uint8_t>(c.bytes, '0'), c.record), c.count)
        << c.bytes << " / " << c.record;
}

// Which side-menu clicks each state allows: the first question asked, or none.
TEST_F(MainWindowTest, MenuClicksAllowedByState) {
  const std::string quit = "Voulez-vous vraiment quitter le programme ?";
  const std::string abandon = "Que désirez-vous ?";
  const std::string name = "Entrez votre nom de joueur";
  // Game 0 is idle, 1 to 3 mean a game is running, and 10 means a game is being started. Buttons
  // run from 0 to 6; 7 and -1 are clicks outside that range and must do nothing. Button 4 opens
  // the best-times window, a modal with no question text.
  const struct {
    int game, button;
    std::string question;  // "" = nothing asked
    int modals;            // modal windows shown
  } cases[] = {
      {0, 0, name, 1}, {0, 1, name, 1}, {0, 2, name, 1}, {0, 3, "", 0},
      {0, 4, "", 1},   {0, 6, quit, 1}, {0, 7, "", 0},   {0, -1, "", 0},
      {1, 0, "", 0},   {2, 1, "", 0},   {3, 2, "", 0},   {2, 3, abandon, 1},
      {3, 4, "", 1},   {1, 6, "", 0},   {3, 6, "", 0},   {10, 6, quit, 1},
      {10, 0, "", 0},  {10, 3, "", 0},
  };
  for (const auto& c : cases) {
    modBase::CurrentGame = c.game;
    dialogTexts.clear();
    // Both counters are cleared so that each case sees only what its own click showed.
    modalCount = 0;
    // Unscripted: a name question gets an empty name, the others their last answer.
    form->imgMenu_Click(c.button);
    SCOPED_TRACE(::testing::Message() << "game " << c.game << " button " << c.button);
    EXPECT_EQ(modalCount, c.modals);
    EXPECT_EQ(dialogTexts.empty() ? "" : dialogTexts.front(), c.question);
    // Back to the state under test.
    modBase::CurrentGame = 0;
    form->DrawMenuStrip(0);
  }
}

TEST_F(MainWindowTest, QuitAsksAndEndsOnlyOnOui) {
  int ended = 0;
  // The end hook only counts, so the test can see whether Oui ended the program.
  form->EndProgram = [&] { ++ended; };
  Answer({"Non"});
  form->imgMenu_Click(6);
  EXPECT_EQ(ended, 0);
  Answer({"Oui"});
  form->imgMenu_Click(6);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(dialogTexts.back(), "Voulez-vous vraiment quitter le programme ?");
}

// The window manager's close and Alt+F4 take the quit button's way: asked when idle, and while
// a game runs asked too, with the save offer before the end.
TEST_F(MainWindowTest, SystemCloseNeverDropsARunningGameUnasked) {
  const std::string quit = "Voulez-vous vraiment quitter le programme ?";
  const std::string running = "Une partie est en cours.\r\n" + quit;
  int ended = 0;
  form->EndProgram = [&] { ++ended; };
  // 115 is the virtual-key code of F4, sent with the Alt mask.
  const std::function<void()> altF4 = [this] {
    Application::InjectKeyDown(*form, 115, platform::forms::kAltMask);
  };
  const std::function<void()> close = [this] { Application::InjectCloseRequest(*form); };

  Answer({"Non"});
  close();
  EXPECT_EQ(dialogTexts.back(), quit);
  EXPECT_EQ(ended, 0);

  StartNewGame(2);
  // Five ticks put the level at 5 seconds, which must still be there after each refused close.
  for (int i = 0; i < 5; ++i) form->myTimer_Timer();
  // The answers: "Non" to the question; later "Oui", and a name for the save offer.
  std::string reply = "Non";
  bool boardHidden = false, clockStopped = false;
  // Replaces Answer(). It records the question and whether the board was hidden and the clock
  // stopped while it was open. It types 'fermeture' into any name field, then clicks answer 0 when
  // that field shows or the reply is Oui, and answer 1 otherwise.
  Application::SetModalHook([&](platform::forms::Form& f) {
    auto& mess = dynamic_cast<frmMess&>(f);
    dialogTexts.push_back(mess.labMess->caption());
    boardHidden = !form->pctEcran2->visible();
    clockStopped = !form->myTimer.enabled();
    if (mess.txtReponse->visible()) mess.txtReponse->setText("fermeture");
    mess.reponse_Click(mess.txtReponse->visible() || reply == "Oui" ? 0 : 1);
  });
  for (const auto& system : {close, altF4}) {
    dialogTexts.clear();
    system();
    // While a game runs, a close asks a single question, with the running-game line before the
    // quit question.
    EXPECT_EQ(dialogTexts, std::vector<std::string>{running});
    EXPECT_TRUE(boardHidden && clockStopped) << "the board waits unseen for the answer";
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(modBase::CurrentGame, 2);
    EXPECT_TRUE(form->pctEcran2->visible());
    EXPECT_TRUE(form->myTimer.enabled());
    EXPECT_EQ(modBase::LevelSeconds, 5) << "the level goes on with its clock";
  }

  // "Oui" after a solved level: the save offer as for an abandon, then the end.
  modBase::AnyLevelSolved = true;
  modBase::CurrentLevel = 4;
  reply = "Oui";
  dialogTexts.clear();
  altF4();
  EXPECT_EQ(dialogTexts, (std::vector<std::string>{
                             running, "Vous pouvez sauver votre partie,\r\ndonnez-lui un nom."}));
  EXPECT_EQ(modBase::SavedGameName, "fermeture");
  EXPECT_TRUE(std::filesystem::exists(
      platform::paths::ToNative(modBase::ScoreFolder + "fermeture.swn")));
  EXPECT_EQ(ended, 1);

  // While a game is being started the window takes no input: nothing is asked.
  modBase::CurrentGame = 10;
  // Disabled, with CurrentGame at 10, neither a close request nor Alt+F4 may open any modal
  // window.
  form->setEnabled(false);
  const int before = modalCount;
  close();
  altF4();
  EXPECT_EQ(modalCount, before);
  form->setEnabled(true);
}

TEST_F(MainWindowTest, NewGameWithoutSavesGoesStraightToTheName) {
  const struct {
    std::string typed, name;
  } names[] = {{"  abc  ", "ABC"}, {"", ""}, {"   ", ""}, {"élise d'ô", "ÉLISE D'Ô"}};
  for (const auto& n : names) {
    dialogTexts.clear();
    Answer({n.typed});
    form->imgMenu_Click(1);
    ASSERT_EQ(dialogTexts.size(), 1u);
    EXPECT_EQ(dialogTexts[0], "Entrez votre nom de joueur");
    EXPECT_EQ(modBase::PlayerName, n.name);
    EXPECT_EQ(modBase::CurrentGame, 2);
    EXPECT_EQ(modBase::CurrentLevel, 0);
    EXPECT_EQ(modBase::LevelCount, 100);
    EXPECT_EQ(modBase::TotalSeconds, 0);
    EXPECT_EQ(modBase::LevelSeconds, 0);
    EXPECT_FALSE(modBase::AnyLevelSolved);
    EXPECT_TRUE(form->enabled());
    EXPECT_TRUE(form->myTimer.enabled());
    EXPECT_TRUE(form->pctEcran2->visible());
    EXPECT_FALSE(form->pctEcran1->visible());
    EXPECT_TRUE(form->labNiveau->visible());
    EXPECT_EQ(form->labNiveau->caption(), "000");
    EXPECT_TRUE(form->labTemps->visible());
    // The clock's caption stays empty until the first tick.
    EXPECT_EQ(form->labTemps->caption(), "");
    EXPECT_EQ(DifferingPixels(StripOnWindow(*form), StripColumn(80)), 0);
    // Abandon, back to idle for the next name.
    Answer({"Abandonner"});
    form->imgMenu_Click(3);
    ASSERT_EQ(modBase::CurrentGame, 0);
  }
}

class WithSavedGame : public MainWindowTest {
 protected:
  // Writes a save: the player name in quotes, then a level line and a seconds line for each of
  // games 1 to 3, with zeros except for game. For game 2, level 5 and 120 seconds the lines are
  // "BOB", 0, 0, 5, 120, 0, 0, each ended by CRLF.
  void WriteSave(const std::string& name, int game, int level, int seconds) {
    std::string lines = "\"BOB\"\r\n";
    for (int g = 1; g <= 3; ++g)
      lines += (g == game ? std::to_string(level) + "\r\n" + std::to_string(seconds)
                          : std::string("0\r\n0")) + "\r\n";
    ASSERT_TRUE(platform::paths::WriteFileAtomically(
        modBase::ScoreFolder + name + ".swn", lines));
  }
};

TEST_F(WithSavedGame, StartQuestionCancelledChangesNothing) {
  WriteSave("partie", 2, 5, 120);
  Answer({"Annuler"});
  // Button 2 starts game 3; with a save on disk it first asks whether to start a new game or load
  // one, and Annuler keeps the idle look.
  form->imgMenu_Click(2);
  ASSERT_EQ(dialogTexts.size(), 1u);
  EXPECT_EQ(dialogTexts[0],
            "Jeu 3\r\nVous pouvez lancer une nouvelle partie ou charger une partie enregistrée.");
  EXPECT_EQ(modBase::CurrentGame, 0);
  EXPECT_TRUE(form->enabled());
  EXPECT_FALSE(form->pctEcran3->visible());
  EXPECT_EQ(DifferingPixels(StripOnWindow(*form), StripColumn(0)), 0);
}

TEST_F(WithSavedGame, LoadGoesOnAtTheSavedLevel) {
  // A damaged save with a negative level starts at the first level.
  const struct {
    int saved, level;
    const char* label;
  } cases[] = {{5, 5, "005"}, {-5, 0, "000"}};
  // A saved level of 5 loads as level 5 with label 005; a level of -5 loads as level 0 with label
  // 000. Each case overwrites the same save file.
  for (const auto& c : cases) {
    WriteSave("partie", 2, c.saved, 120);
    // 'Charger' answers the start question and 'partie' answers the chooser.
    Answer({"Charger", "partie"});
    form->imgMenu_Click(1);
    SCOPED_TRACE(c.saved);
    // The chooser's opening sound comes first.
    EXPECT_EQ(TakeSounds().front(), modBase::SoundDialogOpen);
    EXPECT_EQ(modBase::CurrentGame, 2);
    EXPECT_EQ(modBase::SavedGameName, "partie");
    EXPECT_EQ(modBase::PlayerName, "BOB");
    EXPECT_EQ(modBase::CurrentLevel, c.level);
    EXPECT_EQ(modBase::TotalSeconds, 120);
    EXPECT_EQ(form->labNiveau->caption(), c.label);
    EXPECT_TRUE(form->pctEcran2->visible());
    Answer({"Abandonner"});
    form->imgMenu_Click(3);
  }
}

TEST_F(WithSavedGame, ChooserCancelledReturnsToIdle) {
  WriteSave("partie", 2, 5, 120);
  // An empty answer to the chooser counts as cancelling it.
  Answer({"Charger", ""});
  form->imgMenu_Click(1);
  EXPECT_EQ(modBase::CurrentGame, 0);
  EXPECT_TRUE(form->enabled());
  EXPECT_FALSE(form->pctEcran2->visible());
  EXPECT_EQ(DifferingPixels(StripOnWindow(*form), StripColumn(0)), 0);
}

TEST_F(WithSavedGame, FinishedGameIsCongratulatedWithoutABoard) {
  // Level 999 is the level a completed game is saved with; loading it congratulates the player and
  // shows no board.
  WriteSave("fini", 1, 999, 5000);
  Answer({"Charger", "fini"});
  form->imgMenu_Click(0);
  ASSERT_EQ(dialogTexts.size(), 2u);
  EXPECT_EQ(dialogTexts[1], "Vous avez terminé le jeu 1 dans cette partie...\r\nFélicitations");
  EXPECT_EQ(modBase::CurrentGame, 0);
  EXPECT_TRUE(form->enabled());
  EXPECT_FALSE(form->pctEcran1->visible());
  EXPECT_FALSE(form->myTimer.enabled());
  EXPECT_EQ(DifferingPixels(StripOnWindow(*form), StripColumn(0)), 0);
}

TEST_F(MainWindowTest, AbandonQuestionAnswers) {
  StartNewGame(3);
  // Seven ticks, so the Annuler below must leave LevelSeconds at 7.
  for (int i = 0; i < 7; ++i) form->myTimer_Timer();
  // Annuler: the level goes on with its clock.
  Answer({"Annuler"});
  form->imgMenu_Click(3);
  EXPECT_EQ(dialogTexts.back(), "Que désirez-vous ?");
  EXPECT_EQ(modBase::LevelSeconds, 7);
  EXPECT_TRUE(form->pctEcran3->visible());
  EXPECT_TRUE(form->myTimer.enabled());
  EXPECT_EQ(modBase::CurrentGame, 3);

  // Rejouer with Ctrl held: the next level, never beyond the last.
  modBase::TotalSeconds = 42;
  // 17 is the virtual-key code of Ctrl. It goes to the main window, so CtrlDown is set before the
  // question opens.
  Application::InjectKeyDown(*form, 17);
  Answer({"Rejouer"});
  form->imgMenu_Click(3);
  EXPECT_EQ(modBase::CurrentLevel, 1);
  EXPECT_EQ(modBase::LevelSeconds, 0);
  // Rejouer restarts the level clock but leaves the total untouched.
  EXPECT_EQ(modBase::TotalSeconds, 42);
  EXPECT_EQ(form->labNiveau->caption(), "001");
  EXPECT_EQ(form->labTemps->caption(), "");
  EXPECT_TRUE(form->pctEcran3->visible());
  EXPECT_EQ(TakeSounds().back(), modBase::SoundLevelStart);
  // 119 is the last of game 3's 120 levels, so Ctrl+Rejouer stays there.
  modBase::CurrentLevel = 119;
  Answer({"Rejouer"});
  form->imgMenu_Click(3);
  EXPECT_EQ(modBase::CurrentLevel, 119);
  EXPECT_EQ(form->labNiveau->caption(), "119");
  // With Ctrl released, Rejouer replays the same level.
  Application::InjectKeyUp(*form, 17);
  Answer({"Rejouer"});
  form->imgMenu_Click(3);
  EXPECT_EQ(modBase::CurrentLevel, 119);

  // Abandonner: back to idle, the board and labels hidden, the clock off.
  Answer({"Abandonner"});
  form->imgMenu_Click(3);
  EXPECT_EQ(modBase::CurrentGame, 0);
  EXPECT_EQ(modBase::CurrentLevel, 0);
  EXPECT_EQ(modBase::SavedGameName, "");
  EXPECT_FALSE(modBase::AnyLevelSolved);
  EXPECT_FALSE(form->pctEcran3->visible());
  EXPECT_FALSE(form->labNiveau->visible());
  EXPECT_FALSE(form->labTemps->visible());
  EXPECT_FALSE(form->myTimer.enabled());
  EXPECT_EQ(DifferingPixels(StripOnWindow(*form), StripColumn(0)), 0);
}

TEST_F(MainWindowTest, BestTimesWindowHidesTheBoardMeanwhile) {
  StartNewGame(1);
  bool boardShownMeanwhile = true;
  platform::forms::Application::SetModalHook([&](platform::forms::Form& f) {
    // True if, while the modal is open, the board is still visible or the clock still running.
    boardShownMeanwhile = form->pctEcran1->visible() || form->myTimer.enabled();
    f.hide();
  });
  form->imgMenu_Click(4);
  EXPECT_FALSE(boardShownMeanwhile);
  EXPECT_EQ(TakeSounds(), std::vector<std::string>{modBase::SoundDialogOpen});
  EXPECT_TRUE(form->pctEcran1->visible());
  EXPECT_TRUE(form->myTimer.enabled());
}

// When idle the best-times window leaves the clock running unseen; a game start resets it.
TEST_F(MainWindowTest, BestTimesWhenIdleLeavesTheClockRunning) {
  // From idle the best-times click leaves the timer enabled, and it counts level seconds with no
  // label shown.
  form->imgMenu_Click(4);
  EXPECT_TRUE(form->myTimer.enabled());
  EXPECT_FALSE(form->labTemps->visible());
  form->myTimer_Timer();
  EXPECT_EQ(modBase::LevelSeconds, 1);
  StartNewGame(1);
  EXPECT_EQ(modBase::LevelSeconds, 0);
  EXPECT_EQ(form->labTemps->caption(), "");
  EXPECT_TRUE(form->labTemps->visible());
}

TEST_F(MainWindowTest, ClockShowsSecondsWithALeadingBlank) {
  form->myTimer_Timer();
  // The caption is the seconds with one leading blank: ' 1', then ' 60' after 60 ticks.
  EXPECT_EQ(form->labTemps->caption(), " 1");
  for (int i = 1; i < 60; ++i) form->myTimer_Timer();
  EXPECT_EQ(form->labTemps->caption(), " 60");
  EXPECT_EQ(modBase::LevelSeconds, 60);
}

TEST_F(MainWindowTest, CtrlFlagFollowsTheKeys) {
  Application::InjectKeyDown(*form, 17);
  EXPECT_TRUE(form->CtrlDown);
  // A key down other than Ctrl keeps the flag, but the release of any key clears it, whether 'A'
  // or Shift (16).
  Application::InjectKeyDown(*form, 'A');
  EXPECT_TRUE(form->CtrlDown);
  Application::InjectKeyUp(*form, 'A');
  EXPECT_FALSE(form->CtrlDown);
  Application::InjectKeyDown(*form, 17);
  Application::InjectKeyUp(*form, 16);
  EXPECT_FALSE(form->CtrlDown);
  Application::InjectKeyUp(*form, 17);

  // While a modal window has the keyboard the flag is down; it is taken from the keyboard when
  // the main window gets the keyboard back: Ctrl pressed, held or released meanwhile.
  const struct {
    bool before, pressed, released, after;
  } cases[] = {
      {true, false, true, false},
      {true, false, false, true},
      {false, true, false, true},
      {false, false, false, false},
  };
  for (const auto& c : cases) {
    if (c.before) Application::InjectKeyDown(*form, 17);
    bool whileOpen = true;
    // whileAsked runs while the best-times window is open and holds the keyboard. Key events go to
    // that window f, not to the main window, and CtrlDown must read false meanwhile.
    whileAsked = [&](platform::forms::Form& f) {
      whileOpen = form->CtrlDown;
      if (c.pressed) Application::InjectKeyDown(f, 17);
      if (c.released) Application::InjectKeyUp(f, 17);
    };
    form->imgMenu_Click(4);
    EXPECT_FALSE(whileOpen);
    // After the window closes the flag follows the key: Ctrl held before and not released, or
    // pressed meanwhile, gives true.
    EXPECT_EQ(form->CtrlDown, c.after) << c.before << c.pressed << c.released;
    // Releasing Ctrl resets the key for the next case.
    Application::InjectKeyUp(*form, 17);
  }
}

// Rejouer goes on to the next level when Ctrl is held as it is clicked, wherever Ctrl was
// pressed; Ctrl released in the question does not carry over to a later Rejouer.
TEST_F(MainWindowTest, CtrlRejouerSkipsAsTheKeyIsHeld) {
  const std::string level(72, '0');
  const struct {
    const char* what;
    bool before, pressed, released;
    int level;
  } cases[] = {
      {"pressed in the question", false, true, false, 1},
      {"held throughout", true, false, false, 1},
      {"released in the question", true, false, true, 0},
      {"not pressed", false, false, false, 0},
  };
  for (const auto& c : cases) {
    // Three blank 72-cell levels, so that a skip to level 1 is possible.
    SetLevels(2, {level, level, level});
    StartNewGame(2);
    if (c.before) Application::InjectKeyDown(*form, 17);
    // Two Rejouer per case. The first checks the case's key handling; the second releases Ctrl in
    // the question and must stay on the same level.
    for (int replay = 0; replay < 2; ++replay) {
      whileAsked = [&](platform::forms::Form& f) {
        if (replay == 0 && c.pressed) Application::InjectKeyDown(f, 17);
        if (replay == 0 && c.released) Application::InjectKeyUp(f, 17);
        if (replay == 1) Application::InjectKeyUp(f, 17);
      };
      Answer({"Rejouer"});
      form->imgMenu_Click(3);
      // The second Rejouer, Ctrl released, stays on the level.
      EXPECT_EQ(modBase::CurrentLevel, c.level) << c.what << ", replay " << replay;
    }
    whileAsked = nullptr;
    Answer({"Abandonner"});
    form->imgMenu_Click(3);
  }
}

TEST_F(MainWindowTest, DragStripMovesTheWindow) {
  const int x0 = form->screenX(), y0 = form->screenY();
  // y = 10 is inside the 22-pixel drag strip, so the press starts a drag and stores the press
  // point.
  Application::InjectMouseDown(*form, 100, 10);
  EXPECT_TRUE(form->Dragging);
  EXPECT_EQ(form->DragStartX, 100);
  EXPECT_EQ(form->DragStartY, 10);
  // A move of (30, 15) with the left button held shifts the window by the same amounts.
  Application::InjectMouseMove(*form, 130, 25, platform::forms::kLeftButton);
  EXPECT_EQ(form->screenX(), x0 + 30);
  EXPECT_EQ(form->screenY(), y0 + 15);
  Application::InjectMouseUp(*form, 100, 10);
  EXPECT_FALSE(form->Dragging);
  // A press below the strip moves nothing.
  Application::InjectMouseDown(*form, 300, 300);
  Application::InjectMouseMove(*form, 350, 350, platform::forms::kLeftButton);
  Application::InjectMouseUp(*form, 350, 350);
  EXPECT_EQ(form->screenX(), x0 + 30);
  EXPECT_EQ(form->screenY(), y0 + 15);
}

TEST_F(MainWindowTest, CatalogueOpensThroughTheControl) {
  // The click opens catalogue.chm from the program folder through the control, which the fixture's
  // sound object records in opened; no sound plays.
  form->Picture1_Click();
  ASSERT_EQ(sound->opened.size(), 1u);
  EXPECT_EQ(sound->opened[0], modBase::AppFolder + "catalogue.chm");
  EXPECT_TRUE(TakeSounds().empty());
}

// Without its control the game tells why, once, with the single answer "Fermer": not
// registered (no registry, an empty one), a registry that cannot be read, a library that
// cannot be loaded. The game goes on idle, silent.
TEST_F(MainWindowTest, AMissingControlIsToldOnceWithItsCause) {
  namespace reg = platform::registry;
  const std::string db = reg::RegistryFile();
  const std::string notRegistered =
      "Le composant Quorvel n'est pas enregistré :\r\nle jeu reste sans son ni catalogue.";
  const struct {
    const char* registry;
    std::function<void()> prepare;
    std::string notice;
  } cases[] = {
      {"none", [] {}, notRegistered},
      {"empty", [&] { std::ofstream(db, std::ios::binary); }, notRegistered},
      {"random bytes",
       [&] {
         std::ofstream out(db, std::ios::binary);
         // Writes 4096 bytes from a fixed formula, the same on every run, so the registry file
         // exists but cannot be read.
         for (int i = 0; i < 4096; ++i) out.put(char((i * 7919 + 13) % 251));
       },
       "Le registre ne peut pas être lu :\r\nle jeu reste sans son ni catalogue."},
      {"a missing library",
       [] {
         // Registers the control's class under a library path that does not exist, so the lookup
         // succeeds but loading fails.
         reg::SetStringValue(reg::HKEY_CLASSES_ROOT,
                             "CLSID\\" + platform::com::FormatGuid(quorvel::CLSID_Quorvel) +
                                 "\\InprocServer32",
                             "", "/nonexistent/libquorvel.so");
       },
       "Le composant Quorvel ne peut pas être chargé :\r\nle jeu reste sans son ni catalogue."},
  };
  std::vector<std::string> answers;
  // Collects the visible answers of each question and checks that none asks for text.
  whileAsked = [&](platform::forms::Form& f) {
    auto& m = dynamic_cast<frmMess&>(f);
    for (int i = 0; i < 3; ++i)
      if (m.reponse[i]->visible()) answers.push_back(m.reponse[i]->caption());
    EXPECT_FALSE(m.txtReponse->visible());
  };
  form.reset();  // the fixture's window, with its stand-in control
  for (const auto& c : cases) {
    SCOPED_TRACE(c.registry);
    // The registry is closed and its file removed before each case, so the next open reads only
    // what prepare() wrote.
    reg::CloseRegistry();
    std::filesystem::remove(db);
    c.prepare();
    dialogTexts.clear();
    answers.clear();
    // Each case builds a new window, so the control is looked up afresh against that case's
    // registry.
    form = std::make_unique<frmFond>();
    EXPECT_EQ(modBase::Quorvel, nullptr);
    form->Form_Load();
    form->show();
    // Form_Load and show() say nothing; the notice waits for TellControlFailure.
    EXPECT_TRUE(dialogTexts.empty()) << "told before the window is up";
    // Called twice, and the notice still appears once.
    form->TellControlFailure();
    form->TellControlFailure();
    EXPECT_EQ(dialogTexts, std::vector<std::string>{c.notice});
    EXPECT_EQ(answers, std::vector<std::string>{"Fermer"});
    EXPECT_EQ(modBase::CurrentGame, 0);
    form.reset();
  }
  // Leaves no registry file behind for later tests.
  reg::CloseRegistry();
  std::filesystem::remove(db);
}

}  // namespace
}  // namespace quillo::testing

// The three games on the main window: presses, sounds, moves, undo and drawing.
#include <algorithm>
#include <optional>

#include "tests/game_main/fixture.h"

namespace quillo::testing {
namespace {

using platform::gdi::BitBlt;
using platform::gdi::Image;
using platform::gdi::RasterOp;
using Sounds = std::vector<std::string>;

const std::string kClick = modBase::SoundBoardClick;
const std::string kUndo = modBase::SoundUndo;

// The boards as the drawing rules compose them from the backdrop and the sprite sheets.
Image ExpectedGame1(const frmFond& f) {
  Image img = BackdropUnder(f, *f.pctEcran1);
  const Image& sheet = f.pctPion1->image();
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int target = f.Game1.Target(c, r), state = f.Game1.State(c, r);
      if (target > 0) BitBlt(img, c * 54, r * 54, 54, 54, sheet, (target - 1) * 54, 0, RasterOp::SrcCopy);
      if (state >= 1 && state <= 4)
        BitBlt(img, c * 54, 278 + r * 54, 54, 54, sheet, (state - 1) * 54, 0, RasterOp::SrcCopy);
      else if (state == 7)
        BitBlt(img, c * 54, 278 + r * 54, 54, 54, sheet, 216, 0, RasterOp::SrcCopy);
    }
  }
  return img;
}

Image ExpectedGame2(const frmFond& f) {
  Image img = BackdropUnder(f, *f.pctEcran2);
  const Image& sheet = f.pctPion2->image();
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 8; ++c)
      if (f.Game2.Lit(c, r)) {
        BitBlt(img, c * 60, r * 60, 60, 60, sheet, 60, 0, RasterOp::SrcPaint);
        BitBlt(img, c * 60, r * 60, 60, 60, sheet, 0, 0, RasterOp::SrcAnd);
      }
  return img;
}

Image ExpectedGame3(const frmFond& f) {
  Image img = BackdropUnder(f, *f.pctEcran3);
  const Image& sheet = f.pctPion3->image();
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) {
      const int code = f.Game3.Code(c, r);
      if (code == 0) continue;
      const int colour = (code - 48) / 16, pip = (code - 48) % 16 - 1;
      const bool lit = r * 9 + c == f.Game3.Selection();
      BitBlt(img, c * 52, r * 52, 52, 52, sheet, 416, lit ? 52 : 0, RasterOp::SrcPaint);
      BitBlt(img, c * 52, r * 52, 52, 52, sheet, (lit ? 208 : 0) + pip * 52, colour * 52,
             RasterOp::SrcAnd);
    }
  return img;
}

// ---- Game 1 ----

class Game1Test : public MainWindowTest {
 protected:
  void Play(const std::string& record) {
    SetLevels(1, {record, record});
    StartNewGame(1);
  }
  void Press(int button, float x, float y) { form->pctEcran1_MouseDown(button, 0, x, y); }
  void ExpectDrawn() { EXPECT_EQ(DifferingPixels(form->pctEcran1->image(), ExpectedGame1(*form)), 0); }
};

TEST_F(Game1Test, PressesMapToPlayAreaCells) {
  const struct {
    float x, y;
    std::optional<std::pair<int, int>> cell;
  } cases[] = {
      {0, 278, {{0, 0}}},   {431, 547, {{7, 4}}}, {53, 331, {{0, 0}}},  {54, 332, {{1, 1}}},
      {377.9f, 300, {{6, 0}}}, {378, 300, {{7, 0}}}, {0, 277.9f, {}},   {200, 270, {}},
      {200, 100, {}},       {432, 300, {}},       {-0.5f, 300, {}},     {0, 548, {}},
  };
  for (const auto& c : cases) {
    Play(std::string(40, '2'));
    Press(1, c.x, c.y);
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    if (c.cell) {
      EXPECT_EQ(form->Game1.State(c.cell->first, c.cell->second), 1);
      EXPECT_EQ(form->Game1.HistoryTop(), 0);
      EXPECT_EQ(TakeSounds(), Sounds{kClick});
    } else {
      EXPECT_EQ(form->Game1.HistoryTop(), -1);
      EXPECT_EQ(TakeSounds(), Sounds{});
    }
    ExpectDrawn();
    Answer({"Abandonner"});
    form->imgMenu_Click(3);
  }
}

TEST_F(Game1Test, IgnoredPressesPlayNoSound) {
  Play("00020000000200000001000000020000" "00020000");
  Press(1, 10, 300);  // no tile here
  EXPECT_EQ(TakeSounds(), Sounds{});
  Press(1, 3 * 54 + 5, 278 + 5);
  EXPECT_EQ(TakeSounds(), Sounds{kClick});
  Press(1, 3 * 54 + 5, 278 + 5);  // uncovered already
  Press(2, 3 * 54 + 5, 278 + 5);  // takes it back: undo sound only
  EXPECT_EQ(TakeSounds(), Sounds{kUndo});
  Press(2, 0, 0);  // nothing left to take back
  EXPECT_EQ(TakeSounds(), Sounds{});
  EXPECT_EQ(form->Game1.State(3, 0), 7);
  EXPECT_TRUE(form->enabled());
}

TEST_F(Game1Test, UncoverAndUndoBackToTheStart) {
  Play(std::string(40, '4'));
  const Image start = form->pctEcran1->image();
  // Three uncoverings in a row; the middle button acts as the left one.
  Press(1, 54 + 1, 278 + 54 + 1);      // (1, 1)
  ExpectDrawn();
  Press(4, 2 * 54 + 1, 278 + 54 + 1);  // (2, 1): (1, 1) turns to 2
  ExpectDrawn();
  Press(1, 54 + 1, 278 + 1);           // (1, 0): (1, 1) turns to 3
  ExpectDrawn();
  EXPECT_EQ(form->Game1.State(1, 1), 3);
  EXPECT_EQ(form->Game1.State(2, 1), 1);
  EXPECT_EQ(form->Game1.State(1, 0), 1);
  EXPECT_EQ(TakeSounds(), (Sounds{kClick, kClick, kClick}));
  for (int i = 0; i < 3; ++i) {
    Press(2, 0, 0);
    ExpectDrawn();
    EXPECT_TRUE(form->enabled());
  }
  EXPECT_EQ(TakeSounds(), (Sounds{kUndo, kUndo, kUndo}));
  EXPECT_EQ(form->Game1.HistoryTop(), -1);
  EXPECT_EQ(form->pctEcran1->image(), start);
  Press(2, 0, 0);
  EXPECT_EQ(TakeSounds(), Sounds{});
}

// A press handled while the click sound starts (pending events run then) is ignored, so a tile
// never enters the history twice.
TEST_F(Game1Test, PressesDoNotNest) {
  Play(std::string(40, '4'));
  int nested = 0;
  sound->onStop = [&] {
    if (nested++ == 0) Press(1, 5, 278 + 5);
  };
  Press(1, 5, 278 + 5);
  EXPECT_EQ(form->Game1.HistoryTop(), 0);
  EXPECT_EQ(form->Game1.History(1), -1);
  EXPECT_EQ(form->Game1.State(0, 0), 1);
  sound->onStop = nullptr;
  Press(1, 60, 278 + 5);  // the next press is taken again
  EXPECT_EQ(form->Game1.HistoryTop(), 1);
}

// ---- Game 2 ----

class Game2Test : public MainWindowTest {
 protected:
  void Play(const std::string& record) {
    SetLevels(2, {record, record});
    StartNewGame(2);
  }
  void Press(int button, float x, float y) { form->pctEcran2_MouseDown(button, 0, x, y); }
  void ExpectDrawn() { EXPECT_EQ(DifferingPixels(form->pctEcran2->image(), ExpectedGame2(*form)), 0); }
  static std::string AllLit() { return std::string(72, '1'); }
};

TEST_F(Game2Test, PressesMapToCells) {
  const struct {
    float x, y;
    int lastMove;  // -1: ignored
  } cases[] = {{479, 539, 8 * 8 + 7}, {0, 0, 0},     {59.9f, 0, 0}, {60, 0, 1},
               {0, 60, 8},           {480, 0, -1},  {0, 540, -1},  {-1, 10, -1}};
  for (const auto& c : cases) {
    Play(AllLit());
    Press(1, c.x, c.y);
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(form->Game2.LastMove(), c.lastMove);
    EXPECT_EQ(TakeSounds(), c.lastMove < 0 ? Sounds{} : Sounds{kClick});
    Answer({"Abandonner"});
    form->imgMenu_Click(3);
  }
}

TEST_F(Game2Test, MoveAndOneStepUndo) {
  Play(AllLit());
  const Image start = form->pctEcran2->image();
  EXPECT_EQ(DifferingPixels(start, ExpectedGame2(*form)), 0);
  Press(2, 10, 10);  // nothing to take back yet
  EXPECT_EQ(TakeSounds(), Sounds{});

  Press(1, 10, 10);         // corner: 3 cells
  ExpectDrawn();
  Press(4, 3 * 60, 4 * 60);  // middle button, inside: 5 cells
  ExpectDrawn();
  EXPECT_EQ(form->Game2.LitCount(), 72 - 3 - 5);
  EXPECT_EQ(TakeSounds(), (Sounds{kClick, kClick}));

  Press(2, 400, 400);  // takes back the second move only
  ExpectDrawn();
  EXPECT_EQ(TakeSounds(), (Sounds{kClick, kUndo}));
  EXPECT_EQ(form->Game2.LitCount(), 72 - 3);
  Press(2, 400, 400);
  EXPECT_EQ(TakeSounds(), Sounds{});
  EXPECT_TRUE(form->enabled());
  EXPECT_TRUE(form->myTimer.enabled());
}

TEST_F(Game2Test, PressesDoNotNest) {
  Play(AllLit());
  int nested = 0;
  sound->onStop = [&] {
    if (nested++ == 0) Press(1, 200, 200);
  };
  Press(1, 10, 10);
  EXPECT_EQ(form->Game2.LastMove(), 0);
  EXPECT_EQ(form->Game2.LitCount(), 72 - 3);
}

// ---- Game 3 ----

class Game3Test : public MainWindowTest {
 protected:
  // (0, 0) blue 1 pip beside (1, 0) blue 4 pips; two red dice apart, a yellow one alone.
  static std::string Record() {
    std::string r(81, '0');
    r[0] = '1';
    r[1] = '4';
    r[5 * 9 + 5] = 'A';
    r[7 * 9 + 7] = 'A';
    r[8 * 9 + 8] = 'c';
    return r;
  }
  void SetUp() override {
    MainWindowTest::SetUp();
    SetLevels(3, {Record(), Record()});
    StartNewGame(3);
    start = form->pctEcran3->image();
  }
  void Click(int column, int row, int button = 1) {
    form->pctEcran3_MouseDown(button, 0, column * 52 + 26, row * 52 + 26);
  }
  void RightClick() { form->pctEcran3_MouseDown(2, 0, 3, 3); }
  void ExpectDrawn() { EXPECT_EQ(DifferingPixels(form->pctEcran3->image(), ExpectedGame3(*form)), 0); }
  Image start;
};

TEST_F(Game3Test, SelectCancelAndMismatch) {
  EXPECT_EQ(DifferingPixels(start, ExpectedGame3(*form)), 0);
  Click(0, 0);
  EXPECT_EQ(TakeSounds(), Sounds{kClick});
  EXPECT_EQ(form->Game3.Selection(), 0);
  EXPECT_EQ(form->Game3.Code(1, 0), '1');  // 4 pips turned to 1
  ExpectDrawn();
  Click(3, 3);  // empty cell: nothing
  EXPECT_EQ(TakeSounds(), Sounds{});
  Click(5, 5, 4);  // another die: click sound only, the selection stays
  EXPECT_EQ(TakeSounds(), Sounds{kClick});
  EXPECT_EQ(form->Game3.Selection(), 0);
  ExpectDrawn();
  Click(0, 0);  // the selected die again: cancel, undo sound only
  EXPECT_EQ(TakeSounds(), Sounds{kUndo});
  EXPECT_EQ(form->Game3.Selection(), -1);
  EXPECT_EQ(form->Game3.Code(1, 0), '4');
  EXPECT_EQ(form->pctEcran3->image(), start);
  RightClick();  // no pair to put back
  EXPECT_EQ(TakeSounds(), Sounds{});
  EXPECT_TRUE(form->enabled());
}

TEST_F(Game3Test, PairRemovedAndPutBack) {
  Click(0, 0);
  Click(1, 0);  // equal now: the pair goes
  EXPECT_EQ(TakeSounds(), (Sounds{kClick, kClick}));
  EXPECT_EQ(form->Game3.Code(0, 0), 0);
  EXPECT_EQ(form->Game3.Code(1, 0), 0);
  EXPECT_EQ(form->Game3.Selection(), -1);
  EXPECT_EQ(form->Game3.PairTop(), 0);
  EXPECT_EQ(modBase::CurrentLevel, 0) << "the level is not solved";
  ExpectDrawn();
  RightClick();
  EXPECT_EQ(TakeSounds(), (Sounds{kUndo, kUndo}));
  EXPECT_EQ(form->pctEcran3->image(), start);
  EXPECT_EQ(form->Game3.PairTop(), -1);

  // With a die selected at the right click: cancel first, then the pair.
  Click(0, 0);
  Click(1, 0);
  Click(5, 5);
  TakeSounds();
  RightClick();
  EXPECT_EQ(TakeSounds(), (Sounds{kUndo, kUndo, kUndo}));
  EXPECT_EQ(form->pctEcran3->image(), start);
  EXPECT_EQ(form->Game3.Selection(), -1);
  EXPECT_TRUE(form->enabled());
}

TEST_F(Game3Test, PixelsMapToCells) {
  form->pctEcran3_MouseDown(1, 0, 467, 467);
  EXPECT_EQ(form->Game3.Selection(), 80);
  form->pctEcran3_MouseDown(1, 0, 467, 467);
  EXPECT_EQ(form->Game3.Selection(), -1);
  TakeSounds();
  for (auto [x, y] : {std::pair{468.f, 0.f}, std::pair{0.f, 468.f}, std::pair{-1.f, 0.f}}) {
    form->pctEcran3_MouseDown(1, 0, x, y);
    form->pctEcran3_MouseDown(2, 0, x, y);
  }
  EXPECT_EQ(TakeSounds(), Sounds{});
  form->pctEcran3_MouseDown(1, 0, 51.9f, 0);
  EXPECT_EQ(form->Game3.Selection(), 0);
  form->pctEcran3_MouseDown(1, 0, 52, 0);  // (1, 0) is equal now: the pair goes
  EXPECT_EQ(form->Game3.PairTop(), 0);
}

}  // namespace
}  // namespace quillo::testing

namespace quillo::testing {
namespace {

// A menu click handled while a board's click sound starts may end or restart the level: the
// press then has nothing left to act on.
TEST_F(MainWindowTest, MenuClickDuringTheClickSoundDropsThePress) {
  std::string cross(72, '0');
  for (int k : {4 * 8 + 3, 4 * 8 + 2, 4 * 8 + 4, 3 * 8 + 3, 5 * 8 + 3}) cross[k] = '1';
  for (const std::string answer : {"Abandonner", "Rejouer", "Annuler"}) {
    SetLevels(2, {cross, cross});
    StartNewGame(2);
    int stops = 0;
    sound->onStop = [&] {
      if (stops++ > 0) return;
      Answer({answer});
      form->imgMenu_Click(3);
    };
    form->pctEcran2_MouseDown(1, 0, 3 * 60 + 5, 4 * 60 + 5);  // would solve the level
    sound->onStop = nullptr;
    SCOPED_TRACE(answer);
    EXPECT_TRUE(form->enabled());
    EXPECT_EQ(modBase::CurrentLevel, answer == "Annuler" ? 1 : 0);
    EXPECT_EQ(modBase::AnyLevelSolved, answer == "Annuler");
    if (answer == "Abandonner") {
      EXPECT_EQ(modBase::CurrentGame, 0);
      EXPECT_FALSE(form->pctEcran2->visible());
      EXPECT_FALSE(form->myTimer.enabled());
    } else if (answer == "Rejouer") {
      EXPECT_EQ(form->Game2.LitCount(), 5) << "the replayed level is untouched";
      EXPECT_EQ(form->Game2.LastMove(), -1);
      Answer({"Abandonner"});
      form->imgMenu_Click(3);
    } else {
      // The level went on: the move is made, solves it and the next level follows.
      EXPECT_EQ(modBase::CurrentGame, 2);
      Answer({"Abandonner"});
      form->imgMenu_Click(3);
    }
  }
}

}  // namespace
}  // namespace quillo::testing

namespace quillo::testing {
namespace {

// "Rejouer" shows the level with the window enabled, and its level-start sound lets pending
// events run: a board press waiting then is not taken, so the replayed level starts untouched.
TEST_F(MainWindowTest, BoardPressDuringTheReplayIsDropped) {
  std::string cross(72, '0');
  for (int k : {4 * 8 + 3, 4 * 8 + 2, 4 * 8 + 4, 3 * 8 + 3, 5 * 8 + 3}) cross[k] = '1';
  SetLevels(2, {cross});  // one level: a press that solved it would end the game
  StartNewGame(2);
  int presses = 0;
  sound->onStop = [&] {
    if (sound->FichierWAVE() != modBase::AppFolder + modBase::SoundLevelStart || presses++ > 0)
      return;
    form->pctEcran2_MouseDown(1, 0, 3 * 60 + 5, 4 * 60 + 5);
  };
  Answer({"Rejouer"});
  form->imgMenu_Click(3);
  sound->onStop = nullptr;
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(modBase::CurrentGame, 2);
  EXPECT_EQ(form->Game2.LitCount(), 5);
  EXPECT_EQ(form->Game2.LastMove(), -1);
  EXPECT_TRUE(form->labTemps->visible());
  EXPECT_TRUE(form->myTimer.enabled());
  const auto sounds = TakeSounds();
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), modBase::SoundBoardClick), 0);
  // The next press is taken again.
  form->pctEcran2_MouseDown(1, 0, 3 * 60 + 5, 4 * 60 + 5);
  EXPECT_EQ(modBase::CurrentGame, 0) << "the only level is solved: the game ends";
}

}  // namespace
}  // namespace quillo::testing

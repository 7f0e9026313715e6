// The board screens and the drawing convention.
#include <functional>

#include "game/art_assets.h"
#include "tests/game_main/fixture.h"

namespace quillo::testing {
namespace {

using platform::gdi::Image;
using platform::gdi::Rect;

TEST_F(MainWindowTest, ShowingABoardCopiesTheBackdropAndHidesTheOthers) {
  const struct {
    std::function<void()> show;
    Rect place;
  } screens[] = {{[&] { form->ShowGame1Screen(); }, {128, 26, 432, 548}},
                 {[&] { form->ShowGame2Screen(); }, {104, 30, 480, 540}},
                 {[&] { form->ShowGame3Screen(); }, {110, 66, 468, 468}}};
  platform::forms::PictureBox* boards[] = {form->pctEcran1, form->pctEcran2, form->pctEcran3};
  // Dirty the boards first: showing must not keep anything of an earlier level.
  for (auto* b : boards) b->image().fill({0, 0, 600, 600}, platform::gdi::Rgb(255, 0, 0));
  for (int g = 0; g < 3; ++g) {
    screens[g].show();
    for (int other = 0; other < 3; ++other)
      EXPECT_EQ(boards[other]->visible(), other == g) << "game " << g + 1 << " board " << other + 1;
    EXPECT_EQ(boards[g]->bounds(), screens[g].place);
    EXPECT_EQ(DifferingPixels(boards[g]->image(), BackdropUnder(*form, *boards[g])), 0);
  }
}

// Game 2's ball goes on through its mask: the backdrop stays wherever the mask is black.
TEST_F(MainWindowTest, MaskedPieceLeavesTheBackdropOutsideItsMask) {
  SetLevels(2, {std::string(72, '1')});
  StartNewGame(2);
  const Image& board = form->pctEcran2->image();
  const Image backdrop = BackdropUnder(*form, *form->pctEcran2);
  const Image sheet = ArtImage("pion2.png", 120, 60);
  int outside = 0, inside = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      const bool black = (sheet.pixel(60 + x, y) & 0xFFFFFF) == 0;
      for (const auto& [cx, cy] : {std::pair{0, 0}, std::pair{420, 480}, std::pair{180, 240}}) {
        const auto got = board.pixel(cx + x, cy + y) & 0xFFFFFF;
        if (black) {
          ++outside;
          EXPECT_EQ(got, backdrop.pixel(cx + x, cy + y) & 0xFFFFFF) << x << "," << y;
        } else if ((sheet.pixel(60 + x, y) & 0xFFFFFF) == 0xFFFFFF) {
          ++inside;
          EXPECT_EQ(got, sheet.pixel(x, y) & 0xFFFFFF) << x << "," << y;
        }
      }
    }
  }
  EXPECT_GT(outside, 0);
  EXPECT_GT(inside, 0);
}

// Game 1's tiles are plain copies that cover their whole cell.
TEST_F(MainWindowTest, Game1TileCoversItsCell) {
  SetLevels(1, {std::string(40, '3')});
  StartNewGame(1);
  const Image sheet = ArtImage("pion1.png", 324, 54);
  const Image& board = form->pctEcran1->image();
  EXPECT_EQ(DifferingPixels(board.crop({0, 0, 54, 54}), sheet.crop({108, 0, 54, 54})), 0);
  EXPECT_EQ(DifferingPixels(board.crop({378, 494, 54, 54}), sheet.crop({216, 0, 54, 54})), 0);
  // The gap between the two areas keeps the backdrop.
  EXPECT_EQ(DifferingPixels(board.crop({0, 270, 432, 8}),
                            BackdropUnder(*form, *form->pctEcran1).crop({0, 270, 432, 8})),
            0);
}

}  // namespace
}  // namespace quillo::testing

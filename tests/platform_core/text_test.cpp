#include <gtest/gtest.h>

#include "platform/gdi/text.h"

using namespace platform::gdi;

namespace {

const Pixel kBack = Rgb(255, 255, 255);

// The bounding box of the pixels that differ from the background; w = 0 when none.
Rect Ink(const Image& img) {
  int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != kBack) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool Inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

TEST(Text, FontFromPointsAtNinetySixDpi) {
  EXPECT_EQ(FontFromPoints(14.25, true), (FontSpec{"Liberation Sans", 19, true, false}));
  EXPECT_EQ(FontFromPoints(11.25, true).pixelSize, 15);
  EXPECT_EQ(FontFromPoints(9.75, false).pixelSize, 13);
}

TEST(Text, DrawsInsideTheBoxOnly) {
  Image img(200, 80, kBack);
  const Rect box{20, 10, 60, 24};
  // Far too long for the box, without wrap: clipped at the box's right edge.
  DrawText(img, box, "Quillomorph quillomorph quillomorph", FontSpec{}, Rgb(0, 0, 0),
           TextAlign::Left, false);
  Rect ink = Ink(img);
  ASSERT_GT(ink.w, 0);
  EXPECT_TRUE(Inside(ink, box));
  EXPECT_GT(ink.x + ink.w, box.x + box.w - 6);  // reaches the clip edge
  // Dark, anti-aliased: some pixels fully dark, some in between.
  bool dark = false, grey = false;
  for (int y = box.y; y < box.y + box.h; ++y)
    for (int x = box.x; x < box.x + box.w; ++x) {
      int r = RedOf(img.pixel(x, y));
      dark |= r < 40;
      grey |= r > 60 && r < 200;
    }
  EXPECT_TRUE(dark);
  EXPECT_TRUE(grey);
}

TEST(Text, LineBreaksWrapAndAlignment) {
  const FontSpec font = FontFromPoints(14.25, true);
  const int lh = LineHeight(font);
  ASSERT_GT(lh, 15);
  const Rect box{0, 0, 240, 200};

  Image one(240, 200, kBack), two(240, 200, kBack), lf(240, 200, kBack);
  DrawText(one, box, "Jeu 1", font, Rgb(0, 0, 0));
  DrawText(two, box, "Jeu 1\r\nVous pouvez", font, Rgb(0, 0, 0));
  DrawText(lf, box, "Jeu 1\nVous pouvez", font, Rgb(0, 0, 0));
  EXPECT_LT(Ink(one).h, lh);
  EXPECT_GT(Ink(two).h, lh);
  EXPECT_EQ(two, lf);

  // Word wrap in a narrow box: more lines, each no wider than the box.
  Image wrapped(240, 200, kBack);
  const Rect narrow{10, 0, 120, 200};
  DrawText(wrapped, narrow, "Voulez-vous vraiment quitter le programme ?", font, Rgb(0, 0, 0));
  Rect ink = Ink(wrapped);
  EXPECT_TRUE(Inside(ink, narrow));
  EXPECT_GT(ink.h, 2 * lh);

  // Right and centre alignment.
  Image right(240, 40, kBack), centre(240, 40, kBack);
  DrawText(right, Rect{0, 0, 240, 40}, "000", font, Rgb(0, 0, 0), TextAlign::Right);
  DrawText(centre, Rect{0, 0, 240, 40}, "000", font, Rgb(0, 0, 0), TextAlign::Center);
  EXPECT_GT(Ink(right).x + Ink(right).w, 236);
  int mid = Ink(centre).x + Ink(centre).w / 2;
  EXPECT_NEAR(mid, 120, 3);
}

TEST(Text, WidthsAndAccents) {
  FontSpec regular, bold = regular;
  bold.bold = true;
  EXPECT_EQ(TextWidth("", regular), 0);
  EXPECT_GT(TextWidth("Félicitations", regular), 0);
  EXPECT_GT(TextWidth("bbbb", bold), TextWidth("bbbb", regular));
  EXPECT_EQ(TextWidth("é", regular), TextWidth("e", regular));  // Liberation: same advance
  // A face that is not there falls back to Liberation Sans rather than to nothing.
  FontSpec arial{"Arial", 19, false, false};
  EXPECT_EQ(TextWidth("Quillomorph", arial), TextWidth("Quillomorph", FontSpec{}));
  // Invalid UTF-8 neither crashes nor draws outside.
  Image img(50, 30, kBack);
  DrawText(img, Rect{5, 5, 20, 20}, "\xC3\x28\xFF\xFE abc", regular, Rgb(0, 0, 0));
  Rect ink = Ink(img);
  if (ink.w > 0) {
    EXPECT_TRUE(Inside(ink, (Rect{5, 5, 20, 20})));
  }
}

}  // namespace

// Dialog units: rounding of the conversion, the base units of the template font, and where the
// controls of a template land in pixels.
#include <gtest/gtest.h>

#include "../platform_core/test_prefix.h"
#include "platform/forms/dialog.h"
#include "templates.h"

using namespace platform::forms;

TEST(DialogUnits, MulDivRoundsHalfAwayFromZeroAndRefusesWhatItCannotHold) {
  struct Case { int n, num, den, want; };
  for (const Case& c : std::vector<Case>{{61, 6, 4, 92},     // 91.5 rounds up
                                         {13, 13, 8, 21},    // 21.125
                                         {14, 13, 8, 23},    // 22.75
                                         {-61, 6, 4, -92},   // half away from zero
                                         {61, -6, 4, -92},
                                         {61, 6, -4, -92},
                                         {0, 6, 4, 0},
                                         {5, 6, 0, -1},      // no denominator
                                         {2000000000, 4, 1, -1},  // out of range
                                         {2000000000, 3, 3, 2000000000}})
    EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.want) << c.n << "*" << c.num << "/" << c.den;
}

TEST(DialogUnits, TemplateFontIsLiberationSansElevenPixelsWithClassicBaseUnits) {
  TempPrefix prefix;
  platform::gdi::FontSpec f = DialogFont("MS Sans Serif", 8);
  EXPECT_EQ(f.pixelSize, 11);
  EXPECT_FALSE(f.bold);
  EXPECT_EQ(MeasureBaseUnits(f), (DialogBaseUnits{6, 13}));
  // A larger font gives larger units, so a template grows with its font.
  DialogBaseUnits big = MeasureBaseUnits(DialogFont("MS Sans Serif", 12));
  EXPECT_GT(big.x, 6);
  EXPECT_GT(big.y, 13);
}

TEST(DialogUnits, ControlsOfAPageLandAtTheirPixelRectangles) {
  TempPrefix prefix;
  Application::Init(Application::Mode::Headless);
  Form host("host", 400, 200);
  Dialog page(fixtures::Page1());
  EXPECT_EQ(page.pixelWidth(), 375);   // 250 × 6 / 4
  EXPECT_EQ(page.pixelHeight(), 179);  // 110 × 13 / 8 = 178.75
  ASSERT_TRUE(page.create(host, 10, 5));
  // Edit 201 at 61, 13, 85 × 14 from the page's origin.
  EXPECT_EQ(page.edit(201)->bounds(), (Rect{10 + 92, 5 + 21, 128, 23}));
  // The combo box keeps a field's height; its 65 units go to the dropped list.
  ComboBox* combo = page.comboBox(207);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->bounds(), (Rect{10 + 234, 5 + 75, 120, 21}));
  for (const char* s : fixtures::kActionNames) combo->addString(s);
  EXPECT_EQ(combo->visibleRows(), 6);  // (106 - 21 - 2) / 13
  EXPECT_EQ(page.staticText(IDC_STATIC)->windowText(), "Nom WAVE");
}

// Anti-aliased text through SDL2_ttf with the Liberation fonts.
// Change: added DrawTextLine (one line at a point, clipped to a rectangle) for scrolling text.
#pragma once

#include <string>

#include "platform/gdi/image.h"

namespace platform::gdi {

struct FontSpec {
  std::string face = "Liberation Sans";  // Arial's metric twin
  int pixelSize = 19;
  bool bold = false;
  bool italic = false;
  bool operator==(const FontSpec&) const = default;
};

// The font of a size given in points at 96 dots per inch: Arial bold 14.25 pt is
// {"Liberation Sans", 19, bold}.
FontSpec FontFromPoints(double points, bool bold, const std::string& face = "Liberation Sans");

enum class TextAlign { Left, Center, Right };

// Draws UTF-8 text into box, clipped to it. CR LF and LF break lines; with wrap, words that do
// not fit go to the next line. Lines stack from the box's top.
void DrawText(Image& target, const Rect& box, const std::string& utf8, const FontSpec& font,
              Pixel color, TextAlign align = TextAlign::Left, bool wrap = true);

// Draws one line of text with its top-left at (x, y), clipped to clip (no breaks, no wrap).
void DrawTextLine(Image& target, int x, int y, const std::string& utf8, const FontSpec& font,
                  Pixel color, const Rect& clip);

// Width in pixels of one line of text, and the font's line height.
int TextWidth(const std::string& utf8, const FontSpec& font);
int LineHeight(const FontSpec& font);

}  // namespace platform::gdi

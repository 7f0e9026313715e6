// 32-bit images and bit-block transfers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::gdi {

// A colour as 0xAARRGGBB. Images are opaque; the raster operations act on the RGB bits.
using Pixel = std::uint32_t;

constexpr Pixel Rgb(int r, int g, int b) {
  return 0xFF000000u | (std::uint32_t(r & 255) << 16) | (std::uint32_t(g & 255) << 8) |
         std::uint32_t(b & 255);
}
constexpr int RedOf(Pixel p) { return int((p >> 16) & 255); }
constexpr int GreenOf(Pixel p) { return int((p >> 8) & 255); }
constexpr int BlueOf(Pixel p) { return int(p & 255); }

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  bool operator==(const Rect&) const = default;
};

class Image {
 public:
  Image() = default;
  Image(int width, int height, Pixel fill = Rgb(0, 0, 0));

  int width() const { return w_; }
  int height() const { return h_; }
  bool empty() const { return w_ == 0 || h_ == 0; }

  Pixel pixel(int x, int y) const;     // 0 outside the image
  void setPixel(int x, int y, Pixel);  // ignored outside the image
  void fill(const Rect&, Pixel);       // clipped
  Image crop(const Rect&) const;       // clipped; parts outside read as black
  // Resizes, keeping the top-left content; new pixels take `fill`.
  void resize(int width, int height, Pixel fill = Rgb(0, 0, 0));

  const Pixel* data() const { return px_.data(); }
  Pixel* data() { return px_.data(); }
  bool operator==(const Image&) const = default;

 private:
  int w_ = 0, h_ = 0;
  std::vector<Pixel> px_;
};

// Reads a BMP or PNG file (told apart by content). An empty image on failure.
Image LoadImage(const std::string& nativePath);
// Reads a BMP or PNG held in memory (for art embedded in an executable).
Image LoadImageFromMemory(const void* data, std::size_t size);
bool SavePng(const Image&, const std::string& nativePath);
bool SaveBmp(const Image&, const std::string& nativePath);

enum class RasterOp {
  SrcCopy,   // dst = src
  SrcPaint,  // dst = dst OR src
  SrcAnd,    // dst = dst AND src
};

// Transfers w × h pixels from src at (sx, sy) to dst at (dx, dy), clipped to both images.
// dst and src may be the same image only when the rectangles do not overlap.
void BitBlt(Image& dst, int dx, int dy, int w, int h, const Image& src, int sx, int sy,
            RasterOp op);

}  // namespace platform::gdi

// Draws the control library's pictures as 16-colour BMP files, in the game's palette:
//   bmpgen FACE.bmp TOOLBOX.bmp ICON.bmp
// The face (28 × 28), the toolbox bitmap (16 × 15) and the icon (32 × 32) show one design: a
// quaver on a golden tile.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The game's golds and browns, with white and black.
const std::uint32_t kPalette[16] = {
    0x000000, 0x2e1d14, 0x3a2a20, 0x5a3c10, 0x7a5a1e, 0xb8924a, 0xc99a3e, 0xd9ad52,
    0xf0cf7a, 0xfbe3a0, 0xfff3c6, 0xfffaf0, 0xe6dcc5, 0xc8d0c0, 0xd8c0bc, 0xffffff,
};
enum : int { kInk = 1, kBorder = 3, kShine = 5, kBackdrop = 13 };

bool InRoundedSquare(double u, double v, double inset, double radius) {
  double lo = inset, hi = 1 - inset;
  if (u < lo || u > hi || v < lo || v > hi) return false;
  double cu = u < lo + radius ? lo + radius : u > hi - radius ? hi - radius : u;
  double cv = v < lo + radius ? lo + radius : v > hi - radius ? hi - radius : v;
  return std::hypot(u - cu, v - cv) <= radius;
}

// The colour index at the centre (u, v) of a pixel of a unit square; px is one pixel's size.
int ColourAt(double u, double v, double px) {
  if (!InRoundedSquare(u, v, 0.02, 0.18)) return kBackdrop;
  if (!InRoundedSquare(u, v, 0.02 + px, 0.18 - px)) return kBorder;
  // Note head: a tilted ellipse.
  double du = u - 0.40, dv = v - 0.70;
  double a = -0.35, ru = du * std::cos(a) - dv * std::sin(a), rv = du * std::sin(a) + dv * std::cos(a);
  double head = (ru * ru) / (0.15 * 0.15) + (rv * rv) / (0.105 * 0.105);
  if (head <= 1) return (ru < -0.03 && rv < -0.02 && head > 0.25) ? kShine : kInk;
  // Stem, at the head's right edge.
  double stemLeft = 0.50, stemWidth = px > 0.06 ? px : 0.07;
  if (u >= stemLeft && u <= stemLeft + stemWidth && v >= 0.18 && v <= 0.70) return kInk;
  // Flag: a curved band from the top of the stem down to the right.
  double t = (v - 0.18) / 0.34;
  if (t >= 0 && t <= 1) {
    double centre = stemLeft + stemWidth + 0.20 * std::sin(t * 3.14159 * 0.8);
    double half = 0.07 * (1 - t) + px * 0.5;
    if (u >= stemLeft && u <= centre + half && u >= centre - half - 0.02) return kInk;
  }
  // Tile: light at the top, deeper toward the bottom.
  return v < 0.35 ? 10 : v < 0.65 ? 9 : 8;
}

bool WriteBmp(const char* path, int w, int h) {
  const int rowBytes = ((w + 1) / 2 + 3) / 4 * 4;
  const std::uint32_t offset = 14 + 40 + 16 * 4;
  const std::uint32_t size = offset + std::uint32_t(rowBytes * h);
  std::vector<std::uint8_t> out;
  auto u16 = [&](unsigned v) { out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  out.push_back('B'), out.push_back('M');
  u32(size), u32(0), u32(offset);
  u32(40), u32(std::uint32_t(w)), u32(std::uint32_t(h)), u16(1), u16(4), u32(0);
  u32(std::uint32_t(rowBytes * h)), u32(2835), u32(2835), u32(16), u32(16);
  for (std::uint32_t c : kPalette) {
    out.push_back(std::uint8_t(c)), out.push_back(std::uint8_t(c >> 8));
    out.push_back(std::uint8_t(c >> 16)), out.push_back(0);
  }
  const double px = 1.0 / (w > h ? w : h);
  for (int y = h - 1; y >= 0; --y) {  // bottom-up rows
    std::vector<std::uint8_t> row(std::size_t(rowBytes), 0);
    for (int x = 0; x < w; ++x) {
      int c = ColourAt((x + 0.5) / w, (y + 0.5) / h, px);
      row[std::size_t(x / 2)] |= std::uint8_t(x % 2 ? c : c << 4);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bmpgen FACE.bmp TOOLBOX.bmp ICON.bmp\n");
    return 2;
  }
  bool ok = WriteBmp(argv[1], 28, 28) && WriteBmp(argv[2], 16, 15) && WriteBmp(argv[3], 32, 32);
  if (!ok) std::perror("bmpgen");
  return ok ? 0 : 1;
}

// Builds the game's pictures from the SVG renders (RGBA PNG files made by rsvg-convert):
// lays layers over the backdrop, cuts sprites and their black-and-white masks, keys the pointers,
// and writes opaque RGB PNG files.
//   artgen <folder of renders> <output folder>
// The output folder also receives help/, the pictures of the help page.

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Pixel {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Pixel&) const = default;
};

constexpr Pixel kBoardBg{230, 220, 197, 255};  // the play field's colour (backdrop.svg)
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kMagenta{255, 0, 255, 255};
constexpr int kMaskAlpha = 8;      // coverage (of 255) from which a pixel belongs to a piece
constexpr int kPointerAlpha = 128;  // coverage from which a pixel belongs to a pointer

struct Image {
  int w = 0, h = 0;
  std::vector<Pixel> px;
  Image() = default;
  Image(int width, int height, Pixel fill = kWhite)
      : w(width), h(height), px(static_cast<std::size_t>(width) * height, fill) {}
  Pixel& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
  const Pixel& at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

std::string g_in, g_out;

Image Load(const std::string& name) {
  std::string path = g_in + "/" + name;
  SDL_Surface* raw = IMG_Load(path.c_str());
  if (!raw) throw std::runtime_error("cannot read " + path + ": " + IMG_GetError());
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  if (!s) throw std::runtime_error("cannot convert " + path);
  Image img(s->w, s->h);
  SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
    for (int x = 0; x < s->w; ++x) img.at(x, y) = {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
  }
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  return img;
}

void Expect(const Image& img, int w, int h, const std::string& name) {
  if (img.w != w || img.h != h)
    throw std::runtime_error(name + ": " + std::to_string(img.w) + "x" + std::to_string(img.h) +
                             ", expected " + std::to_string(w) + "x" + std::to_string(h));
}

// Writes an opaque RGB PNG.
void Save(const Image& img, const std::string& name, int w, int h) {
  Expect(img, w, h, name);
  std::string path = g_out + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, img.w, img.h, 24, SDL_PIXELFORMAT_RGB24);
  if (!s) throw std::runtime_error("out of memory");
  SDL_LockSurface(s);
  for (int y = 0; y < img.h; ++y) {
    auto* row = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
    for (int x = 0; x < img.w; ++x) {
      const Pixel& p = img.at(x, y);
      row[3 * x] = p.r;
      row[3 * x + 1] = p.g;
      row[3 * x + 2] = p.b;
    }
  }
  SDL_UnlockSurface(s);
  std::string tmp = path + ".tmp";
  int rc = IMG_SavePNG(s, tmp.c_str());
  SDL_FreeSurface(s);
  if (rc != 0) throw std::runtime_error("cannot write " + path + ": " + IMG_GetError());
  std::filesystem::rename(tmp, path);
}

Image Crop(const Image& src, int x0, int y0, int w, int h) {
  if (x0 < 0 || y0 < 0 || x0 + w > src.w || y0 + h > src.h) throw std::runtime_error("crop out of range");
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.at(x, y) = src.at(x0 + x, y0 + y);
  return out;
}

Pixel Blend(Pixel under, Pixel over) {
  auto mix = [&](int u, int o) { return static_cast<std::uint8_t>((o * over.a + u * (255 - over.a) + 127) / 255); };
  return {mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b), 255};
}

// Lays src (with its alpha) over dst at (x0, y0); dst stays opaque.
void Over(Image& dst, const Image& src, int x0, int y0) {
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) {
      int dx = x0 + x, dy = y0 + y;
      if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
      dst.at(dx, dy) = Blend(dst.at(dx, dy), src.at(x, y));
    }
}

void Paste(Image& dst, const Image& src, int x0, int y0) {
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) dst.at(x0 + x, y0 + y) = src.at(x, y);
}

Image Flatten(const Image& src, Pixel bg) {
  Image out(src.w, src.h, bg);
  Over(out, src, 0, 0);
  return out;
}

// Mask of one or more same-sized layers: white where any of them covers the pixel, else black.
Image MaskOf(const std::vector<Image>& layers) {
  Image mask(layers.at(0).w, layers.at(0).h, kBlack);
  for (const Image& l : layers)
    for (std::size_t i = 0; i < l.px.size(); ++i)
      if (l.px[i].a >= kMaskAlpha) mask.px[i] = kWhite;
  return mask;
}

// Sprite for SRCPAINT-then-SRCAND drawing: inside the mask the piece laid over the field colour
// (so its soft edges blend into the board), white outside.
Image SpriteOf(const Image& layer, const Image& mask) {
  Image out(layer.w, layer.h, kWhite);
  for (std::size_t i = 0; i < out.px.size(); ++i)
    if (mask.px[i] == kWhite) out.px[i] = Blend(kBoardBg, layer.px[i]);
  return out;
}

// Pointer: solid where the shape covers at least half the pixel, pure magenta elsewhere.
Image PointerOf(const Image& layer) {
  Image out(layer.w, layer.h, kMagenta);
  for (std::size_t i = 0; i < out.px.size(); ++i) {
    Pixel p = layer.px[i];
    if (p.a < kPointerAlpha) continue;
    p.a = 255;
    if (p == kMagenta) p.g = 1;  // never the key colour
    out.px[i] = p;
  }
  return out;
}

// The board's raster operations, as the game does them.
void SrcPaint(Image& dst, const Image& src, int sx, int sy, int w, int h, int dx, int dy) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Pixel& d = dst.at(dx + x, dy + y);
      const Pixel& s = src.at(sx + x, sy + y);
      d = {static_cast<std::uint8_t>(d.r | s.r), static_cast<std::uint8_t>(d.g | s.g),
           static_cast<std::uint8_t>(d.b | s.b), 255};
    }
}
void SrcAnd(Image& dst, const Image& src, int sx, int sy, int w, int h, int dx, int dy) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Pixel& d = dst.at(dx + x, dy + y);
      const Pixel& s = src.at(sx + x, sy + y);
      d = {static_cast<std::uint8_t>(d.r & s.r), static_cast<std::uint8_t>(d.g & s.g),
           static_cast<std::uint8_t>(d.b & s.b), 255};
    }
}
void DrawMasked(Image& board, const Image& sheet, int sx, int sy, int mx, int my, int size, int dx, int dy) {
  SrcPaint(board, sheet, mx, my, size, size, dx, dy);
  SrcAnd(board, sheet, sx, sy, size, size, dx, dy);
}

// Halves a picture, averaging each 2 x 2 block.
Image Half(const Image& src) {
  Image out(src.w / 2, src.h / 2);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      int r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        const Pixel& p = src.at(2 * x + k % 2, 2 * y + k / 2);
        r += p.r;
        g += p.g;
        b += p.b;
      }
      out.at(x, y) = {static_cast<std::uint8_t>((r + 2) / 4), static_cast<std::uint8_t>((g + 2) / 4),
                      static_cast<std::uint8_t>((b + 2) / 4), 255};
    }
  return out;
}

void Build() {
  // Backdrop, side-menu strip and catalogue button.
  Image base = Load("backdrop.png");
  Expect(base, 600, 600, "backdrop.png");
  for (auto [x, y] : {std::pair{105, 28}, {583, 28}, {105, 572}, {583, 572}, {130, 300}, {560, 450}})
    if (!(base.at(x, y) == kBoardBg))
      throw std::runtime_error("backdrop.svg: the play field is not the board colour at " + std::to_string(x) +
                               "," + std::to_string(y));
  Image buttons = Load("menubuttons.png");
  Expect(buttons, 160, 375, "menubuttons.png");
  Image book = Load("catalogue.png");
  Expect(book, 90, 90, "catalogue.png");

  Image strip(160, 375);
  for (int col = 0; col < 2; ++col) {
    Image part = Crop(base, 0, 130, 80, 375);
    Over(part, Crop(buttons, 80 * col, 0, 80, 375), 0, 0);
    Paste(strip, part, 80 * col, 0);
  }
  Image backdrop = base;
  Paste(backdrop, Crop(strip, 0, 0, 80, 375), 0, 130);
  Over(backdrop, book, 0, 510);
  Save(backdrop, "backdrop.png", 600, 600);
  Save(strip, "menustrip.png", 160, 375);
  Save(Crop(backdrop, 0, 510, 90, 90), "catalogue.png", 90, 90);

  // Game 1: whole tiles, copied as they are.
  Image pion1 = Flatten(Load("pion1.png"), kBoardBg);
  Save(pion1, "pion1.png", 324, 54);

  // Game 2: the ball and its mask.
  Image ball = Load("ball.png");
  Expect(ball, 60, 60, "ball.png");
  Image ballMask = MaskOf({ball});
  Image pion2(120, 60);
  Paste(pion2, SpriteOf(ball, ballMask), 0, 0);
  Paste(pion2, ballMask, 60, 0);
  Save(pion2, "pion2.png", 120, 60);

  // Game 3: 16 dice in two sizes; one mask per size.
  Image dice = Load("dice.png");
  Expect(dice, 416, 208, "dice.png");
  std::vector<Image> full, small;
  for (int f = 0; f < 4; ++f)
    for (int s = 0; s < 4; ++s) {
      full.push_back(Crop(dice, s * 52, f * 52, 52, 52));
      small.push_back(Crop(dice, 208 + s * 52, f * 52, 52, 52));
    }
  Image fullMask = MaskOf(full), smallMask = MaskOf(small);
  Image pion3(468, 208, kBlack);
  for (int f = 0; f < 4; ++f)
    for (int s = 0; s < 4; ++s) {
      Paste(pion3, SpriteOf(full[static_cast<std::size_t>(f * 4 + s)], fullMask), s * 52, f * 52);
      Paste(pion3, SpriteOf(small[static_cast<std::size_t>(f * 4 + s)], smallMask), 208 + s * 52, f * 52);
    }
  Paste(pion3, fullMask, 416, 0);
  Paste(pion3, smallMask, 416, 52);
  Save(pion3, "pion3.png", 468, 208);

  // Icon and pointers.
  Save(Flatten(Load("icon.png"), kBlack), "icon.png", 64, 64);
  Image pointers = Load("pointers.png");
  Expect(pointers, 64, 32, "pointers.png");
  Save(PointerOf(Crop(pointers, 0, 0, 32, 32)), "pointer_menu.png", 32, 32);
  Save(PointerOf(Crop(pointers, 32, 0, 32, 32)), "pointer_catalogue.png", 32, 32);

  // Message window, its answer button, the chooser and its scroll keys, the best-times window.
  Image face = Load("button.png");
  Expect(face, 180, 30, "button.png");
  Image mess = Flatten(Load("mess.png"), kBlack);
  Image button = Crop(mess, 100, 220, 180, 30);
  Over(button, face, 0, 0);
  Over(mess, face, 100, 186);
  Save(mess, "mess.png", 300, 300);
  Save(button, "button.png", 180, 30);

  Image file = Flatten(Load("file.png"), kBlack);
  Over(file, face, 100, 186);
  Over(file, face, 100, 220);
  Image keys = Load("scroll.png");
  Expect(keys, 40, 51, "scroll.png");
  Image up = Crop(file, 255, 59, 20, 51), down = Crop(file, 255, 111, 20, 51);
  Over(up, Crop(keys, 0, 0, 20, 51), 0, 0);
  Over(down, Crop(keys, 20, 0, 20, 51), 0, 0);
  Paste(file, up, 255, 59);
  Paste(file, down, 255, 111);
  Save(file, "file.png", 300, 300);
  Save(up, "scroll_up.png", 20, 51);
  Save(down, "scroll_down.png", 20, 51);

  Save(Flatten(Load("best.png"), kBlack), "best.png", 400, 540);

  // Help pictures, drawn the way the boards draw.
  Save(strip, "help/menu.png", 160, 375);
  Save(pion1, "help/jeu1.png", 324, 54);
  Image cross = Crop(backdrop, 400, 380, 180, 180);  // a plain part of the field
  for (auto [c, r] : {std::pair{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}})
    DrawMasked(cross, pion2, 0, 0, 60, 0, 60, c * 60, r * 60);
  Save(cross, "help/jeu2.png", 180, 180);
  Image row = Crop(backdrop, 300, 470, 260, 52);
  const int picks[5][3] = {{0, 0, 0}, {1, 1, 1}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}};  // colour, pips-1, selected
  for (int i = 0; i < 5; ++i) {
    int sx = (picks[i][2] ? 208 : 0) + picks[i][1] * 52, sy = picks[i][0] * 52;
    DrawMasked(row, pion3, sx, sy, 416, picks[i][2] ? 52 : 0, 52, i * 52, 0);
  }
  Save(row, "help/jeu3.png", 260, 52);

  // The window during a game of game 3 (its first level), at half size.
  Image window = backdrop;
  Paste(window, Crop(strip, 80, 0, 80, 375), 0, 130);
  const char* level[9] = {"000000000", "000000000", "0002Sdd00", "000C1C100", "000BT2B00",
                          "000000000", "000000000", "000000000", "000000000"};
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) {
      int code = level[r][c];
      if (code == '0') continue;
      int colour = (code - 48) / 16, pip = (code - 48) % 16 - 1;
      DrawMasked(window, pion3, pip * 52, colour * 52, 416, 0, 52, 110 + c * 52, 66 + r * 52);
    }
  Save(Half(window), "help/fenetre.png", 300, 300);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: artgen <folder of renders> <output folder>\n");
    return 2;
  }
  g_in = argv[1];
  g_out = argv[2];
  if (IMG_Init(IMG_INIT_PNG) == 0) {
    std::fprintf(stderr, "artgen: PNG support missing: %s\n", IMG_GetError());
    return 1;
  }
  int rc = 0;
  try {
    Build();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "artgen: %s\n", e.what());
    rc = 1;
  }
  IMG_Quit();
  return rc;
}

// Checks the built pictures, sounds and help page: sizes, black-and-white masks that cover their
// sprites, a calm board surface, strips and buttons that match what they are drawn over, clean
// WAVE files and a help page whose pictures exist.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Pictures are read from an art folder next to the binary directory, while sounds and the help
// page come from the binary directory itself.
const fs::path kArt = fs::path(QUILLO_BIN_DIR) / ".." / "art";
const fs::path kBin = QUILLO_BIN_DIR;

// Colour with alpha dropped; the defaulted == compares all three channels exactly, which the mask
// and match checks rely on.
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kMagenta{255, 0, 255};

// Decoded image stored row by row; opaque is cleared when any pixel's alpha is below 255, and the
// colour channels are kept either way.
struct Picture {
  int w = 0, h = 0;
  bool opaque = true;
  std::vector<Rgb> px;
  // Index is y * w + x with no bounds check: (105, 28) in the 600-wide backdrop reads element 28 *
  // 600 + 105 = 16905.
  Rgb at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

// On a decode failure, records a non-fatal failure and returns an empty Picture (w = h = 0, no
// pixels), so callers check px.empty() before indexing.
Picture Load(const std::string& name) {
  Picture p;
  std::string path = (kArt / name).string();
  SDL_Surface* raw = IMG_Load(path.c_str());
  if (!raw) {
    ADD_FAILURE() << "cannot load " << path << ": " << IMG_GetError();
    return p;
  }
  // Converting to RGBA32 puts the bytes of each pixel in R, G, B, A memory order whatever the
  // source format, which the byte offsets below assume.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  p.w = s->w;
  p.h = s->h;
  SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    // Rows are stepped by pitch rather than 4 * w because SDL may pad each row.
    auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
    for (int x = 0; x < s->w; ++x) {
      p.px.push_back({row[4 * x], row[4 * x + 1], row[4 * x + 2]});
      if (row[4 * x + 3] != 255) p.opaque = false;
    }
  }
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  return p;
}

// Largest difference on any one channel: (100, 100, 100) against (110, 95, 100) gives 10.
int Distance(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// Each listed file must decode at exactly this width and height with no pixel below full alpha;
// SCOPED_TRACE tags any failure with the file name.
TEST(ArtFiles, HaveTheirSizesAndAreOpaque) {
  const struct {
    const char* name;
    int w, h;
  } files[] = {{"backdrop.png", 600, 600},  {"menustrip.png", 160, 375},     {"pion1.png", 324, 54},
               {"pion2.png", 120, 60},      {"pion3.png", 468, 208},         {"catalogue.png", 90, 90},
               {"icon.png", 64, 64},        {"pointer_menu.png", 32, 32},    {"pointer_catalogue.png", 32, 32},
               {"mess.png", 300, 300},      {"button.png", 180, 30},         {"file.png", 300, 300},
               {"scroll_up.png", 20, 51},   {"scroll_down.png", 20, 51},     {"best.png", 400, 540},
               {"help/menu.png", 160, 375}, {"help/jeu2.png", 180, 180},     {"help/jeu3.png", 260, 52},
               {"help/fenetre.png", 300, 300}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    Picture p = Load(f.name);
    EXPECT_EQ(p.w, f.w);
    EXPECT_EQ(p.h, f.h);
    EXPECT_TRUE(p.opaque);
  }
}

// A mask cell and the sprite cell drawn through it (SRCPAINT the mask, SRCAND the sprite).
struct MaskedCell {
  // sx, sy is the top-left of the sprite cell and mx, my the top-left of its mask cell, both in
  // the same sheet; size is the side of the square cell.
  const char* sheet;
  int sx, sy, mx, my, size;
};
// In pion3 the mask column starts at x = 416: the first four sprites share the mask at (416, 0)
// and the last four the one at (416, 52).
const MaskedCell kMaskedCells[] = {
    {"pion2.png", 0, 0, 60, 0, 60},
    {"pion3.png", 0, 0, 416, 0, 52},     {"pion3.png", 156, 52, 416, 0, 52},
    {"pion3.png", 104, 104, 416, 0, 52}, {"pion3.png", 52, 156, 416, 0, 52},
    {"pion3.png", 208, 0, 416, 52, 52},  {"pion3.png", 312, 52, 416, 52, 52},
    {"pion3.png", 364, 104, 416, 52, 52}, {"pion3.png", 260, 156, 416, 52, 52},
};

// Every mask pixel must be pure white or pure black, and wherever the mask is black the sprite
// must be white, so no sprite pixel lies outside its mask.
TEST(Sprites, MasksAreBlackAndWhiteAndCoverEverySpritePixel) {
  for (const auto& c : kMaskedCells) {
    SCOPED_TRACE(std::string(c.sheet) + " sprite at " + std::to_string(c.sx) + "," + std::to_string(c.sy));
    Picture sheet = Load(c.sheet);
    ASSERT_FALSE(sheet.px.empty());
    int inside = 0;
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) {
        Rgb m = sheet.at(c.mx + x, c.my + y);
        ASSERT_TRUE(m == kWhite || m == kBlack) << "grey mask pixel at " << x << "," << y;
        if (m == kWhite) ++inside;
        else ASSERT_EQ(sheet.at(c.sx + x, c.sy + y), kWhite) << "sprite shows outside its mask at " << x << "," << y;
      }
    // The white area must exceed a third of the cell and stay short of all of it: for size 52,
    // more than 901 of 2704 pixels.
    EXPECT_GT(inside, c.size * c.size / 3);
    EXPECT_LT(inside, c.size * c.size);
  }
}

// The mask at (416, 52) must have a black border two pixels wide on all four sides (rows and
// columns 0, 1, 50, 51), while the mask at (416, 0) needs at least one white pixel in its top row.
TEST(Sprites, SelectedDieStaysInsideItsInset) {
  Picture sheet = Load("pion3.png");
  ASSERT_FALSE(sheet.px.empty());
  bool fullTouchesEdge = false;
  for (int i = 0; i < 52; ++i) {
    for (int j : {0, 1, 50, 51}) {
      EXPECT_EQ(sheet.at(416 + i, 52 + j), kBlack);
      EXPECT_EQ(sheet.at(416 + j, 52 + i), kBlack);
    }
    if (sheet.at(416 + i, 0) == kWhite) fullTouchesEdge = true;
  }
  EXPECT_TRUE(fullTouchesEdge);
  // The unused cells of the mask column hold no stray piece.
  for (int y = 104; y < 208; ++y)
    for (int x = 416; x < 468; ++x) ASSERT_EQ(sheet.at(x, y), kBlack);
}

// The field colour is sampled at (105, 28), and every pixel of each board rectangle must be within
// 12 of it on every channel.
TEST(Backdrop, BoardsLieOnACalmSurfaceThatThePiecesBlendInto) {
  Picture back = Load("backdrop.png");
  ASSERT_FALSE(back.px.empty());
  const Rgb field = back.at(105, 28);
  // Boards of games 1, 2 and 3: (x, y, w, h).
  const int boards[3][4] = {{128, 26, 432, 548}, {104, 30, 480, 540}, {110, 66, 468, 468}};
  // Each board spans x from b[0] to b[0] + b[2] - 1 and y likewise, so game 1 covers x 128 to 559
  // and y 26 to 573.
  for (const auto& b : boards)
    for (int y = b[1]; y < b[1] + b[3]; ++y)
      for (int x = b[0]; x < b[0] + b[2]; ++x) ASSERT_LE(Distance(back.at(x, y), field), 12) << x << "," << y;
  // Pieces blend their soft edges toward that colour, not toward the white around them: no mask
  // border pixel is lighter than the field (a light halo on the board).
  const int fieldLuma = field.r + field.g + field.b;
  for (const auto& c : kMaskedCells) {
    SCOPED_TRACE(std::string(c.sheet) + " sprite at " + std::to_string(c.sx) + "," + std::to_string(c.sy));
    Picture sheet = Load(c.sheet);
    // Coordinates outside the cell count as outside the mask, so white pixels on the cell's own
    // border are treated as edge pixels.
    auto inMask = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < c.size && y < c.size && sheet.at(c.mx + x, c.my + y) == kWhite;
    };
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) {
        // Skips pixels outside the mask and those whose four neighbours are all inside, leaving
        // only the outline of the mask.
        if (!inMask(x, y) || (inMask(x - 1, y) && inMask(x + 1, y) && inMask(x, y - 1) && inMask(x, y + 1))) continue;
        Rgb p = sheet.at(c.sx + x, c.sy + y);
        ASSERT_LE(p.r + p.g + p.b, fieldLuma + 18) << "light edge pixel at " << x << "," << y;
      }
  }
}

// The strip holds two looks side by side, each 80 wide. The left one must copy backdrop columns 0
// to 79 starting 130 rows down. The catalogue must copy the backdrop's bottom-left 90 by 90 corner
// from y = 510.
TEST(Backdrop, MenuStripAndCatalogueMatchWhatTheyAreDrawnOver) {
  Picture back = Load("backdrop.png"), strip = Load("menustrip.png"), book = Load("catalogue.png");
  ASSERT_FALSE(back.px.empty() || strip.px.empty() || book.px.empty());
  for (int y = 0; y < 375; ++y) {
    for (int x = 0; x < 80; ++x) ASSERT_EQ(strip.at(x, y), back.at(x, 130 + y)) << "idle look differs at " << x << "," << y;
    // Both looks share the backdrop away from the buttons.
    for (int x = 0; x < 3; ++x) ASSERT_EQ(strip.at(80 + x, y), strip.at(x, y));
  }
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 90; ++x) ASSERT_EQ(book.at(x, y), back.at(x, 510 + y));
  // The two looks differ on every button (lit versus dimmed), except best times and help.
  const int centres[7][2] = {{59, 22}, {59, 77}, {57, 132}, {58, 187}, {53, 242}, {41, 298}, {30, 352}};
  // Each button is sampled 6 pixels right of and below its listed centre in both halves; a
  // difference over 40 on some channel counts as lit versus dimmed.
  for (int i = 0; i < 7; ++i) {
    int x = centres[i][0] + 6, y = centres[i][1] + 6;
    if (i == 4 || i == 5) EXPECT_EQ(strip.at(x, y), strip.at(80 + x, y)) << "button " << i;
    else EXPECT_GT(Distance(strip.at(x, y), strip.at(80 + x, y)), 40) << "button " << i;
  }
}

// The 180 by 30 button picture must appear pixel for pixel at (100, 186) in the message window and
// at (100, 186) and (100, 220) in the file window; the 20 by 51 arrows sit at (255, 59) and (255,
// 111) in the file window.
TEST(Dialogs, ButtonsMatchTheFacesDrawnIntoTheWindows) {
  Picture mess = Load("mess.png"), button = Load("button.png"), file = Load("file.png");
  Picture up = Load("scroll_up.png"), down = Load("scroll_down.png");
  ASSERT_FALSE(mess.px.empty() || button.px.empty() || file.px.empty() || up.px.empty() || down.px.empty());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 180; ++x) {
      // imgB(1) and imgB(2) show the same picture: the window is the same under both.
      ASSERT_EQ(mess.at(100 + x, 220 + y), mess.at(100 + x, 254 + y));
      ASSERT_EQ(mess.at(100 + x, 186 + y), button.at(x, y));
      ASSERT_EQ(file.at(100 + x, 186 + y), button.at(x, y));
      ASSERT_EQ(file.at(100 + x, 220 + y), button.at(x, y));
    }
  for (int y = 0; y < 51; ++y)
    for (int x = 0; x < 20; ++x) {
      ASSERT_EQ(file.at(255 + x, 59 + y), up.at(x, y));
      ASSERT_EQ(file.at(255 + x, 111 + y), down.at(x, y));
    }
}

// The hot spot pixel must belong to the shape, the top-right corner must be the magenta key, and
// more than a third of the 1024 pixels (over 341) must be key colour.
TEST(Pointers, AreKeyedOnMagentaWithTheHotSpotOnTheShape) {
  const struct {
    const char* name;
    int hx, hy;
  } pointers[] = {{"pointer_menu.png", 1, 1}, {"pointer_catalogue.png", 12, 1}};
  for (const auto& p : pointers) {
    SCOPED_TRACE(p.name);
    Picture pic = Load(p.name);
    ASSERT_FALSE(pic.px.empty());
    EXPECT_FALSE(pic.at(p.hx, p.hy) == kMagenta);
    EXPECT_EQ(pic.at(31, 0), kMagenta);
    int keyed = 0;
    for (const Rgb& c : pic.px)
      if (c == kMagenta) ++keyed;
    EXPECT_GT(keyed, 32 * 32 / 3);
  }
}

// Reads the fifth 54-wide cell of pion1 (from x = 216) by channel sum. It must be under 330 near
// the top-left, over 675 near the bottom-right, and brighter at (34, 34) than at (20, 20).
TEST(Tiles, CoveredTileShadesFromDarkToWhite) {
  Picture pion1 = Load("pion1.png");
  ASSERT_FALSE(pion1.px.empty());
  auto luma = [&](int x, int y) { Rgb c = pion1.at(216 + x, y); return c.r + c.g + c.b; };
  EXPECT_LT(luma(6, 6), 3 * 110);
  EXPECT_GT(luma(47, 47), 3 * 225);
  EXPECT_LT(luma(20, 20), luma(34, 34));
}

// A file that cannot be opened yields an empty string, which the callers' size and empty checks
// then catch.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a signed little-endian 16-bit value: bytes 0x18, 0xFC give 0xFC18, which the int16_t cast
// turns into -1000.
int Le16(const std::string& s, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8));
}
// Builds an unsigned little-endian value from the highest byte down: bytes 0x44, 0xAC, 0, 0 give
// 44100.
std::uint32_t Le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// Expects the plain 44-byte header: a 16-byte fmt chunk from offset 12, the data chunk id at 36,
// its byte count at 40, and nothing after the samples.
TEST(Sounds, AreShortCleanPcmWaves) {
  const struct {
    const char* name;
    double minSeconds, maxSeconds;
  } sounds[] = {{"quillomo001.wav", 0.8, 1.3}, {"quillomo002.wav", 0.35, 0.65}, {"quillomo007.wav", 0.12, 0.3},
                {"quillomo008.wav", 0.15, 0.35}, {"quillomo009.wav", 0.05, 0.15}, {"quillomo010.wav", 0.04, 0.12}};
  for (const auto& s : sounds) {
    SCOPED_TRACE(s.name);
    std::string wav = ReadAll(kBin / s.name);
    ASSERT_GE(wav.size(), 44u);
    ASSERT_EQ(wav.substr(0, 4), "RIFF");
    ASSERT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le16(wav, 20), 1);   // PCM
    EXPECT_EQ(Le16(wav, 34), 16);  // bits
    int channels = Le16(wav, 22);
    std::uint32_t rate = Le32(wav, 24);
    EXPECT_TRUE(rate == 22050 || rate == 44100);
    ASSERT_EQ(wav.substr(36, 4), "data");
    std::uint32_t bytes = Le32(wav, 40);
    ASSERT_EQ(bytes + 44, wav.size());
    // samples counts 16-bit values across all channels, hence the division by channels: 4410 data
    // bytes in mono at 22050 Hz give 2205 samples, or 0.1 seconds.
    std::size_t samples = bytes / 2;
    double seconds = static_cast<double>(samples) / channels / rate;
    EXPECT_GE(seconds, s.minSeconds);
    EXPECT_LE(seconds, s.maxSeconds);
    int peak = 0;
    // The peak is the largest absolute sample value over the whole data chunk; the first and last
    // samples get their own silence check below.
    for (std::size_t i = 0; i < samples; ++i) peak = std::max(peak, std::abs(Le16(wav, 44 + 2 * i)));
    EXPECT_GT(peak, 6000);   // audible
    EXPECT_LT(peak, 32000);  // not clipped
    // Starts and ends at silence: no click.
    EXPECT_LT(std::abs(Le16(wav, 44)), 300);
    EXPECT_LT(std::abs(Le16(wav, 44 + 2 * (samples - 1))), 300);
  }
}

// Reads the high bits of each lead byte as a 1-, 2-, 3- or 4-byte sequence and rejects any other
// lead byte. Every following byte must have the form 10xxxxxx.
bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // For n = 0 the bound never fires; for longer sequences the last byte i + n must lie inside
    // the string, so a lone 0xC3 at the end gives i + 1 == size and fails.
    if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

// Besides encoding and required phrases, each image name is taken as the text between src=" and
// the next quote and must exist relative to the help folder; at least four such references are
// required.
TEST(HelpPage, IsUtf8FrenchAndItsPicturesExist) {
  fs::path dir = kBin / "aidequillomorph";
  std::string page = ReadAll(dir / "aide.htm");
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(ValidUtf8(page));
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("lang=\"fr\""), std::string::npos);
  for (const char* must : {"Jeu 1", "Jeu 2", "Jeu 3", "Clic droit", "meilleurs", "Charger"})
    EXPECT_NE(page.find(must), std::string::npos) << must;
  int pictures = 0;
  for (std::size_t at = page.find("src=\""); at != std::string::npos; at = page.find("src=\"", at)) {
    // Skips the five characters of src=" so the name starts here and the next search begins after
    // this attribute.
    at += 5;
    std::size_t end = page.find('"', at);
    ASSERT_NE(end, std::string::npos);
    std::string name = page.substr(at, end - at);
    ++pictures;
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
  EXPECT_GE(pictures, 4);
}

}  // namespace

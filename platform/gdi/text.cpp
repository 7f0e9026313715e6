/*
 * Renders UTF-8 text into 32-bit Images through SDL_ttf. Every public call takes the lock of one
 * process-wide font cache, opens or reuses a TTF_Font keyed by family, clamped size, bold and
 * italic, then measures or renders with it. DrawText splits the text into paragraphs, wraps them
 * into no more lines than the box can start, aligns each line and renders it. A rendered line
 * comes back as an SDL surface, is converted to ARGB8888 if needed and is alpha-blended pixel by
 * pixel onto the image, clipped to the image and a rectangle. SDL_ttf is initialised on the first
 * open and shut down when the static cache is destroyed.
 */
#include "platform/gdi/text.h"
#include "platform/paths/paths.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace platform::gdi {
namespace {

// Folders searched for the Liberation fonts; QUILLO_FONT_DIR comes first when set.
std::vector<std::string> FontFolders() {
  std::vector<std::string> dirs;
  // Only a set, non-empty value is used, and it goes ahead of the fixed folders.
  if (const char* env = std::getenv("QUILLO_FONT_DIR"); env && *env) dirs.emplace_back(env);
  dirs.emplace_back("/usr/share/fonts/truetype/liberation2");
  dirs.emplace_back("/usr/share/fonts/truetype/liberation");
  return dirs;
}

// The Liberation family standing in for a face name: Sans, Serif or Mono.
std::string FamilyOf(const std::string& face) {
  // Matching is on lower-cased substrings: "Courier New" gives Mono, "Times New Roman" gives
  // Serif, and "MS Sans Serif" has "sans", so it skips the Serif test and ends as Sans.
  std::string f = paths::AsciiLower(face);
  if (f.find("mono") != std::string::npos || f.find("courier") != std::string::npos ||
      f.find("consol") != std::string::npos)
    return "Mono";
  if (f.find("serif") != std::string::npos && f.find("sans") == std::string::npos) return "Serif";
  if (f.find("times") != std::string::npos || f.find("roman") != std::string::npos) return "Serif";
  return "Sans";
}

std::string FontFile(const FontSpec& spec) {
  // Bold and italic together is tested first, so it wins over either alone.
  std::string style = spec.bold && spec.italic ? "BoldItalic"
                      : spec.bold              ? "Bold"
                      : spec.italic            ? "Italic"
                                               : "Regular";
  std::string name = "Liberation" + FamilyOf(spec.face) + "-" + style + ".ttf";
  // The first folder holding a regular file of that name wins; an empty string means no folder has
  // it.
  for (const std::string& dir : FontFolders()) {
    std::string path = dir + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return {};
}

// Opened fonts, kept for the whole run. SDL_ttf is not thread-safe: every use holds the lock.
struct FontCache {
  // Recursive so that a thread already holding it can lock it again.
  std::recursive_mutex lock;
  bool ready = false;
  // Keyed by family rather than face, so every face that maps to the same family shares one opened
  // font; a null value records a font that could not be opened.
  std::map<std::tuple<std::string, int, bool, bool>, TTF_Font*> fonts;
  ~FontCache() {
    for (auto& [key, font] : fonts)
      if (font) TTF_CloseFont(font);
    if (ready) TTF_Quit();
  }
};

FontCache& Cache() {
  // Built on first use; its destructor closes the fonts and shuts SDL_ttf down at exit.
  static FontCache cache;
  return cache;
}

TTF_Font* OpenFont(const FontSpec& spec) {
  FontCache& c = Cache();
  if (!c.ready) {
    // If SDL_ttf was already initialised elsewhere, that counts as ready too.
    if (TTF_WasInit() == 0 && TTF_Init() != 0) return nullptr;
    c.ready = true;
  }
  // Clamped to 1..1000: a size of 0 opens at 1, a size of 5000 at 1000, and both share cache
  // entries with those sizes.
  int size = std::max(1, std::min(spec.pixelSize, 1000));
  auto key = std::make_tuple(FamilyOf(spec.face), size, spec.bold, spec.italic);
  if (auto it = c.fonts.find(key); it != c.fonts.end()) return it->second;
  TTF_Font* font = nullptr;
  if (std::string file = FontFile(spec); !file.empty()) font = TTF_OpenFont(file.c_str(), size);
  c.fonts[key] = font;  // a missing font is not looked for again
  return font;
}

int Width(TTF_Font* font, const std::string& text) {
  if (text.empty()) return 0;
  int w = 0, h = 0;
  // A failed measurement counts as zero width; the height is not used.
  if (TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) return 0;
  return w;
}

// Length in bytes of the UTF-8 character starting at s[i] (1 for a stray byte).
std::size_t CharLength(const std::string& s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4. A continuation
  // byte or an invalid lead counts as 1.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  // A truncated sequence, or one with a bad continuation byte, also gives 1, so a caller always
  // moves forward by at least one byte.
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// Splits text into paragraphs at LF (a CR before it is dropped, as is a lone CR).
std::vector<std::string> Paragraphs(const std::string& text) {
  // Starts with one empty paragraph, so "a\r\nb\n" gives "a", "b" and "" and an empty text gives
  // one empty paragraph.
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      out.emplace_back();
    } else if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The byte length of the longest prefix of line no wider than width (at least one character).
std::size_t FittingPrefix(TTF_Font* font, const std::string& line, int width) {
  int extent = 0, count = 0;
  // The measure reports how many characters fit; a failure is taken as none fitting.
  if (TTF_MeasureUTF8(font, line.c_str(), width, &extent, &count) != 0) count = 0;
  std::size_t k = 0;
  // Turns the character count into a byte length by stepping one UTF-8 character at a time.
  for (int n = 0; n < count && k < line.size(); ++n) k += CharLength(line, k);
  // At least one character is returned, so the caller's splitting loop moves forward even when one
  // glyph is wider than the box.
  return k == 0 ? CharLength(line, 0) : k;
}

// Breaks one paragraph into lines no wider than width: at blanks, and inside a word that is
// wider than the whole line. Stops once `lines` holds maxLines (nothing below them shows).
void WrapParagraph(TTF_Font* font, const std::string& para, int width, std::size_t maxLines,
                   std::vector<std::string>& lines) {
  std::string line;
  std::size_t i = 0;
  // False until the line holds its first word; that word is taken even when it is too wide and is
  // split below.
  bool any = false;
  while (i < para.size() && lines.size() < maxLines) {
    std::size_t j = para.find(' ', i);
    if (j == std::string::npos) j = para.size();
    std::string word = para.substr(i, j - i);
    // Steps past the space. Two spaces in a row give an empty word, which joins the line as an
    // extra blank.
    i = j < para.size() ? j + 1 : j;
    std::string candidate = any ? line + " " + word : word;
    // With width 100 and line "ab": if "ab cd" measures 90 it becomes the line; if it measures
    // 120, "ab" is emitted and "cd" starts the next line.
    if (Width(font, candidate) <= width || !any) {
      line = candidate;
      any = true;
    } else {
      lines.push_back(line);
      line = word;
    }
    // A piece too wide on its own is cut at the last character that fits.
    while (lines.size() < maxLines && Width(font, line) > width) {
      std::size_t cut = FittingPrefix(font, line, width);
      // Stops if the measured prefix is the whole line while the line still measures too wide,
      // which would otherwise loop for ever.
      if (cut >= line.size()) break;
      lines.push_back(line.substr(0, cut));
      line = line.substr(cut);
    }
  }
  // The remainder becomes the last line; an empty paragraph still yields one empty line, so blank
  // lines keep their height.
  if (lines.size() < maxLines) lines.push_back(line);
}

// Blends a rendered line (ARGB, colour in RGB, coverage in alpha) onto target, clipped to clip.
void Blend(Image& target, SDL_Surface* s, int x, int y, const Rect& clip) {
  if (SDL_LockSurface(s) != 0) return;
  // The drawn area is the intersection of the image, clip and surface rectangles. It is computed
  // in long long so sums such as x + s->w cannot overflow int; when the intersection is empty the
  // loops do nothing.
  long long cx0 = std::max({0LL, (long long)clip.x, (long long)x});
  long long cy0 = std::max({0LL, (long long)clip.y, (long long)y});
  long long cx1 = std::min({(long long)target.width(), (long long)clip.x + clip.w, (long long)x + s->w});
  long long cy1 = std::min({(long long)target.height(), (long long)clip.y + clip.h, (long long)y + s->h});
  for (long long py = cy0; py < cy1; ++py) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(s->pixels) + std::size_t(py - y) * std::size_t(s->pitch));
    Pixel* dst = target.data() + std::size_t(py) * std::size_t(target.width());
    for (long long px = cx0; px < cx1; ++px) {
      std::uint32_t sp = src[px - x];
      std::uint32_t a = sp >> 24;
      // No coverage leaves the pixel; full coverage copies the colour and forces alpha to opaque.
      if (a == 0) continue;
      Pixel d = dst[px];
      if (a == 255) {
        dst[px] = sp | 0xFF000000u;
        continue;
      }
      // Rounded blend: with a = 128, fg 255 and bg 0 it gives (32640 + 127) / 255 = 128.
      auto mix = [a](std::uint32_t fg, std::uint32_t bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
      std::uint32_t r = mix((sp >> 16) & 255, (d >> 16) & 255);
      std::uint32_t g = mix((sp >> 8) & 255, (d >> 8) & 255);
      std::uint32_t b = mix(sp & 255, d & 255);
      // Alpha is always written as opaque, so the image stays opaque.
      dst[px] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  SDL_UnlockSurface(s);
}

void RenderLine(Image& target, TTF_Font* font, const std::string& line, int x, int y, Pixel color,
                const Rect& clip) {
  if (line.empty()) return;
  SDL_Color c{Uint8(RedOf(color)), Uint8(GreenOf(color)), Uint8(BlueOf(color)), 255};
  SDL_Surface* s = TTF_RenderUTF8_Blended(font, line.c_str(), c);
  if (!s) return;
  // Blend reads coverage from the top byte of each 32-bit pixel, so any other format is converted
  // first.
  SDL_Surface* argb = s->format->format == SDL_PIXELFORMAT_ARGB8888
                          ? s
                          : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  if (argb) Blend(target, argb, x, y, clip);
  // The converted copy is freed only when it is a separate surface; the original is always freed.
  if (argb && argb != s) SDL_FreeSurface(argb);
  SDL_FreeSurface(s);
}

}  // namespace

FontSpec FontFromPoints(double points, bool bold, const std::string& face) {
  FontSpec f;
  f.face = face;
  // 96 pixels per 72 points, rounded: 14.25 pt gives 19 and 12 pt gives 16.
  f.pixelSize = int(std::lround(points * 96.0 / 72.0));
  f.bold = bold;
  return f;
}

void DrawText(Image& target, const Rect& box, const std::string& utf8, const FontSpec& font,
              Pixel color, TextAlign align, bool wrap) {
  if (target.empty() || box.w <= 0 || box.h <= 0 || utf8.empty()) return;
  // Held across opening, measuring and rendering, since all of them call into SDL_ttf.
  std::lock_guard guard(Cache().lock);
  TTF_Font* f = OpenFont(font);
  if (!f) return;
  // At least 1, so the division below and the line step are never zero.
  const int skip = std::max(1, TTF_FontLineSkip(f));
  // Counts the lines that can start inside the box, plus one for a partly shown last line: with h
  // = 50 and skip = 22 that is 50 / 22 + 1 = 3, and the third line starts at 44 and is clipped.
  const std::size_t maxLines = std::size_t(box.h / skip) + 1;
  std::vector<std::string> lines;
  for (const std::string& para : Paragraphs(utf8)) {
    // Once enough lines are held, later paragraphs would start below the box and are not wrapped.
    if (lines.size() >= maxLines) break;
    if (wrap)
      WrapParagraph(f, para, box.w, maxLines, lines);
    else
      lines.push_back(para);
  }
  int y = box.y;
  for (const std::string& line : lines) {
    // Stops at the first line that would start below the box.
    if (y >= box.y + box.h) break;
    int w = Width(f, line);
    int x = align == TextAlign::Left     ? box.x
            : align == TextAlign::Center ? box.x + (box.w - w) / 2
                                         : box.x + box.w - w;
    RenderLine(target, f, line, x, y, color, box);
    y += skip;
  }
}

void DrawTextLine(Image& target, int x, int y, const std::string& utf8, const FontSpec& font,
                  Pixel color, const Rect& clip) {
  // Nothing is drawn into an empty image, through an empty clip or for empty text; unlike
  // DrawText, the text is rendered as given, without splitting or wrapping.
  if (target.empty() || clip.w <= 0 || clip.h <= 0 || utf8.empty()) return;
  std::lock_guard guard(Cache().lock);
  if (TTF_Font* f = OpenFont(font)) RenderLine(target, f, utf8, x, y, color, clip);
}

int TextWidth(const std::string& utf8, const FontSpec& font) {
  std::lock_guard guard(Cache().lock);
  TTF_Font* f = OpenFont(font);
  // 0 when no font could be opened.
  return f ? Width(f, utf8) : 0;
}

int LineHeight(const FontSpec& font) {
  std::lock_guard guard(Cache().lock);
  TTF_Font* f = OpenFont(font);
  // Falls back to the requested pixel size when no font could be opened.
  return f ? TTF_FontLineSkip(f) : font.pixelSize;
}

}  // namespace platform::gdi

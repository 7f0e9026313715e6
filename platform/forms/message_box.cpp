// The message box: a dialog of one OK button, with the style's icon and the wrapped text drawn
// beside it.
#include "platform/forms/message_box.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/forms/dialog.h"

namespace platform::forms {
namespace {

constexpr int kMargin = 12;    // pixels around the icon and the text
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;   // between the icon and the text
constexpr int kButtonCx = 50, kButtonCy = 14;  // dialog units, as the system's boxes have
constexpr int kButtonGap = 7;  // dialog units above and below the button

struct Point {
  double x, y;
};

// Which side of the line a→b the point p lies on (>0: left).
double Side(Point a, Point b, Point p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

struct Triangle {
  Point a, b, c;
  bool contains(Point p) const {
    double s1 = Side(a, b, p), s2 = Side(b, c, p), s3 = Side(c, a, p);
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
  }
  // The same triangle moved by (dx, dy), or shrunk by d toward its incentre.
  Triangle moved(double dx, double dy) const {
    return {{a.x + dx, a.y + dy}, {b.x + dx, b.y + dy}, {c.x + dx, c.y + dy}};
  }
  Triangle inset(double d) const {
    auto len = [](Point p, Point q) { return std::hypot(p.x - q.x, p.y - q.y); };
    double la = len(b, c), lb = len(c, a), lc = len(a, b), per = la + lb + lc;
    Point in{(la * a.x + lb * b.x + lc * c.x) / per, (la * a.y + lb * b.y + lc * c.y) / per};
    double area = std::abs(Side(a, b, c)) / 2, r = 2 * area / per, k = (r - d) / r;
    auto toward = [&](Point p) { return Point{in.x + (p.x - in.x) * k, in.y + (p.y - in.y) * k}; };
    return {toward(a), toward(b), toward(c)};
  }
};

struct Circle {
  Point c;
  double r;
  bool contains(Point p) const { return std::hypot(p.x - c.x, p.y - c.y) <= r; }
};

// A stroke of width w from a to b.
struct Stroke {
  Point a, b;
  double w;
  bool contains(Point p) const {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy) <= w / 2;
  }
};

// Fills the part of the 32 × 32 icon square at (x, y) that the shape covers, smoothing its
// edges (4 × 4 samples a pixel).
template <class Shape>
void Fill(Image& t, int x, int y, const Shape& shape, Pixel color) {
  for (int py = 0; py < kIconSize; ++py)
    for (int px = 0; px < kIconSize; ++px) {
      int n = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (shape.contains(Point{px + (sx + 0.5) / 4, py + (sy + 0.5) / 4})) ++n;
      if (n > 0) t.setPixel(x + px, y + py, MixColor(t.pixel(x + px, y + py), color, n, 16));
    }
}

// A glyph of the bold sans font, centred on (cx, cy) of the icon square.
void Glyph(Image& t, int x, int y, const char* text, int pixels, double cx, double cy, Pixel color) {
  gdi::FontSpec font;
  font.pixelSize = pixels;
  font.bold = true;
  int gx = x + int(std::lround(cx - gdi::TextWidth(text, font) / 2.0));
  int gy = y + int(std::lround(cy - gdi::LineHeight(font) / 2.0));
  gdi::DrawTextLine(t, gx, gy, text, font, color, Rect{x, y, kIconSize, kIconSize});
}

const Pixel kIconShadow = gdi::Rgb(128, 128, 128);
const Pixel kIconOutline = gdi::Rgb(0, 0, 0);

// The icon and the text of the box, over the part of its window above the button.
class MessageFace : public Control {
 public:
  MessageFace(Form& owner, std::string name, unsigned style, std::vector<std::string> lines,
              gdi::FontSpec font, int textX, int textY)
      : Control(owner, std::move(name)), style_(style), lines_(std::move(lines)),
        font_(std::move(font)), textX_(textX), textY_(textY) {}
  bool hitTest(int, int) const override { return false; }
  void paint(Image& t) const override {
    Rect r = bounds();
    DrawMessageIcon(t, r.x + kMargin, r.y + kMargin, style_);
    int y = r.y + textY_, lh = gdi::LineHeight(font_);
    for (const std::string& line : lines_) {
      gdi::DrawTextLine(t, r.x + textX_, y, line, font_, look::kText, r);
      y += lh;
    }
  }

 private:
  unsigned style_;
  std::vector<std::string> lines_;
  gdi::FontSpec font_;
  int textX_, textY_;
};

}  // namespace

void DrawMessageIcon(Image& t, int x, int y, unsigned style) {
  switch (style & kMessageIconMask) {
    case kMessageIconExclamation: {
      // A yellow warning triangle with a black edge and a black "!".
      Triangle outer{{16, 1}, {1, 30}, {31, 30}};
      Fill(t, x, y, outer.moved(1.5, 1.5), kIconShadow);
      Fill(t, x, y, outer, kIconOutline);
      Fill(t, x, y, outer.inset(1.4), gdi::Rgb(255, 255, 0));
      Fill(t, x, y, Stroke{{16, 11}, {16, 20.5}, 3.6}, kIconOutline);
      Fill(t, x, y, Circle{{16, 25}, 2.0}, kIconOutline);
      return;
    }
    case kMessageIconHand: {
      // A red disc with a black edge and a white cross.
      Fill(t, x, y, Circle{{17, 17}, 14.5}, kIconShadow);
      Fill(t, x, y, Circle{{15.5, 15.5}, 14.5}, kIconOutline);
      Fill(t, x, y, Circle{{15.5, 15.5}, 13.3}, gdi::Rgb(255, 0, 0));
      Fill(t, x, y, Stroke{{10, 10}, {21, 21}, 3.6}, gdi::Rgb(255, 255, 255));
      Fill(t, x, y, Stroke{{21, 10}, {10, 21}, 3.6}, gdi::Rgb(255, 255, 255));
      return;
    }
    case kMessageIconQuestion:
    case kMessageIconAsterisk: {
      // A white disc with a black edge and a blue "?" or "i".
      Fill(t, x, y, Circle{{17, 17}, 14.5}, kIconShadow);
      Fill(t, x, y, Circle{{15.5, 15.5}, 14.5}, kIconOutline);
      Fill(t, x, y, Circle{{15.5, 15.5}, 13.3}, gdi::Rgb(255, 255, 255));
      bool question = (style & kMessageIconMask) == kMessageIconQuestion;
      Glyph(t, x, y, question ? "?" : "i", 22, 16, 16, gdi::Rgb(0, 0, 255));
      return;
    }
    default:
      return;
  }
}

void ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) {
  gdi::FontSpec font = DialogFont("MS Sans Serif", 8);
  DialogBaseUnits units = MeasureBaseUnits(font);
  bool icon = (style & kMessageIconMask) >= kMessageIconHand &&
              (style & kMessageIconMask) <= kMessageIconAsterisk;

  // The text wraps at five eighths of the screen's width, as the system's boxes do.
  int maxText = std::max(100, Application::ScreenWidth() * 5 / 8 - 2 * kMargin -
                                  (icon ? kIconSize + kIconGap : 0));
  std::vector<std::string> lines = WrapLines(text, font, maxText, true);
  int textW = 0;
  for (const std::string& line : lines) textW = std::max(textW, gdi::TextWidth(line, font));
  int textH = int(lines.size()) * gdi::LineHeight(font);
  int textX = kMargin + (icon ? kIconSize + kIconGap : 0);
  int textY = kMargin + (icon && textH < kIconSize ? (kIconSize - textH) / 2 : 0);
  int faceH = std::max(textY + textH, icon ? kMargin + kIconSize : 0) + kMargin / 2;

  // The window in dialog units, wide enough for the text, the button and the caption.
  gdi::FontSpec captionFont = font;
  captionFont.bold = true;
  int faceW = std::max({textX + textW + kMargin, gdi::TextWidth(caption, captionFont) + 40,
                        units.toPixelsX(kButtonCx + 2 * kButtonGap)});
  int cx = units.toDluX(faceW), faceDluY = units.toDluY(faceH);
  int cy = faceDluY + kButtonGap + kButtonCy + kButtonGap;

  DialogTemplate t;
  t.title = caption;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = cx;
  t.cy = cy;
  t.items.push_back({DialogItemClass::Button, "OK", IDOK, (cx - kButtonCx) / 2,
                     faceDluY + kButtonGap, kButtonCx, kButtonCy,
                     BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP});
  Dialog box(t);
  box.onInitDialog = [&] {
    Form* w = box.window();
    Rect client = static_cast<FramedForm*>(w)->clientRect();
    auto& face = w->add<MessageFace>("face", style, lines, font, textX, textY);
    face.setBounds(client.x, client.y, client.w, units.toPixelsY(faceDluY));
    return true;
  };
  // Escape and the close box end it as OK does: the box has no other answer.
  box.onCommand = [&](int id, int code) {
    if (code == BN_CLICKED && id == IDCANCEL) {
      box.endDialog(IDOK);
      return true;
    }
    return false;
  };
  box.doModal();
}

}  // namespace platform::forms

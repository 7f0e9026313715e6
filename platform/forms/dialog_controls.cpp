// The standard dialog controls: drawing, keys, mouse, the combo box's list.
#include "platform/forms/dialog_controls.h"

#include <algorithm>
#include <tuple>

#include "platform/forms/dialog.h"

namespace platform::forms {
namespace {

constexpr int kScrollBarWidth = 17;
constexpr int kDropButtonWidth = 17;
constexpr int kListTextPad = 2;  // blank before and after an entry of the dropped list

// The height of a scroll bar's arrow buttons: square, or half the bar when it is short.
int ArrowHeight(const Rect& bar) { return std::min(kScrollBarWidth, bar.h / 2); }

void HLine(Image& t, int x, int y, int w, Pixel c) { t.fill(Rect{x, y, w, 1}, c); }
void VLine(Image& t, int x, int y, int h, Pixel c) { t.fill(Rect{x, y, 1, h}, c); }

Rect Inset(const Rect& r, int d) { return Rect{r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d}; }

// Decodes one UTF-8 character at s[i] (a stray byte stands for itself) and advances i.
char32_t Decode(const std::string& s, std::size_t& i) {
  // The lead byte's high bits give the length. A truncated sequence or a bad continuation byte
  // makes the lead byte stand for itself, and i advances by one. Example: a lone 0xC3 at the end
  // returns 0xC3.
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (std::size_t k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      n = 1;
      c = b;
      break;
    }
    c = (c << 6) | (cb & 0x3Fu);
  }
  i += n;
  return c;
}

char32_t Lower(char32_t c) {
  // ASCII and the Latin-1 upper-case block map to lower case by adding 32. 0xD7 is skipped.
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x17F) {
    // Latin Extended-A pairs: upper even, lower odd, except in 0x139-0x148 and 0x179-0x17E.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // In most of Latin Extended-A the upper-case letter is even, so it maps to c + 1 (0x100 to
    // 0x101). In the two listed ranges it is odd (0x139 to 0x13A). Excluded code points map to
    // themselves.
    if (oddUpper ? (c % 2 == 1) : (c % 2 == 0)) return c + 1;
  }
  return c;
}

// The base letter of a lower-case Latin-1 letter with an accent; 0 when it has none.
char32_t BaseLetter(char32_t c) {
  // The table is indexed by c - 0xE0. The excluded code points have no base and return 0.
  static const char kLatin1[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // 0xE0 - 0xFF
  if (c >= 0xE0 && c <= 0xFF && c != 0xE6 && c != 0xF0 && c != 0xF7 && c != 0xFE)
    return char32_t(static_cast<unsigned char>(kLatin1[c - 0xE0]));
  return 0;
}

// Primary weight of a character: blanks, then punctuation, digits, letters, the rest.
std::pair<int, char32_t> Primary(char32_t lower) {
  // A letter with an accent weighs as its base letter, so it sorts among plain letters. Its accent
  // counts only in the secondary pass.
  if (char32_t base = BaseLetter(lower)) return {3, base};
  if (lower <= 0x20 || lower == 0xA0) return {0, lower};
  if (lower >= '0' && lower <= '9') return {2, lower};
  if (lower >= 'a' && lower <= 'z') return {3, lower};
  // Other ASCII is punctuation, class 1. Latin-1 letters without a base stay in the letter class
  // but sort after 'z' by code point.
  if (lower < 0x80) return {1, lower};
  if (lower >= 0xE6 && lower <= 0xFF) return {3, lower};
  return {4, lower};
}

std::vector<char32_t> CodePoints(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) out.push_back(Decode(s, i));
  return out;
}

}  // namespace

std::vector<std::string> WrapLines(const std::string& text, const gdi::FontSpec& font, int width,
                                   bool breakWords) {
  std::vector<std::string> lines;
  std::string para;
  // A word wider than the line on its own is cut after the last character that fits.
  auto push = [&](std::string line) {
    // Each pass cuts off the longest prefix that fits, but at least one character, so the loop
    // always shortens the line. fit reaching the end means the rest fits.
    while (breakWords && line.size() > 1 && gdi::TextWidth(line, font) > width) {
      std::size_t fit = 0;
      for (std::size_t i = 0; i < line.size();) {
        std::size_t next = i;
        Decode(line, next);
        if (fit > 0 && gdi::TextWidth(line.substr(0, next), font) > width) break;
        fit = i = next;
      }
      if (fit >= line.size()) break;
      lines.push_back(line.substr(0, fit));
      line.erase(0, fit);
    }
    lines.push_back(std::move(line));
  };
  auto flush = [&] {
    std::string line;
    std::size_t i = 0;
    // Scanning includes the position just past the end, so an empty paragraph still gives one
    // empty word. Extra spaces become empty words and are kept as blanks.
    while (i <= para.size()) {
      std::size_t j = para.find(' ', i);
      if (j == std::string::npos) j = para.size();
      std::string word = para.substr(i, j - i);
      std::string candidate = line.empty() ? word : line + " " + word;
      // The first word of a line is always taken, even when it is too wide. push then cuts it only
      // when breakWords is set.
      if (!line.empty() && gdi::TextWidth(candidate, font) > width) {
        push(line);
        line = word;
      } else {
        line = candidate;
      }
      i = j + 1;
    }
    // Each paragraph gives at least one line. Example: "a\n\nb" gives three lines, the middle one
    // empty.
    push(line);
    para.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n')
      flush();
    else
      para += text[i];
  }
  flush();
  return lines;
}

namespace {

// Text centred both ways in r; a disabled control shows it embossed.
void DrawCentredText(Image& t, const Rect& r, const std::string& text, const gdi::FontSpec& font,
                     bool multiLine, bool enabled, int shift) {
  std::vector<std::string> lines =
      multiLine ? WrapLines(text, font, r.w) : std::vector<std::string>{text};
  int lh = gdi::LineHeight(font);
  // The block of lines is centred as a whole. shift moves the text one pixel down and right for a
  // pressed button.
  int y = r.y + (r.h - lh * int(lines.size())) / 2 + shift;
  for (const std::string& line : lines) {
    int x = r.x + (r.w - gdi::TextWidth(line, font)) / 2 + shift;
    // A disabled text is embossed: a highlight copy one pixel down and right, then the shadow text
    // over it.
    if (!enabled) gdi::DrawTextLine(t, x + 1, y + 1, line, font, look::kHighlight, r);
    gdi::DrawTextLine(t, x, y, line, font, enabled ? look::kText : look::kShadow, r);
    y += lh;
  }
}

bool Inside(const Control& c, const MouseEvent& e) {
  // The event's coordinates are relative to the control, so this tests against its own size.
  return e.x >= 0 && e.y >= 0 && e.x < float(c.width()) && e.y < float(c.height());
}

}  // namespace

// ---- Drawing helpers ----

Pixel MixColor(Pixel a, Pixel b, int num, int den) {
  // Interpolation is done per channel in integers. num = 0 gives a and num = den gives b. A zero
  // den counts as 1.
  auto m = [&](int x, int y) { return x + (y - x) * num / std::max(1, den); };
  return gdi::Rgb(m(gdi::RedOf(a), gdi::RedOf(b)), m(gdi::GreenOf(a), gdi::GreenOf(b)),
                  m(gdi::BlueOf(a), gdi::BlueOf(b)));
}

void DrawEdgeRing(Image& t, const Rect& r, Pixel topLeft, Pixel bottomRight) {
  if (r.w <= 0 || r.h <= 0) return;
  // The bottom and right lines are drawn after the top and left ones, so the top-right and
  // bottom-left corner pixels take bottomRight.
  HLine(t, r.x, r.y, r.w, topLeft);
  VLine(t, r.x, r.y, r.h, topLeft);
  HLine(t, r.x, r.y + r.h - 1, r.w, bottomRight);
  VLine(t, r.x + r.w - 1, r.y, r.h, bottomRight);
}

void DrawRaisedEdge(Image& t, const Rect& r) {
  DrawEdgeRing(t, r, look::kLight, look::kDarkShadow);
  DrawEdgeRing(t, Inset(r, 1), look::kHighlight, look::kShadow);
}

void DrawSunkenEdge(Image& t, const Rect& r) {
  DrawEdgeRing(t, r, look::kShadow, look::kHighlight);
  DrawEdgeRing(t, Inset(r, 1), look::kDarkShadow, look::kLight);
}

void DrawFocusRect(Image& t, const Rect& r) {
  if (r.w <= 0 || r.h <= 0) return;
  // Every other pixel is set, which gives a dotted rectangle.
  for (int x = r.x; x < r.x + r.w; x += 2) {
    t.setPixel(x, r.y, look::kText);
    t.setPixel(x, r.y + r.h - 1, look::kText);
  }
  for (int y = r.y; y < r.y + r.h; y += 2) {
    t.setPixel(r.x, y, look::kText);
    t.setPixel(r.x + r.w - 1, y, look::kText);
  }
}

void DrawArrow(Image& t, const Rect& r, bool up, Pixel color) {
  // Four rows are drawn, 1, 3, 5 and 7 pixels wide, or the reverse for a downward arrow. The - 2
  // centres the four rows vertically.
  int cx = r.x + r.w / 2, cy = r.y + r.h / 2 - 2;
  for (int k = 0; k < 4; ++k) {
    int half = up ? k : 3 - k;
    HLine(t, cx - half, cy + k, 2 * half + 1, color);
  }
}

std::string WithoutPrefix(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      // A '&' at the very end is dropped.
      if (++i < text.size()) out += text[i];  // "&&" gives "&", "&x" gives "x"
      continue;
    }
    out += text[i];
  }
  return out;
}

// Length decides right after the primary pass: "ab" sorts before "abc" whatever their accents or
// case. Example: "e" before "é" in the secondary pass, and "a" before "A" in the tertiary pass.
int CompareItemText(const std::string& a, const std::string& b) {
  std::vector<char32_t> x = CodePoints(a), y = CodePoints(b);
  std::size_t n = std::min(x.size(), y.size());
  // Primary: the letters themselves; secondary: accents; tertiary: letter case.
  for (std::size_t i = 0; i < n; ++i) {
    auto px = Primary(Lower(x[i])), py = Primary(Lower(y[i]));
    if (px != py) return px < py ? -1 : 1;
  }
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t lx = Lower(x[i]), ly = Lower(y[i]);
    if (lx != ly) return lx < ly ? -1 : 1;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return x[i] > y[i] ? -1 : 1;  // lower case first
  return 0;
}

// Only case is ignored. Accented and plain letters differ, and so do differing lengths.
bool SameItemText(const std::string& a, const std::string& b) {
  std::vector<char32_t> x = CodePoints(a), y = CodePoints(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (Lower(x[i]) != Lower(y[i])) return false;
  return true;
}

// The handlers keep references to c and state, so state must live as long as c's handlers, as a
// member of c does. They replace any mouse handlers c had. held marks a press that began on c;
// pressed follows whether the cursor is inside. A repaint happens only on a change.
void TrackPress(Control& c, PressState& state) {
  c.onMouseDown = [&c, &state](const MouseEvent& e) {
    if (e.button != kLeftButton) return;
    state.pressed = state.held = true;
    c.form().changed();
  };
  c.onMouseMove = [&c, &state](const MouseEvent& e) {
    if (!state.held) return;
    bool in = Inside(c, e);
    if (in != state.pressed) c.form().changed();
    state.pressed = in;
  };
  c.onMouseUp = [&c, &state](const MouseEvent& e) {
    if (e.button != kLeftButton) return;
    state.pressed = state.held = false;
    c.form().changed();
  };
}

// ---- DialogControl ----

void DialogControl::notify(int code) {
  // A control without a dialog sends nothing.
  if (dialog_) dialog_->command(id_, code);
}

bool DialogControl::dialogKey(int keyCode, int shift) {
  // The dialog gets the control's focus target as the key's source; arrows between buttons rely on
  // it.
  return dialog_ && dialog_->dialogKey(keyCode, shift, focusTarget());
}

// ---- StaticText, Picture ----

StaticText::StaticText(Form& owner, std::string name, Dialog* dialog, int id, std::uint32_t style)
    : Control(owner, std::move(name)), DialogControl(dialog, id, style) {}

void StaticText::setFont(const gdi::FontSpec& f) {
  font_ = f;
  changed();
}

void StaticText::setWindowText(const std::string& utf8) {
  text_ = utf8;
  changed();
}

void StaticText::paint(Image& target) const {
  // '&' prefix marks are stripped unless SS_NOPREFIX is set.
  std::string shown = (style() & SS_NOPREFIX) ? text_ : WithoutPrefix(text_);
  std::uint32_t type = style() & SS_TYPEMASK;
  gdi::TextAlign align = type == SS_CENTER  ? gdi::TextAlign::Center
                         : type == SS_RIGHT ? gdi::TextAlign::Right
                                            : gdi::TextAlign::Left;
  // Only SS_LEFTNOWORDWRAP turns wrapping off; every other type wraps.
  bool wrap = type != SS_LEFTNOWORDWRAP;
  if (!enabled()) {
    Rect r = bounds();
    gdi::DrawText(target, Rect{r.x + 1, r.y + 1, r.w, r.h}, shown, font_, look::kHighlight, align,
                  wrap);
  }
  gdi::DrawText(target, bounds(), shown, font_, enabled() ? look::kText : look::kShadow, align,
                wrap);
}

Picture::Picture(Form& owner, std::string name, Dialog* dialog, int id, std::uint32_t style)
    : Control(owner, std::move(name)), DialogControl(dialog, id, style) {}

void Picture::setBitmap(const Image& bitmap) {
  bitmap_ = bitmap;
  // A bitmap resizes the control to the bitmap's size. An empty one keeps the template bounds.
  if (!bitmap_.empty()) setBounds(left(), top(), bitmap_.width(), bitmap_.height());
  changed();
}

void Picture::paint(Image& target) const {
  // Drawing is clipped to the smaller of the control and the bitmap.
  if (!bitmap_.empty())
    gdi::BitBlt(target, left(), top(), std::min(width(), bitmap_.width()),
                std::min(height(), bitmap_.height()), bitmap_, 0, 0, gdi::RasterOp::SrcCopy);
}

// ---- EditBox ----

EditBox::EditBox(Form& owner, std::string name, Dialog* dialog, int id, std::uint32_t style,
                 ComboBox* combo)
    : TextBox(owner, std::move(name)), DialogControl(dialog, id, style), combo_(combo) {
  // The read-only and auto-scroll styles are read once here. setReadOnly changes the former later.
  readOnly_ = (style & ES_READONLY) != 0;
  setAutoScroll((style & ES_AUTOHSCROLL) != 0);
  applyColors();
}

void EditBox::applyColors() {
  Pixel back = readOnly_ || !enabled() ? look::kFace : look::kWindow;
  setColors(enabled() ? look::kText : look::kGrayText, back, combo_ ? back : look::kShadow);
}

void EditBox::setReadOnly(bool on) {
  readOnly_ = on;
  applyColors();
}

void EditBox::setActive(bool enabled) {
  // The base enable comes first, because applyColors reads enabled().
  Control::setEnabled(enabled);
  applyColors();
}

void EditBox::setFont(const gdi::FontSpec& f) {
  font_ = f;
  TextBox::setFont(f);
}

void EditBox::setWindowText(const std::string& utf8) {
  setText(utf8);
  // New text leaves the selection empty at the start.
  select(0, 0);
}

void EditBox::paint(Image& target) const {
  TextBox::paint(target);
  // A combo field gets no edge of its own; the combo box draws the sunken frame around it.
  if (!combo_) DrawSunkenEdge(target, bounds());
}

void EditBox::userEdited(const std::string& before) {
  // Only a real change notifies. A combo field reports to its combo box, which sends
  // CBN_EDITCHANGE instead of EN_CHANGE.
  if (text() == before) return;
  if (combo_)
    combo_->editChanged();
  else
    notify(EN_CHANGE);
}

bool EditBox::keyDown(int keyCode, int shift) {
  // Combo keys come first, then dialog keys, then editing. So Enter with the list dropped takes
  // the highlighted entry rather than pressing the default button.
  if (combo_ && combo_->editKey(keyCode, shift)) return true;
  if (dialogKey(keyCode, shift)) return true;
  if (readOnly_) {
    bool ctrl = shift & kCtrlMask, sh = shift & kShiftMask;
    // A read-only box swallows the keys that would delete or paste text.
    bool edits = keyCode == 8 || (keyCode == 46 && !sh) || (ctrl && (keyCode == 'V' || keyCode == 'X')) ||
                 (sh && (keyCode == 45 || keyCode == 46));
    if (edits) return true;
  }
  std::string before = text();
  bool taken = TextBox::keyDown(keyCode, shift);
  // Any change that still got through to a read-only box is undone.
  if (readOnly_ && text() != before)
    setText(before);
  else
    userEdited(before);
  return taken;
}

void EditBox::textInput(const std::string& utf8) {
  // In a drop-list combo, typing selects an entry by prefix and never edits the text.
  if (combo_ && combo_->dropList()) return combo_->typed(utf8);
  if (readOnly_) return;
  std::string before = text();
  TextBox::textInput(utf8);
  // Without sideways scrolling the text must fit the box.
  if (!(style() & ES_AUTOHSCROLL) && gdi::TextWidth(text(), font_) > width() - 7) {
    setText(before);
    return;
  }
  userEdited(before);
}

void EditBox::mousePress(const MouseEvent& e) {
  // A click on a drop-list field toggles the list instead of placing the caret.
  if (combo_ && combo_->dropList()) {
    combo_->showDropDown(!combo_->droppedDown());
    return;
  }
  TextBox::mousePress(e);
}

// ---- ComboBox ----

ComboBox::ComboBox(Form& owner, std::string name, Dialog* dialog, int id, std::uint32_t style)
    : Control(owner, std::move(name)), DialogControl(dialog, id, style) {
  // This default font holds until the dialog's setFont replaces it.
  font_ = gdi::FontSpec{"MS Sans Serif", 11, false, false};
}

ComboBox::~ComboBox() = default;

void ComboBox::createField() {
  if (edit_) return;
  // The field's style follows the combo box: auto-scroll from CBS_AUTOHSCROLL, read-only for a
  // drop list.
  std::uint32_t editStyle = ES_LEFT | ((style() & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0u) |
                            (dropList() ? ES_READONLY : 0u);
  // The field shares the combo box's dialog and id and is added to the same form.
  edit_ = &form().add<EditBox>(name() + ".field", dialog(), id(), editStyle, this);
  edit_->setFont(font_);
  edit_->setEnabled(enabled());
  layout();
}

void ComboBox::createList() {
  if (list_) return;
  // The list is a separate control, hidden until dropped.
  list_ = &form().add<ComboList>(name() + ".list", *this);
  list_->hide();
}

void ComboBox::setFont(const gdi::FontSpec& f) {
  font_ = f;
  if (edit_) edit_->setFont(f);
  layout();
}

int ComboBox::itemHeight() const { return std::max(1, gdi::LineHeight(font_)); }
int ComboBox::fieldHeight() const { return itemHeight() + 8; }

void ComboBox::setBounds(int x, int y, int w, int h) {
  // The height given is the dropped height. The control itself is always one field high. Example:
  // a 13-pixel line gives a 21-pixel field.
  droppedHeight_ = std::max(0, h);
  Control::setBounds(x, y, w, fieldHeight());
  layout();
}

void ComboBox::layout() {
  // This keeps the field height after a font change.
  if (Control::height() != fieldHeight()) Control::setBounds(left(), top(), width(), fieldHeight());
  if (edit_)
    edit_->setBounds(left() + 2, top() + 2, std::max(0, width() - 4 - kDropButtonWidth),
                     std::max(0, fieldHeight() - 4));
}

Rect ComboBox::buttonRect() const {
  return Rect{left() + width() - 2 - kDropButtonWidth, top() + 2, kDropButtonWidth,
              height() - 4};
}

int ComboBox::rowsFor(int& listY) const {
  int ih = itemHeight();
  int rows = std::max(1, (droppedHeight_ - fieldHeight() - 2) / ih);
  rows = std::min(rows, std::max(1, count()));
  int below = form().clientHeight() - (top() + height()), above = top();
  listY = top() + height();
  // When the list does not fit below, the larger side is used, and rows shrink to fit it. Example:
  // 40 below and 200 above puts the 67-pixel list at top() - 67.
  if (rows * ih + 2 > below) {
    int room = std::max(below, above);
    rows = std::max(1, std::min(rows, (room - 2) / ih));
    if (above > below) listY = top() - (rows * ih + 2);
  }
  return rows;
}

int ComboBox::visibleRows() const {
  // The list's y position is discarded here.
  int y = 0;
  return rowsFor(y);
}

Rect ComboBox::listRect() const {
  int y = 0;
  int rows = rowsFor(y);
  // At least as wide as the box, and wide enough for its longest entry; kept on the form.
  int w = 0;
  for (const std::string& item : items_) w = std::max(w, gdi::TextWidth(item, font_));
  // The width is the longest entry plus 2 frame pixels, both paddings and any scroll bar. It is at
  // least the box's width and at most the form's, unless the box is wider.
  w += 2 + 2 * kListTextPad + ((style() & WS_VSCROLL) && count() > rows ? kScrollBarWidth : 0);
  w = std::min(std::max(w, width()), std::max(width(), form().clientWidth()));
  // The list moves left to stay on the form, but never past x = 0.
  int x = std::max(0, std::min(left(), form().clientWidth() - w));
  return Rect{x, y, w, rows * itemHeight() + 2};
}

// This is the highest top index that still fills the last page; it is 0 when every entry shows.
int ComboBox::maxTop() const { return std::max(0, count() - visibleRows()); }

void ComboBox::setTop(int top) {
  top_ = std::clamp(top, 0, maxTop());
  changed();
}

void ComboBox::scrollTo(int index) {
  if (index < 0) return;
  int rows = visibleRows();
  // Example: with 5 rows and top 0, index 7 moves the top to 3, making 7 the last visible row.
  if (index < top_) setTop(index);
  else if (index >= top_ + rows) setTop(index - rows + 1);
}

int ComboBox::addString(const std::string& utf8) {
  auto pos = items_.end();
  // upper_bound puts a new entry after any equal ones, so equal entries keep their adding order.
  if (sorted())
    pos = std::upper_bound(items_.begin(), items_.end(), utf8, [](const std::string& a, const std::string& b) {
      return CompareItemText(a, b) < 0;
    });
  int index = int(pos - items_.begin());
  items_.insert(pos, utf8);
  // The selection index moves with its entry. An empty selection (-1) is never moved.
  if (sel_ >= index) ++sel_;
  changed();
  return index;
}

int ComboBox::insertString(int index, const std::string& utf8) {
  // -1 appends. Any other index outside 0..count gives CB_ERR.
  if (index < -1 || index > count()) return CB_ERR;
  if (index == -1) index = count();
  items_.insert(items_.begin() + index, utf8);
  if (sel_ >= index) ++sel_;
  changed();
  return index;
}

int ComboBox::deleteString(int index) {
  if (index < 0 || index >= count()) return CB_ERR;
  items_.erase(items_.begin() + index);
  // Deleting the selected entry clears the selection but leaves the field's text. setTop clamps
  // the top again to the shorter list.
  if (sel_ == index) sel_ = -1;
  else if (sel_ > index) --sel_;
  if (hot_ >= count()) hot_ = -1;
  setTop(top_);
  // The result is the number of entries left.
  return count();
}

void ComboBox::resetContent() {
  items_.clear();
  sel_ = hot_ = -1;
  top_ = 0;
  if (edit_) edit_->setText("");
  changed();
}

std::string ComboBox::itemText(int index) const {
  return index >= 0 && index < count() ? items_[std::size_t(index)] : std::string();
}

void ComboBox::select(int index, bool byUser) {
  if (index < 0 || index >= count()) return;
  // Both the selection and the highlight move. Only a user's choice selects the field text and
  // sends CBN_SELCHANGE, and only when the selection changed.
  bool change = index != sel_;
  sel_ = hot_ = index;
  if (edit_) edit_->setWindowText(items_[std::size_t(index)]);
  if (edit_ && byUser) edit_->selectAll();
  scrollTo(index);
  changed();
  if (byUser && change) notify(CBN_SELCHANGE);
}

int ComboBox::setCurSel(int index) {
  // An index out of range clears the selection and the field, sends no notification and returns
  // CB_ERR.
  if (index < 0 || index >= count()) {
    sel_ = hot_ = -1;
    if (edit_) edit_->setText("");
    changed();
    return CB_ERR;
  }
  select(index, false);
  return index;
}

int ComboBox::findString(int after, const std::string& prefix) const {
  int n = count();
  // The prefix is counted in code points. Each entry's first that many code points are compared,
  // ignoring case. The search starts after `after` and wraps, so repeated typing cycles through
  // the matches.
  std::size_t len = CodePoints(prefix).size();
  int start = after >= 0 && after < n ? after + 1 : 0;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    const std::string& item = items_[std::size_t(i)];
    std::size_t pos = 0;
    for (std::size_t c = 0; c < len && pos < item.size(); ++c) Decode(item, pos);
    // Example: entries "Apple", "avocado" and "Banana" with after = 0 and prefix "a" give 1. An
    // empty prefix matches the first entry searched.
    if (SameItemText(item.substr(0, pos), prefix)) return i;
  }
  return CB_ERR;
}

int ComboBox::findStringExact(int after, const std::string& text) const {
  int n = count();
  int start = after >= 0 && after < n ? after + 1 : 0;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    // The search wraps as in findString but compares whole entries.
    if (SameItemText(items_[std::size_t(i)], text)) return i;
  }
  return CB_ERR;
}

std::string ComboBox::windowText() const { return edit_ ? edit_->text() : std::string(); }

void ComboBox::setWindowText(const std::string& utf8) {
  if (edit_) edit_->setWindowText(utf8);
  // Text that matches an entry makes it the selection; other text leaves none.
  sel_ = hot_ = findStringExact(-1, utf8);
  changed();
}

void ComboBox::showDropDown(bool show) {
  // Without a list control there is nothing to drop.
  if (show == dropped_ || !list_) return;
  if (show) {
    // CBN_DROPDOWN is sent before the list opens, so a handler can still fill it. The highlight
    // starts at the selection, else at the field text's first prefix match.
    notify(CBN_DROPDOWN);
    dropped_ = true;
    hot_ = sel_;
    if (hot_ < 0 && edit_ && !edit_->text().empty()) hot_ = findString(-1, edit_->text());
    setTop(top_);
    scrollTo(hot_ >= 0 ? hot_ : 0);
    // The list control covers the whole form and is raised to the top, so it gets every click. A
    // click outside the drawn list closes it.
    list_->setBounds(0, 0, form().clientWidth(), form().clientHeight());
    form().raise(*list_);
    list_->show();
  } else {
    dropped_ = false;
    list_->hide();
    // CBN_CLOSEUP is sent after the list is hidden.
    notify(CBN_CLOSEUP);
  }
  changed();
}

void ComboBox::setShown(bool shown) {
  // Hiding the box closes its list first.
  if (!shown) showDropDown(false);
  setVisible(shown);
  if (edit_) edit_->setVisible(shown);
}

void ComboBox::setActive(bool enabled) {
  // Disabling the box closes its list first.
  if (!enabled) showDropDown(false);
  setEnabled(enabled);
  if (edit_) edit_->setActive(enabled);
}

void ComboBox::paint(Image& target) const {
  Rect r = bounds();
  target.fill(Inset(r, 2), enabled() ? look::kWindow : look::kFace);
  DrawSunkenEdge(target, r);
  Rect b = buttonRect();
  target.fill(b, look::kFace);
  if (dropped_)
    DrawEdgeRing(target, b, look::kShadow, look::kShadow);
  else
    DrawRaisedEdge(target, b);
  Rect glyph = dropped_ ? Rect{b.x + 1, b.y + 1, b.w, b.h} : b;
  if (!enabled()) DrawArrow(target, Rect{glyph.x + 1, glyph.y + 1, glyph.w, glyph.h}, false, look::kHighlight);
  DrawArrow(target, glyph, false, enabled() ? look::kText : look::kShadow);
}

void ComboBox::mousePress(const MouseEvent& e) {
  if (e.button != kLeftButton) return;
  // The field takes the focus first, so keys then reach editKey.
  if (edit_ && edit_->visible() && edit_->enabled()) form().setFocus(edit_);
  showDropDown(!dropped_);
}

bool ComboBox::editKey(int keyCode, int shift) {
  bool alt = shift & kAltMask;
  if (keyCode == 115 && !alt) {  // F4
    showDropDown(!dropped_);
    return true;
  }
  // Alt with up or down toggles the list, like F4.
  if (alt && (keyCode == 38 || keyCode == 40)) {
    showDropDown(!dropped_);
    return true;
  }
  int rows = visibleRows();
  // Moves start from the highlight while dropped, else from the selection, else from the field
  // text's first prefix match. Example: from -1, down gives 0 and up gives max(0, -2) = 0. With no
  // entries, select ignores the index.
  int from = dropped_ ? hot_ : sel_;
  if (from < 0 && edit_ && !edit_->text().empty()) from = findString(-1, edit_->text());
  switch (keyCode) {
    case 38: select(std::max(0, from - 1), true); return true;                         // up
    case 40: select(from < 0 ? 0 : std::min(count() - 1, from + 1), true); return true;  // down
    // A page moves by rows - 1. Example: with 5 rows, page up from 7 selects 3.
    case 33: select(std::max(0, from - rows + 1), true); return true;                   // page up
    case 34: select(std::min(count() - 1, std::max(0, from) + rows - 1), true); return true;
    default: break;
  }
  // The keys below act only while the list is dropped.
  if (!dropped_) return false;
  switch (keyCode) {
    case 13:  // Enter takes the highlighted entry
      select(hot_, true);
      showDropDown(false);
      return true;
    case 27:
      showDropDown(false);
      return true;
    case 9:  // Tab takes it too, then moves on
      select(hot_, true);
      showDropDown(false);
      // false passes Tab on to the dialog, which moves the focus.
      return false;
    default: return false;
  }
}

void ComboBox::editChanged() {
  notify(CBN_EDITCHANGE);
  std::string text = edit_ ? edit_->text() : std::string();
  if (dropped_) {
    // While dropped, editing highlights and selects the first prefix match. While closed, it
    // clears the selection.
    hot_ = sel_ = text.empty() ? -1 : findString(-1, text);
    scrollTo(hot_);
  } else {
    sel_ = hot_ = -1;
  }
  changed();
}

void ComboBox::typed(const std::string& utf8) {
  // The search starts after the current entry, so typing the same letter again moves to its next
  // match.
  int i = findString(dropped_ ? hot_ : sel_, utf8);
  if (i != CB_ERR) select(i, true);
}

// ---- ComboList ----

ComboList::ComboList(Form& owner, std::string name, ComboBox& combo)
    : Control(owner, std::move(name)), combo_(combo), repeat_(400) {
  // The first repeat comes after 400 ms, then every 50 ms. It stops when no step is held or the
  // list is hidden. setTop clamps, so a held arrow stops at either end.
  repeat_.onTimer = [this] {
    if (repeatStep_ == 0 || !visible()) return repeat_.setEnabled(false);
    repeat_.setInterval(50);
    combo_.setTop(combo_.topIndex() + repeatStep_);
  };
  onMouseMove = [this](const MouseEvent& e) {
    // Event coordinates are relative to the list control and are turned into form coordinates
    // here.
    int fy = int(e.y) + top();
    if (thumbDrag_) {
      Rect bar = scrollBarRect(), thumb = thumbRect();
      int travel = bar.h - 2 * ArrowHeight(bar) - thumb.h;
      // Pixel travel maps to rows in proportion. Example: travel 40 and maxTop 20 turn a 10-pixel
      // drag into 5 rows from the grab's top index.
      if (travel > 0) combo_.setTop(grabTop_ + MulDiv(fy - grabY_, combo_.maxTop(), travel));
      return;
    }
    int row = rowAt(fy);
    // The hover highlight follows the cursor when no button is held, or during a press that began
    // on a row. It does not change over the scroll bar.
    if (row >= 0 && (tracking_ || !(e.button & kLeftButton)) && row != combo_.hot_) {
      int fx = int(e.x) + left();
      if (!hasScrollBar() || fx < scrollBarRect().x) {
        combo_.hot_ = row;
        changed();
      }
    }
  };
  onMouseUp = [this](const MouseEvent& e) {
    if (e.button != kLeftButton) return;
    repeatStep_ = 0;
    repeat_.setEnabled(false);
    // A release picks an entry only when the press began on the list and ends on a row outside the
    // scroll bar.
    bool pick = tracking_ && rowAt(int(e.y) + top()) >= 0 &&
                (!hasScrollBar() || int(e.x) + left() < scrollBarRect().x);
    tracking_ = thumbDrag_ = false;
    if (pick && combo_.droppedDown()) {
      combo_.select(combo_.hot_, true);
      combo_.showDropDown(false);
    }
  };
}

bool ComboList::hasScrollBar() const {
  return (combo_.style() & WS_VSCROLL) && combo_.count() > combo_.visibleRows();
}

Rect ComboList::scrollBarRect() const {
  Rect l = combo_.listRect();
  // The bar sits inside the list's 1-pixel frame, against its right side.
  return Rect{l.x + l.w - 1 - kScrollBarWidth, l.y + 1, kScrollBarWidth, l.h - 2};
}

Rect ComboList::thumbRect() const {
  Rect bar = scrollBarRect();
  int arrow = ArrowHeight(bar);
  int track = bar.h - 2 * arrow;
  int n = std::max(1, combo_.count()), rows = combo_.visibleRows();
  // Thumb length is in proportion of visible rows to entries, at least 8 pixels or the whole track
  // if shorter. Example: track 60, 5 rows and 20 entries give 15. With maxTop 15 and top 5 the
  // thumb sits MulDiv(45, 5, 15) = 15 pixels down.
  int len = std::clamp(MulDiv(track, rows, n), std::min(8, track), track);
  int maxTop = combo_.maxTop();
  int pos = maxTop > 0 ? MulDiv(track - len, combo_.topIndex(), maxTop) : 0;
  return Rect{bar.x, bar.y + arrow + pos, bar.w, len};
}

int ComboList::rowAt(int y) const {
  Rect l = combo_.listRect();
  if (y < l.y + 1 || y >= l.y + l.h - 1) return -1;
  // The row is counted from the top index, inside the frame.
  int row = combo_.topIndex() + (y - l.y - 1) / combo_.itemHeight();
  return row < combo_.count() ? row : -1;
}

void ComboList::mousePress(const MouseEvent& e) {
  if (e.button != kLeftButton) return;
  int fx = int(e.x) + left(), fy = int(e.y) + top();
  Rect l = combo_.listRect();
  // A press outside the drawn list closes it.
  if (!l.contains(fx, fy)) {
    combo_.showDropDown(false);
    return;
  }
  if (hasScrollBar() && fx >= scrollBarRect().x) {
    Rect bar = scrollBarRect(), thumb = thumbRect();
    int arrow = ArrowHeight(bar), rows = combo_.visibleRows();
    // The arrows step one row. The track above or below the thumb steps a page. A press on the
    // thumb starts a drag.
    int step = fy < bar.y + arrow             ? -1
               : fy >= bar.y + bar.h - arrow ? 1
               : fy < thumb.y                ? -rows
               : fy >= thumb.y + thumb.h     ? rows
                                             : 0;
    if (step == 0) {
      thumbDrag_ = true;
      grabY_ = fy;
      grabTop_ = combo_.topIndex();
      return;
    }
    combo_.setTop(combo_.topIndex() + step);
    repeatStep_ = step;  // held, it goes on after a short delay
    repeat_.setInterval(400);
    repeat_.setEnabled(true);
    return;
  }
  tracking_ = true;
  int row = rowAt(fy);
  if (row >= 0) {
    combo_.hot_ = row;
    changed();
  }
}

void ComboList::mouseWheel(int notches, int /*shift*/) {
  // Positive notches scroll up. setTop clamps the result.
  combo_.setTop(combo_.topIndex() - 3 * notches);  // three rows a notch
}

void ComboList::paint(Image& target) const {
  Rect l = combo_.listRect();
  target.fill(l, look::kFrame);
  target.fill(Inset(l, 1), look::kWindow);
  bool bar = hasScrollBar();
  int ih = combo_.itemHeight(), rows = combo_.visibleRows();
  // Entry text stops at the scroll bar when there is one.
  int textW = l.w - 2 - (bar ? kScrollBarWidth : 0);
  for (int k = 0; k < rows; ++k) {
    int i = combo_.topIndex() + k;
    if (i >= combo_.count()) break;
    Rect row{l.x + 1, l.y + 1 + k * ih, textW, ih};
    bool hot = i == combo_.hot_;
    if (hot) target.fill(row, look::kSelection);
    gdi::DrawTextLine(target, row.x + kListTextPad, row.y, combo_.itemText(i), combo_.font_,
                      hot ? look::kSelectionText : look::kText, row);
  }
  if (!bar) return;
  Rect sb = scrollBarRect();
  int arrow = ArrowHeight(sb);
  // The track is a fine checker of the face and white, as classic scroll bars draw it.
  for (int y = sb.y; y < sb.y + sb.h; ++y)
    for (int x = sb.x; x < sb.x + sb.w; ++x)
      target.setPixel(x, y, ((x + y) & 1) ? look::kHighlight : look::kLight);
  // Both arrow buttons are drawn as raised face-coloured squares over the checkered track.
  Rect up{sb.x, sb.y, sb.w, arrow}, down{sb.x, sb.y + sb.h - arrow, sb.w, arrow};
  for (const Rect& b : {up, down}) {
    target.fill(b, look::kFace);
    DrawRaisedEdge(target, b);
  }
  // An arrow turns grey when the list cannot scroll further that way.
  bool canUp = combo_.topIndex() > 0, canDown = combo_.topIndex() < combo_.maxTop();
  DrawArrow(target, up, true, canUp ? look::kText : look::kShadow);
  DrawArrow(target, down, false, canDown ? look::kText : look::kShadow);
  Rect thumb = thumbRect();
  target.fill(thumb, look::kFace);
  DrawRaisedEdge(target, thumb);
}

// ---- PushButton ----

PushButton::PushButton(Form& owner, std::string name, Dialog* dialog, int id, std::uint32_t style)
    : Control(owner, std::move(name)), DialogControl(dialog, id, style) {
  // Pressing is tracked as for the close box. A click notifies BN_CLICKED through the dialog.
  TrackPress(*this, press_);
  onClick = [this] { notify(BN_CLICKED); };
}

void PushButton::setFont(const gdi::FontSpec& f) {
  font_ = f;
  changed();
}

void PushButton::setWindowText(const std::string& utf8) {
  text_ = utf8;
  changed();
}

void PushButton::click() {
  // A disabled button ignores both Enter and a programmatic click.
  if (enabled()) notify(BN_CLICKED);
}

bool PushButton::isDefaultLook() const {
  Control* f = form().focus();
  // A focused push button shows the default look on itself alone. Otherwise only the root dialog's
  // default id shows it; a button without a dialog uses its BS_DEFPUSHBUTTON style.
  if (dynamic_cast<PushButton*>(f)) return f == this;
  Dialog* d = dialog();
  if (!d) return (style() & 0xFu) == BS_DEFPUSHBUTTON;
  return d == d->rootDialog() && d->defaultId() == id();
}

void PushButton::paint(Image& target) const {
  Rect r = bounds();
  if (r.w <= 0 || r.h <= 0) return;
  target.fill(r, look::kFace);
  if (isDefaultLook()) {
    DrawEdgeRing(target, r, look::kFrame, look::kFrame);
    r = Inset(r, 1);
  }
  if (press_.pressed)
    DrawEdgeRing(target, r, look::kShadow, look::kShadow);
  else
    DrawRaisedEdge(target, r);
  // The text area is inset from the full bounds, whether or not the default ring is drawn.
  Rect inner = Inset(bounds(), 4);
  DrawCentredText(target, inner, WithoutPrefix(text_), font_, (style() & BS_MULTILINE) != 0,
                  enabled(), press_.pressed ? 1 : 0);
  if (form().focus() == this) DrawFocusRect(target, Inset(bounds(), 4));
}

bool PushButton::keyDown(int keyCode, int shift) {
  // Space or Enter clicks, with Shift allowed but not Alt or Ctrl. Any other key goes to the
  // dialog.
  if ((keyCode == 32 || keyCode == 13) && !(shift & (kAltMask | kCtrlMask))) {
    click();
    return true;
  }
  return dialogKey(keyCode, shift);
}

}  // namespace platform::forms

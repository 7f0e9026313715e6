// Forms and controls: state, painting and editing. The event routing lives in application.cpp.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/forms/runtime.h"
#include "platform/paths/paths.h"

namespace platform::forms {
namespace {

using Impl = Application::Impl;
constexpr Pixel kButtonFace = gdi::Rgb(240, 240, 240);
constexpr std::size_t kMaxTextBytes = 32767;

// A byte of the form 10xxxxxx continues a UTF-8 character; the helpers below step over such bytes
// so every offset they return falls on the start of a character.
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Returns the start of the character before offset i, and 0 for 0. For "aé" (bytes 61 C3 A9),
// PrevChar(s, 3) steps back over A9 to C3 and returns 1.
std::size_t PrevChar(const std::string& s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && IsContinuation(static_cast<unsigned char>(s[i]))) --i;
  return i;
}

// Returns the offset just past the character that starts at i, never more than s.size().
std::size_t NextChar(const std::string& s, std::size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && IsContinuation(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Valid UTF-8 without control characters; anything else is dropped.
std::string CleanText(const std::string& in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    // The lead byte gives the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four. A stray continuation byte or a lead from F8 up gives 0 and is dropped.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= in.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = IsContinuation(static_cast<unsigned char>(in[i + k]));
    // Leads C0 and C1 could only encode values below 0x80, which must take one byte.
    if (ok && n == 2) ok = b >= 0xC2;                                              // overlong
    if (ok && n == 3) {
      auto b1 = static_cast<unsigned char>(in[i + 1]);
      ok = !(b == 0xE0 && b1 < 0xA0) && !(b == 0xED && b1 >= 0xA0);  // overlong, surrogates
    }
    if (ok && n == 4) {
      auto b1 = static_cast<unsigned char>(in[i + 1]);
      // Leads above F4, and F4 followed by 90 or more, go past U+10FFFF; F0 below 90 is overlong.
      ok = b <= 0xF4 && !(b == 0xF0 && b1 < 0x90) && !(b == 0xF4 && b1 >= 0x90);
    }
    // A bad sequence loses only its first byte, and scanning goes on at the next one, so a valid
    // character after a cut-off lead is kept.
    if (!ok) {
      ++i;
      continue;
    }
    // Drops ASCII control bytes and DEL, tab and line breaks among them, so the text stays on one
    // line.
    if (!(n == 1 && (b < 0x20 || b == 0x7F))) out.append(in, i, n);
    i += n;
  }
  return out;
}

// The C-string version stops at the terminating NUL; the caller must not pass an offset that sits
// on that NUL.
std::size_t NextChar(const char* s, std::size_t i) {
  std::size_t n = i + 1;
  while (s[n] && IsContinuation(static_cast<unsigned char>(s[n]))) ++n;
  return n;
}

bool Matches(const char* pat, const char* name) {
  // Iterative wildcard match: '*' any run of bytes, '?' exactly one character.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pat == '?') {
      ++pat;
      // '?' takes a whole UTF-8 character of the name, not one byte.
      name += NextChar(name, 0);
    } else if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (*pat == *name) {
      ++pat;
      ++name;
    } else if (star) {
      // On a mismatch after a '*', the star is retried taking one more byte. For "*.txt" against
      // "a.txt", '.' fails on 'a', and the retry from ".txt" matches.
      pat = star + 1;
      name = resume = resume + 1;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  return *pat == '\0';
}

// As Windows reads it: "*.*" takes every name; several patterns are separated by ';'.
bool MatchesPattern(const std::string& pattern, const std::string& name) {
  std::size_t i = 0;
  // Using <= means an empty pattern, or one ending in ';', still tests an empty piece, which
  // matches no non-empty name. An empty pattern therefore lists nothing.
  while (i <= pattern.size()) {
    std::size_t j = pattern.find(';', i);
    if (j == std::string::npos) j = pattern.size();
    std::string one = pattern.substr(i, j - i);
    if (one == "*.*" || one == "*" || Matches(one.c_str(), name.c_str())) return true;
    i = j + 1;
  }
  return false;
}

}  // namespace

// ---- Control ----

Control::Control(Form& owner, std::string name) : owner_(owner), name_(std::move(name)) {}

// The runtime is told first. If the control holds its form's focus, the focus is dropped so the
// form keeps no dangling pointer; Form::remove relies on this.
Control::~Control() {
  Impl::ControlGone(this);
  if (owner_.focus() == this) owner_.setFocus(nullptr);
}

void Control::setBounds(int x, int y, int w, int h) {
  // A negative width or height becomes 0.
  bounds_ = Rect{x, y, std::max(0, w), std::max(0, h)};
  changed();
}

void Control::setVisible(bool v) {
  // Setting the same value does nothing: no repaint and no focus change.
  if (v == visible_) return;
  visible_ = v;
  changed();
  if (!v && owner_.focus() == this) owner_.setFocus(nullptr);
  // Showing a control that can take the focus lets the runtime decide whether it gets the focus.
  if (v && takesFocus()) Impl::AutoFocus(owner_);
}

void Control::setCustomPointer(const Image& image, int hotX, int hotY) {
  pointer_ = image;
  hotX_ = hotX;
  hotY_ = hotY;
  pointerKind_ = PointerKind::Custom;
  sdl::ForgetPointer(this);
}

// Marks the whole form dirty; there is no per-control repaint area.
void Control::changed() { owner_.changed(); }

// ---- PictureBox, ImageBox ----

void PictureBox::setBounds(int x, int y, int w, int h) {
  Control::setBounds(x, y, w, h);
  // The image keeps its pixels at the top left; area uncovered by growing is filled with the
  // button-face colour.
  image_.resize(width(), height(), kButtonFace);
}

void PictureBox::setPicture(const Image& picture) {
  image_ = picture;
  // Calls the base setBounds, not the override, so the new picture is not resized again.
  Control::setBounds(left(), top(), picture.width(), picture.height());
}

void PictureBox::paint(Image& target) const {
  gdi::BitBlt(target, left(), top(), width(), height(), image_, 0, 0, gdi::RasterOp::SrcCopy);
}

void ImageBox::setPicture(const Image& picture) {
  picture_ = picture;
  changed();
}

void ImageBox::paint(Image& target) const {
  // With no picture nothing is drawn and the form's image shows through.
  if (!picture_.empty())
    gdi::BitBlt(target, left(), top(), width(), height(), picture_, 0, 0, gdi::RasterOp::SrcCopy);
}

// ---- Label ----

void Label::setCaption(std::string text) {
  caption_ = std::move(text);
  changed();
}
void Label::setFont(const gdi::FontSpec& f) {
  font_ = f;
  changed();
}
void Label::setForeColor(Pixel c) {
  fore_ = c;
  changed();
}
void Label::setTransparent(bool t) {
  transparent_ = t;
  changed();
}
void Label::setBackColor(Pixel c) {
  back_ = c;
  changed();
}
void Label::setAlignment(gdi::TextAlign a) {
  align_ = a;
  changed();
}

void Label::paint(Image& target) const {
  if (!transparent_) target.fill(bounds(), back_);
  // A label one line high does not wrap: a second line would not show at all.
  bool wrap = height() >= 2 * gdi::LineHeight(font_);
  // Centred or right-aligned, a line wider than the label would lose its start: it keeps its
  // start and only its end is cut.
  gdi::TextAlign align = align_;
  if (!wrap && align != gdi::TextAlign::Left) {
    // Each line is measured; the loop stops early once one line is too wide. Because of <=, an
    // empty last line after a final '\n' is tested too.
    for (std::size_t at = 0; at <= caption_.size() && align != gdi::TextAlign::Left;) {
      std::size_t end = std::min(caption_.find('\n', at), caption_.size());
      // A '\r' before the '\n' is not measured. For "ab\r\ncd": at 0, end 3, len 2 ("ab"); then at
      // 4, end 6 ("cd"); then at 7 the loop ends.
      std::size_t len = end - at - (end > at && caption_[end - 1] == '\r' ? 1 : 0);
      if (gdi::TextWidth(caption_.substr(at, len), font_) > width()) align = gdi::TextAlign::Left;
      at = end + 1;
    }
  }
  gdi::DrawText(target, bounds(), caption_, font_, fore_, align, wrap);
}

// ---- TextBox ----

namespace {
constexpr int kTextPadX = 3;
constexpr Pixel kHighlight = gdi::Rgb(0, 120, 215);
constexpr Pixel kHighlightText = gdi::Rgb(255, 255, 255);

// Characters of one kind make a word: blanks, letters and digits (any non-ASCII character
// counts as a letter), other signs.
int CharKind(const std::string& s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || b == '\t') return 0;
  // Bytes of 0x80 and above (any part of a non-ASCII character) count as letters.
  if (b >= 0x80 || std::isalnum(b) || b == '_') return 1;
  return 2;
}

// The run of characters of one kind around offset i (the one after i, else the one before).
void WordAt(const std::string& s, std::size_t i, std::size_t& from, std::size_t& to) {
  // For empty text, from and to both stay at offset 0.
  from = to = std::min(i, s.size());
  if (s.empty()) return;
  // At the end of the text, the last character decides the kind. For "ab cd" with i 5: at 4 ('d'),
  // from goes back to 3 and to is 5, so the word is "cd".
  std::size_t at = i < s.size() ? i : PrevChar(s, i);
  int kind = CharKind(s, at);
  from = at;
  while (from > 0 && CharKind(s, PrevChar(s, from)) == kind) from = PrevChar(s, from);
  to = NextChar(s, at);
  while (to < s.size() && CharKind(s, to) == kind) to = NextChar(s, to);
}

// Ctrl with the arrows: to the start of the previous word, or past the next word's blanks.
std::size_t WordLeft(const std::string& s, std::size_t i) {
  while (i > 0 && CharKind(s, PrevChar(s, i)) == 0) i = PrevChar(s, i);
  // Blanks before i are skipped first. For "foo  bar" from 5, i goes back over the blanks to 3,
  // then over "foo" to 0.
  if (i == 0) return 0;
  int kind = CharKind(s, PrevChar(s, i));
  while (i > 0 && CharKind(s, PrevChar(s, i)) == kind) i = PrevChar(s, i);
  return i;
}

std::size_t WordRight(const std::string& s, std::size_t i) {
  if (i >= s.size()) return s.size();
  // Starting on a blank, the first loop does not move (kind 0), so only the blanks are skipped.
  // For "foo  bar" from 0: past "foo" to 3, then past the blanks to 5.
  int kind = CharKind(s, i);
  while (i < s.size() && kind != 0 && CharKind(s, i) == kind) i = NextChar(s, i);
  while (i < s.size() && CharKind(s, i) == 0) i = NextChar(s, i);
  return i;
}

// Back to the start of the character that holds byte offset i.
std::size_t CharStart(const std::string& s, std::size_t i) {
  i = std::min(i, s.size());
  while (i > 0 && i < s.size() && IsContinuation(static_cast<unsigned char>(s[i]))) --i;
  return i;
}
}  // namespace

TextBox::TextBox(Form& owner, std::string name)
    : Control(owner, std::move(name)),
      fore_(gdi::Rgb(0, 0, 0)),
      back_(gdi::Rgb(255, 255, 255)),
      border_(gdi::Rgb(122, 122, 122)) {
  font_.pixelSize = 16;
  setPointer(PointerKind::IBeam);
}

void TextBox::setText(std::string utf8) {
  text_ = CleanText(utf8);
  // PrevChar(text_, kMaxTextBytes + 1) is the start of the character holding byte kMaxTextBytes.
  // Cutting there keeps at most kMaxTextBytes bytes and never splits a character.
  if (text_.size() > kMaxTextBytes) text_.resize(PrevChar(text_, kMaxTextBytes + 1));
  // Anchor and caret at the end: no selection.
  caret_ = anchor_ = text_.size();
  dragByWord_ = false;
  changed();
}

void TextBox::setFont(const gdi::FontSpec& f) {
  font_ = f;
  changed();
}

void TextBox::setColors(Pixel fore, Pixel back, Pixel border) {
  fore_ = fore;
  back_ = back;
  border_ = border;
  changed();
}

void TextBox::select(std::size_t anchor, std::size_t caret) {
  anchor_ = CharStart(text_, anchor);
  caret_ = CharStart(text_, caret);
  changed();
}

void TextBox::setAutoScroll(bool on) {
  autoScroll_ = on;
  changed();
}

int TextBox::textLeft() const {
  if (!autoScroll_) {
    // Without autoscroll the offset is reset, so turning autoscroll back on starts from the text's
    // start.
    scroll_ = 0;
    return left() + kTextPadX;
  }
  int inner = std::max(1, width() - 2 * kTextPadX);
  int textW = gdi::TextWidth(text_, font_);
  int caretX = gdi::TextWidth(text_.substr(0, caret_), font_);
  // Keep the caret in view, and no blank at the right while text is hidden at the left.
  if (caretX - scroll_ > inner - 1) scroll_ = caretX - inner + 1;
  if (caretX < scroll_) scroll_ = caretX;
  // If the text then shrinks to 120 pixels with the caret at its end, 120 - 51 = 69 is less than
  // 99, so the scroll drops to 21 and the caret is again at x 99.
  if (textW - scroll_ < inner - 1) scroll_ = std::max(0, textW - inner + 1);
  return left() + kTextPadX - scroll_;
}

void TextBox::paint(Image& target) const {
  Rect b = bounds();
  // A box with no width or height draws nothing.
  if (b.w <= 0 || b.h <= 0) return;
  target.fill(b, border_);
  // The border colour remains as a one-pixel frame around the background.
  target.fill(Rect{b.x + 1, b.y + 1, b.w - 2, b.h - 2}, back_);
  // Text is clipped kTextPadX pixels inside each side and one pixel inside the top and bottom.
  Rect inner{b.x + kTextPadX, b.y + 1, b.w - 2 * kTextPadX, b.h - 2};
  int x0 = textLeft();
  int lh = gdi::LineHeight(font_);
  int y0 = b.y + (b.h - lh) / 2;
  gdi::DrawTextLine(target, x0, y0, text_, font_, fore_, inner);
  bool focused = form().focus() == this;
  // The selection is shown only while the box has the focus.
  if (focused && selLength() > 0) {
    // The selection: highlighted, its text drawn again over the highlight.
    int sx0 = x0 + gdi::TextWidth(text_.substr(0, selStart()), font_);
    int sx1 = x0 + gdi::TextWidth(text_.substr(0, selStart() + selLength()), font_);
    int top = std::max(y0, inner.y), bottom = std::min(y0 + lh, inner.y + inner.h);
    int left = std::max(sx0, inner.x), right = std::min(sx1, inner.x + inner.w);
    if (right > left && bottom > top) {
      Rect hl{left, top, right - left, bottom - top};
      target.fill(hl, kHighlight);
      // The same line is drawn again in highlight text colour, clipped to the highlight, so only
      // the selected glyphs change colour.
      gdi::DrawTextLine(target, x0, y0, text_, font_, kHighlightText, hl);
    }
  }
  if (focused) {
    int cx = x0 + gdi::TextWidth(text_.substr(0, caret_), font_);
    // A caret scrolled outside the inner area is not drawn.
    if (cx >= inner.x && cx < inner.x + inner.w) {
      int top = std::max(y0 + 1, inner.y), bottom = std::min(y0 + lh - 1, inner.y + inner.h);
      target.fill(Rect{cx, top, 1, bottom - top}, fore_);
    }
  }
}

std::size_t TextBox::offsetAt(float x) const {
  // Converts control x to text x. textLeft may update the scroll first, so the result matches what
  // paint shows.
  int target = int(x) + left() - textLeft();
  std::size_t best = 0;
  int bestDist = std::abs(target);
  for (std::size_t i = NextChar(text_, 0); i <= text_.size() && !text_.empty();
       i = i < text_.size() ? NextChar(text_, i) : text_.size() + 1) {
    int d = std::abs(gdi::TextWidth(text_.substr(0, i), font_) - target);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

void TextBox::mousePress(const MouseEvent& e) {
  if (e.button != kLeftButton) return;
  std::size_t at = offsetAt(e.x);
  // A double-click with Shift held extends the selection instead of selecting a word.
  dragByWord_ = e.clicks >= 2 && !(e.shift & kShiftMask);
  if (dragByWord_) {
    WordAt(text_, at, dragWordStart_, dragWordEnd_);
    select(dragWordStart_, dragWordEnd_);
    return;
  }
  moveCaret(at, (e.shift & kShiftMask) != 0);
}

void TextBox::mouseDrag(const MouseEvent& e) {
  // For moves, button holds every button held, so this tests a bit.
  if (!(e.button & kLeftButton)) return;
  std::size_t at = offsetAt(e.x);
  if (!dragByWord_) {
    moveCaret(at, true);
    return;
  }
  // After a double-click the selection grows by whole words from the first one.
  std::size_t from = 0, to = 0;
  WordAt(text_, at, from, to);
  // Dragging left of the first word anchors at that word's end and puts the caret at the start of
  // the word under the pointer, so both words stay whole.
  if (at < dragWordStart_)
    select(dragWordEnd_, from);
  else if (at > dragWordEnd_)
    select(dragWordStart_, to);
  else
    select(dragWordStart_, dragWordEnd_);
}

void TextBox::moveCaret(std::size_t to, bool extend) {
  // No boundary adjustment is made here; callers pass character boundaries.
  caret_ = std::min(to, text_.size());
  if (!extend) anchor_ = caret_;
  changed();
}

void TextBox::replaceSelection(const std::string& utf8) {
  std::string add = CleanText(utf8);
  std::size_t from = selStart(), len = selLength();
  if (add.empty() && len == 0) return;
  // The space left once the selection is removed. For 32760 bytes with 10 selected, room is 32767
  // - 32750 = 17.
  std::size_t room = kMaxTextBytes - std::min(kMaxTextBytes, text_.size() - len);
  if (add.size() > room) {
    std::size_t cut = 0;
    while (cut < add.size() && NextChar(add, cut) <= room) cut = NextChar(add, cut);
    add.resize(cut);
  }
  text_.replace(from, len, add);
  caret_ = anchor_ = from + add.size();
  changed();
}

bool TextBox::keyDown(int keyCode, int shift) {
  const bool ext = (shift & kShiftMask) != 0, ctrl = (shift & kCtrlMask) != 0;
  auto paste = [this] {
    std::string clip = Application::ClipboardText();
    // Only the clipboard's first line is pasted, so the box stays single-line.
    replaceSelection(clip.substr(0, clip.find_first_of("\r\n")));
  };
  auto copy = [this] {
    if (selLength() > 0) Application::SetClipboardText(selText());
  };
  switch (keyCode) {
    case 37:  // left: without Shift a selection collapses to its start
      if (!ext && selLength() > 0 && !ctrl)
        moveCaret(selStart(), false);
      else
        moveCaret(ctrl ? WordLeft(text_, caret_) : PrevChar(text_, caret_), ext);
      return true;
    case 39:  // right
      if (!ext && selLength() > 0 && !ctrl)
        moveCaret(selStart() + selLength(), false);
      else
        moveCaret(ctrl ? WordRight(text_, caret_) : NextChar(text_, caret_), ext);
      return true;
    case 36: moveCaret(0, ext); return true;             // home
    case 35: moveCaret(text_.size(), ext); return true;  // end
    case 8:                                              // backspace
      // With nothing selected, the anchor moves to the previous character or word, and deleting
      // that selection is the backspace.
      if (selLength() == 0) anchor_ = ctrl ? WordLeft(text_, caret_) : PrevChar(text_, caret_);
      replaceSelection("");
      return true;
    case 46:  // delete; Shift+Delete cuts
      // Copying before the deletion makes Shift+Delete a cut.
      if (ext && !ctrl) copy();
      if (selLength() == 0) anchor_ = ctrl ? WordRight(text_, caret_) : NextChar(text_, caret_);
      replaceSelection("");
      return true;
    case 45:  // insert: Ctrl copies, Shift pastes
      if (ctrl && !ext) copy();
      if (ext && !ctrl) paste();
      // The key counts as handled only when exactly one of Ctrl and Shift is held.
      return ctrl != ext;
    case 'A':
      if (!ctrl || ext) return false;
      selectAll();
      return true;
    case 'C':
    case 'X':
      if (!ctrl || ext) return false;
      copy();
      if (keyCode == 'X') replaceSelection("");
      return true;
    case 'V':
      if (!ctrl || ext) return false;
      paste();
      return true;
    default:
      return false;
  }
}

void TextBox::textInput(const std::string& utf8) {
  // Input that cleans down to nothing is ignored, so it cannot erase a selection.
  if (CleanText(utf8).empty()) return;
  replaceSelection(utf8);
}

// ---- Timer ----

Timer::Timer(int intervalMs) : interval_(intervalMs) { Impl::S().timers.push_back(this); }

Timer::~Timer() {
  auto& t = Impl::S().timers;
  t.erase(std::remove(t.begin(), t.end(), this), t.end());
}

void Timer::setInterval(int ms) {
  interval_ = ms;
  // While enabled, a new interval restarts the countdown from now; milliseconds become the clock's
  // seconds.
  if (enabled_) due_ = Impl::Now() + interval_ / 1000.0;
}

void Timer::setEnabled(bool on) {
  enabled_ = on;
  if (on) due_ = Impl::Now() + interval_ / 1000.0;
}

// ---- FileList ----

void FileList::setPath(std::string path) { path_ = std::move(path); }
void FileList::setPattern(std::string pattern) { pattern_ = std::move(pattern); }

void FileList::refresh() {
  items_.clear();
  // An empty path means the current folder; otherwise the path is converted to native form, and an
  // empty result lists nothing.
  std::string folder = path_.empty() ? std::string(".") : paths::ToNative(path_);
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // A trailing '/' lets folder + name form a path.
  if (folder.back() != '/') folder += '/';
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    // Every name starting with '.' is skipped, "." and ".." included.
    if (name.empty() || name[0] == '.') continue;  // hidden files, temporary files
    struct stat st {};
    // Only regular files are listed; stat follows symbolic links, so a link to a regular file
    // counts.
    if (::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (MatchesPattern(pattern_, name)) items_.push_back(std::move(name));
  }
  ::closedir(dir);
  // Sorted by name as a list box sorts: letter case aside, then byte order.
  std::sort(items_.begin(), items_.end(), [](const std::string& a, const std::string& b) {
    auto lower = [](unsigned char c) { return std::tolower(c); };
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      int x = lower(static_cast<unsigned char>(a[i])), y = lower(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y;
    }
    // Names equal apart from case sort shorter first, then by bytes, so "A.txt" comes before
    // "a.txt". This keeps the order strict.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
}

const std::string& FileList::item(int i) const {
  // A static empty string, so the reference returned for a bad index stays valid.
  static const std::string none;
  return i >= 0 && i < listCount() ? items_[std::size_t(i)] : none;
}

// ---- Form ----

Form::Form(std::string caption, int clientWidth, int clientHeight)
    : caption_(std::move(caption)),
      w_(std::max(0, clientWidth)),
      h_(std::max(0, clientHeight)),
      image_(w_, h_, kButtonFace) {
  // The form joins the runtime's list of live forms in creation order.
  Impl::S().forms.push_back(this);
}

Form::~Form() {
  Impl::FormGone(*this);
  // The focus is cleared before the controls go, so none of their destructors calls setFocus on
  // the dying form.
  focus_ = nullptr;
  controls_.clear();
  native_.reset();
}

void Form::setCaption(std::string c) {
  caption_ = std::move(c);
  if (native_) sdl::SetCaption(*this);
}

void Form::setIcon(const Image& icon) {
  icon_ = icon;
  if (native_) sdl::SetIcon(*this);
}

void Form::setPicture(const Image& picture) {
  // Earlier drawing is lost. The area is refilled with the button-face colour, then at most the
  // client size is copied from the picture's top-left corner.
  image_ = Image(w_, h_, kButtonFace);
  gdi::BitBlt(image_, 0, 0, w_, h_, picture, 0, 0, gdi::RasterOp::SrcCopy);
  changed();
}

void Form::refresh() { changed(); }

void Form::added(Control& c) {
  changed();
  // A new visible control that can take the focus lets the runtime decide whether it gets the
  // focus.
  if (c.visible() && c.takesFocus()) Impl::AutoFocus(*this);
}

Control* Form::find(const std::string& name) const {
  // With duplicate names, the earliest control wins.
  for (const auto& c : controls_)
    if (c->name() == name) return c.get();
  return nullptr;
}

void Form::remove(Control& c) {
  auto it = std::find_if(controls_.begin(), controls_.end(), [&](const auto& p) { return p.get() == &c; });
  if (it == controls_.end()) return;
  std::unique_ptr<Control> gone = std::move(*it);
  controls_.erase(it);
  changed();
}  // gone dies here, off the list: its destructor lets go of the focus and the mouse

void Form::raise(Control& c) {
  auto it = std::find_if(controls_.begin(), controls_.end(), [&](const auto& p) { return p.get() == &c; });
  if (it == controls_.end()) return;
  // The control moves to the end, so it paints last, on top; the others keep their order.
  std::rotate(it, it + 1, controls_.end());
  changed();
}

void Form::show() {
  Impl::EnsureInit();
  if (!placed_) {
    // Centred, but never with its top-left corner (where a drag strip sits) off the screen.
    sx_ = std::max(0, (Application::ScreenWidth() - w_) / 2);
    sy_ = std::max(0, (Application::ScreenHeight() - h_) / 2);
    placed_ = true;
  }
  bool was = visible_;
  visible_ = true;
  changed();
  // The runtime is told only when the form goes from hidden to shown; showing a visible form again
  // only repaints it.
  if (!was) Impl::FormShown(*this);
}

void Form::showModal() {
  if (modal_) return;  // already in its modal loop
  Impl::ModalLoop(*this);
}

void Form::hide() {
  if (!visible_) return;
  visible_ = false;
  Impl::FormHidden(*this);
}

void Form::setEnabled(bool e) { enabled_ = e; }

void Form::moveTo(int screenX, int screenY) {
  sx_ = screenX;
  sy_ = screenY;
  placed_ = true;
  // A form with no window yet keeps the position for later.
  if (native_) sdl::Move(*this);
}

void Form::setFocus(Control* c) {
  // A control of another form is ignored; null clears the focus.
  if (c && &c->form() != this) return;
  if (focus_ == c) return;
  focus_ = c;
  changed();
}

Image Form::composed() const {
  // Controls are drawn on a copy, so the persistent image keeps only what was drawn into it. Later
  // controls in the list draw over earlier ones.
  Image out = image_;
  for (const auto& c : controls_)
    if (c->visible()) c->paint(out);
  return out;
}

}  // namespace platform::forms

// Dialogs from templates: dialog units, the template registry, the framed window, building,
// modal runs, keyboard navigation and commands.
#include "platform/forms/dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "platform/kernel/resources.h"

namespace platform::forms {
namespace {

// The registry is a function-local static, so it is built on first use whatever order other
// statics start in. Register, Unregister and Find all reach it here, keyed by template id.
std::map<int, DialogTemplate>& Templates() {
  static std::map<int, DialogTemplate> templates;
  return templates;
}

// The caption bar: dragging it moves the window.
class CaptionBar : public Control {
 public:
  CaptionBar(Form& owner, std::string name) : Control(owner, std::move(name)) {
    // A left press starts a drag and records the grab point in the bar's own coordinates. Any
    // other button is ignored.
    onMouseDown = [this](const MouseEvent& e) {
      if (e.button != kLeftButton) return;
      dragging_ = true;
      grabX_ = e.x;
      grabY_ = e.y;
    };
    onMouseMove = [this](const MouseEvent& e) {
      if (!dragging_ || !(e.button & kLeftButton)) return;
      // The offset from the grab point is rounded to whole pixels and added to the form's screen
      // position. The bar moves with the form, so the grab point is never updated during the drag.
      int dx = int(std::lround(e.x - grabX_)), dy = int(std::lround(e.y - grabY_));
      // A zero offset skips moveTo, so sub-pixel movement does not reposition the form.
      if (dx != 0 || dy != 0) form().moveTo(form().screenX() + dx, form().screenY() + dy);
    };
    onMouseUp = [this](const MouseEvent& e) {
      if (e.button == kLeftButton) dragging_ = false;
    };
  }
  // Nothing is drawn here: FramedForm::drawFrame paints the caption bar into the form image.
  void paint(Image&) const override {}  // the frame image holds the bar

 private:
  bool dragging_ = false;
  float grabX_ = 0, grabY_ = 0;
};

// The close box: a small raised button with a cross.
class CloseBox : public Control {
 public:
  CloseBox(Form& owner, std::string name) : Control(owner, std::move(name)) {
    // TrackPress installs the mouse handlers that keep press_ in step with the left button. paint
    // reads press_ to choose between the raised and the sunken look.
    TrackPress(*this, press_);
    // The box does not close the form itself. It injects a close request, so the form's
    // onCloseRequest decides; a Dialog routes that to cancelRequest.
    onClick = [this] { Application::InjectCloseRequest(form()); };
  }
  void paint(Image& t) const override {
    Rect r = bounds();
    t.fill(r, look::kFace);
    // While pressed, the cross moves one pixel down and right along with the sunken face.
    int shift = press_.pressed ? 1 : 0;
    if (press_.pressed) {
      DrawSunkenEdge(t, r);
    } else {
      DrawRaisedEdge(t, r);
    }
    // A cross of two diagonal strokes, two pixels wide.
    int size = std::min(r.w, r.h) - 7;
    // Example: the 16 × 14 box FramedForm makes gives size 7, x0 = r.x + 4 and y0 = r.y + 3.
    int x0 = r.x + (r.w - size) / 2 + shift, y0 = r.y + (r.h - size) / 2 + shift;
    for (int k = 0; k < size; ++k) {
      // Row k sets two pixels on the falling diagonal, and the next line sets two on the rising
      // one, so the strokes cross in the middle.
      t.fill(Rect{x0 + k, y0 + k, 2, 1}, look::kText);
      t.fill(Rect{x0 + size - 1 - k, y0 + k, 2, 1}, look::kText);
    }
  }

 private:
  PressState press_;
};

}  // namespace

// ---- Dialog units ----

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // The product is taken in 64 bits, so two int factors cannot overflow before the division.
  long long p = static_cast<long long>(number) * numerator;
  long long d = denominator;
  // The divisor is made positive first, so the sign lives only in p. The magnitude is then rounded
  // half up. Example: MulDiv(7, 6, 4) gives p = 42, d = 4, (42 + 2) / 4 = 11 for 10.5. MulDiv(-7,
  // 6, 4) gives -11.
  if (d < 0) p = -p, d = -d;
  long long q = p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d);
  // The range check comes after rounding, so only the rounded quotient has to fit in an int.
  if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min()) return -1;
  return int(q);
}

gdi::FontSpec DialogFont(const std::string& face, int points) {
  // The size is clamped to 1..200 points before conversion, and the font is never bold here.
  return gdi::FontFromPoints(std::clamp(points, 1, 200), false, face);
}

DialogBaseUnits MeasureBaseUnits(const gdi::FontSpec& font) {
  // The cache is keyed by face and pixel size, so every dialog using the same font reuses one
  // measurement. A failed measurement is cached as well.
  static std::map<std::pair<std::string, int>, DialogBaseUnits> cache;
  auto key = std::make_pair(font.face, font.pixelSize);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  DialogBaseUnits u;
  int w = gdi::TextWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", font);
  if (w > 0) {
    // The width of the 52 letters divided by 26 is twice the average letter width. Adding 1 and
    // halving rounds it. Example: w = 338 gives 13, then (13 + 1) / 2 = 7 for an average of 6.5.
    u.x = (w / 26 + 1) / 2;  // the average of 52 letters, rounded
    u.y = gdi::LineHeight(font);
  }  // without the font: the classic 6 × 13
  cache[key] = u;
  return u;
}

// ---- Templates ----

void RegisterDialogTemplate(const DialogTemplate& t) { Templates()[t.id] = t; }
void UnregisterDialogTemplate(int id) { Templates().erase(id); }

// The pointer points into the registry map. Unregistering that id invalidates it, and registering
// the id again overwrites the object it points to.
const DialogTemplate* FindDialogTemplate(int id) {
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : &it->second;
}

// ---- FramedForm ----

namespace {
// A client area no template can make larger than a screen could ever show.
int ClientSide(int pixels) { return std::clamp(pixels, 0, 8192); }
}  // namespace

// The outer size adds the border on both sides. With a caption it also adds the caption height
// plus one separating row. Example: a 200 × 100 client with a caption gives a 206 × 125 form.
FramedForm::FramedForm(std::string title, int clientWidth, int clientHeight, bool caption,
                       bool closeBox)
    : Form(title, ClientSide(clientWidth) + 2 * kBorder,
           ClientSide(clientHeight) + 2 * kBorder + (caption ? kCaptionHeight + 1 : 0)),
      caption_(caption) {
  // client_ is offset by the same amounts, so the client area starts at (3, 22) with a caption and
  // at (3, 3) without.
  client_ = Rect{kBorder, kBorder + (caption ? kCaptionHeight + 1 : 0), ClientSide(clientWidth),
                 ClientSide(clientHeight)};
  drawFrame();
  if (!caption) return;
  // Here this->clientWidth() is the whole form's width, so the bar spans the inside of the border:
  // the width minus 6.
  add<CaptionBar>("caption").setBounds(kBorder, kBorder, this->clientWidth() - 2 * kBorder,
                                       kCaptionHeight);
  // The 16 × 14 close box sits 2 pixels in from the bar's right end and 2 below its top. The
  // title's text box stops 4 pixels before it.
  if (closeBox)
    add<CloseBox>("close").setBounds(this->clientWidth() - kBorder - 2 - 16, kBorder + 2, 16, 14);
}

void FramedForm::setTitle(std::string title) {
  // setCaption only stores the new title. drawFrame repaints the bar so the title appears.
  setCaption(std::move(title));
  drawFrame();
}

void FramedForm::drawFrame() {
  Image& img = image();
  int w = clientWidth(), h = clientHeight();
  // The whole form image is repainted: face colour, then the raised outer edge.
  img.fill(Rect{0, 0, w, h}, look::kFace);
  DrawRaisedEdge(img, Rect{0, 0, w, h});
  if (!caption_) {
    refresh();
    return;
  }
  // The classic caption: a gradient from dark blue to light blue, the title in white bold.
  Rect bar{kBorder, kBorder, w - 2 * kBorder, kCaptionHeight};
  const Pixel from = gdi::Rgb(10, 36, 106), to = gdi::Rgb(166, 202, 240);
  // Each one-pixel column gets the colour at x / (bar.w - 1). The leftmost column is exactly from
  // and the rightmost exactly to. max(1, …) keeps a one-pixel bar from dividing by zero.
  for (int x = 0; x < bar.w; ++x)
    img.fill(Rect{bar.x + x, bar.y, 1, bar.h}, MixColor(from, to, x, std::max(1, bar.w - 1)));
  gdi::FontSpec font = DialogFont("MS Sans Serif", 8);
  font.bold = true;
  // The title keeps a 4-pixel left margin and leaves 22 pixels at the right for the close box. It
  // is clipped to this box.
  Rect textBox{bar.x + 4, bar.y, std::max(0, bar.w - 4 - 22), bar.h};
  // The title is centred vertically in the bar using the bold font's line height.
  gdi::DrawTextLine(img, textBox.x, bar.y + (bar.h - gdi::LineHeight(font)) / 2, caption(), font,
                    gdi::Rgb(255, 255, 255), textBox);
  refresh();
}

// ---- Dialog ----

Dialog::Dialog(DialogTemplate t) : tmpl_(std::move(t)) {
  // Font and base units are fixed at construction from the template. Every later placement and
  // pixel size uses units_.
  font_ = DialogFont(tmpl_.fontName, tmpl_.fontSize);
  units_ = MeasureBaseUnits(font_);
}

Dialog::~Dialog() { destroy(); }

Dialog* Dialog::rootDialog() {
  Dialog* d = this;
  while (d->parent_) d = d->parent_;
  return d;
}

// Per-run state is reset here, so a dialog can be built again after destroy. The end code starts
// as IDCANCEL, and the default button is found anew from the styles.
void Dialog::build(Form& host, int x, int y) {
  host_ = &host;
  ox_ = x;
  oy_ = y;
  ended_ = false;
  code_ = IDCANCEL;
  defId_ = -1;
  // Combo boxes are collected so their dropped lists can be created only after every item exists.
  std::vector<ComboBox*> combos;
  int n = 0;
  for (const DialogItemTemplate& t : tmpl_.items) {
    // The running index keeps names distinct even when ids repeat. Example: two IDC_STATIC items
    // become "item0.-1" and "item1.-1".
    std::string name = "item" + std::to_string(n++) + "." + std::to_string(t.id);
    // Dialog units become host pixels offset by the origin. Example: with base units 6 × 13, x =
    // 10 gives MulDiv(10, 6, 4) = 15 pixels and y = 8 gives 13.
    Rect r{x + units_.toPixelsX(t.x), y + units_.toPixelsY(t.y), units_.toPixelsX(t.cx),
           units_.toPixelsY(t.cy)};
    // Makes a control of type T with the dialog's font at its place.
    auto make = [&]<class T>(T*) -> T& {
      auto& c = host.add<T>(name, this, t.id, t.style);
      c.setFont(font_);
      c.setBounds(r.x, r.y, r.w, r.h);
      return c;
    };
    DialogControl* item = nullptr;
    switch (t.kind) {
      case DialogItemClass::Static:
        if ((t.style & SS_TYPEMASK) == SS_BITMAP) {
          // A picture is built without make, so it gets no font.
          auto& p = host.add<Picture>(name, this, t.id, t.style);
          p.setBounds(r.x, r.y, r.w, r.h);
          auto block = kernel::FindResource(tmpl_.module, "BITMAP", t.text);
          // An empty resource block leaves the picture without a bitmap, at its template size.
          if (!block.empty()) p.setBitmap(gdi::LoadImageFromMemory(block.data(), block.size()));
          item = &p;
        } else {
          // make takes a null pointer only to name the control type T it should add.
          item = &make(static_cast<StaticText*>(nullptr));
        }
        break;
      case DialogItemClass::Edit:
        item = &make(static_cast<EditBox*>(nullptr));
        break;
      case DialogItemClass::ComboBox: {
        auto& c = make(static_cast<ComboBox*>(nullptr));
        // The field is a separate EditBox on the host with the same id. It goes into parts_, so
        // takeOff removes it, but not into items_. item(id) therefore finds the combo box, not its
        // field.
        c.createField();
        parts_.push_back(c.edit());
        combos.push_back(&c);
        item = &c;
        break;
      }
      case DialogItemClass::Button:
        item = &make(static_cast<PushButton*>(nullptr));
        // The low four style bits are the button type. Only the first BS_DEFPUSHBUTTON becomes the
        // default, unless setDefaultId changes it later.
        if ((t.style & 0xFu) == BS_DEFPUSHBUTTON && defId_ < 0) defId_ = t.id;
        break;
    }
    if (!item) continue;  // a class this runtime does not know
    item->setWindowText(t.text);  // a picture's text names its bitmap: it keeps none
    if (t.style & WS_DISABLED) item->setActive(false);
    // Items built while the page is hidden start hidden too.
    if (!visible_) item->setShown(false);
    items_.push_back(item);
    parts_.push_back(&item->control());
  }
  // The dropped lists go over every control of the dialog.
  for (ComboBox* c : combos) {
    // The lists are appended to parts_ last. takeOff walks parts_ in reverse, so it removes them
    // first.
    c->createList();
    parts_.push_back(c->list());
  }
}

bool Dialog::create(Form& host, int x, int y, Dialog* parent) {
  // A dialog already built on some host is refused.
  if (created()) return false;
  parent_ = parent;
  // Joining the parent's pages_ puts this page into the parent's tab order and into its destroy.
  if (parent_) parent_->pages_.push_back(this);
  build(host, x, y);
  if (onInitDialog) onInitDialog();  // a page leaves the focus to its window, whatever it says
  return true;
}

int Dialog::doModal(Form* owner) {
  // A dialog that is already built returns -1 without running.
  if (created()) return -1;
  // Every bit of WS_CAPTION must be set to get a caption. The close box also needs WS_SYSMENU.
  bool caption = (tmpl_.style & WS_CAPTION) == WS_CAPTION;
  window_ = std::make_unique<FramedForm>(tmpl_.title, pixelWidth(), pixelHeight(), caption,
                                         caption && (tmpl_.style & WS_SYSMENU));
  // The close box and the window's close go through cancelRequest, so a disabled IDCANCEL button
  // also blocks them.
  window_->onCloseRequest = [this] { cancelRequest(); };
  // Keys that reach the window rather than a control come with no source control, so dialogKey
  // ignores arrows for them.
  window_->onKeyDown = [this](int key, int shift) { dialogKey(key, shift, nullptr); };
  Rect c = window_->clientRect();
  build(*window_, c.x, c.y);
  // Example: an owner 400 pixels wide and a window 206 wide put the window 97 pixels right of the
  // owner's left edge.
  if (owner) {
    window_->moveTo(owner->screenX() + (owner->clientWidth() - window_->clientWidth()) / 2,
                    owner->screenY() + (owner->clientHeight() - window_->clientHeight()) / 2);
  }
  // With no onInitDialog, the first tab stop gets the focus.
  bool focusFirst = onInitDialog ? onInitDialog() : true;
  // onInitDialog may already have called endDialog. The modal run is then skipped and its code
  // returned.
  if (!ended_ && window_) {
    if (focusFirst) gotoFirstTabStop();
    window_->showModal();
  }
  // The code is read before destroy and returned after the window is gone. It stays IDCANCEL when
  // nothing ended the dialog.
  int code = code_;
  destroy();
  return code;
}

void Dialog::takeOff() {
  // Controls are removed only while the host is still one of the application's forms. If the host
  // is gone, the pointers are only dropped.
  const auto& forms = Application::Forms();
  if (std::find(forms.begin(), forms.end(), host_) != forms.end())
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) host_->remove(**it);
  items_.clear();
  parts_.clear();
}

void Dialog::destroy() {
  // Pages inside this dialog's window go with it.
  for (Dialog* p : pages_) {
    // parent_ is cleared before p->destroy runs. That keeps p from erasing itself from this pages_
    // while the loop walks it. Pages on other hosts are only detached.
    p->parent_ = nullptr;
    if (window_ && p->host_ == window_.get()) p->destroy();
  }
  pages_.clear();
  if (parent_) {
    auto& v = parent_->pages_;
    // The page leaves its parent's list, so the parent no longer reaches it for tab stops or
    // destroy.
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    parent_ = nullptr;
  }
  if (host_) takeOff();
  host_ = nullptr;
  // The window is released last, after its controls have been taken off.
  window_.reset();
}

void Dialog::setVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  // setShown is used so that combo boxes also close their lists and hide their fields.
  for (DialogControl* item : items_) item->setShown(v);
}

void Dialog::endDialog(int code) {
  // The code is stored even without a window. Only a modal dialog's window is hidden. Tearing down
  // is left to doModal.
  code_ = code;
  ended_ = true;
  if (window_) window_->hide();
}

// This is a linear search over this dialog's own items only; a page's items are not searched.
DialogControl* Dialog::item(int id) const {
  for (DialogControl* c : items_)
    if (c->id() == id) return c;
  return nullptr;
}

// dynamic_cast yields null when the item with that id is of another kind.
EditBox* Dialog::edit(int id) const { return dynamic_cast<EditBox*>(item(id)); }
ComboBox* Dialog::comboBox(int id) const { return dynamic_cast<ComboBox*>(item(id)); }
PushButton* Dialog::button(int id) const { return dynamic_cast<PushButton*>(item(id)); }
StaticText* Dialog::staticText(int id) const { return dynamic_cast<StaticText*>(item(id)); }
Picture* Dialog::picture(int id) const { return dynamic_cast<Picture*>(item(id)); }

std::string Dialog::itemText(int id) const {
  DialogControl* c = item(id);
  return c ? c->windowText() : std::string();
}

bool Dialog::setItemText(int id, const std::string& utf8) {
  DialogControl* c = item(id);
  if (!c) return false;
  c->setWindowText(utf8);
  // Setting an edit box's text sends EN_CHANGE to onCommand, as typing does. Other kinds send
  // nothing.
  if (dynamic_cast<EditBox*>(c)) command(id, EN_CHANGE);
  return true;
}

void Dialog::enableItem(int id, bool enabled) {
  DialogControl* c = item(id);
  if (!c) return;
  // A control losing the focus with its use hands it on, so that the keys still work.
  if (!enabled && host_ && c->focusTarget() && host_->focus() == c->focusTarget()) nextTabStop(false);
  c->setActive(enabled);
}

void Dialog::setDefaultId(int id) {
  defId_ = id;
  // The host repaints, so the buttons redraw their default look.
  if (host_) host_->changed();
}

void Dialog::gotoControl(Control* c) {
  if (!host_ || !c) return;
  host_->setFocus(c);
  if (auto* e = dynamic_cast<EditBox*>(c)) e->selectAll();  // typing then replaces it
}

void Dialog::gotoItem(int id) {
  if (DialogControl* c = item(id)) gotoControl(c->focusTarget());
}

// A page's tab stops come before its parent's own, recursively, and hidden pages add none. An item
// counts only with WS_TABSTOP and a visible, enabled focus target.
void Dialog::collectTabStops(std::vector<Control*>& out) const {
  for (const Dialog* p : pages_)
    if (p->visible_) p->collectTabStops(out);
  for (DialogControl* item : items_) {
    Control* t = item->focusTarget();
    if ((item->style() & WS_TABSTOP) && t && t->visible() && t->enabled()) out.push_back(t);
  }
}

void Dialog::gotoFirstTabStop() {
  // Navigation always works on the root, so Tab crosses every page.
  Dialog* r = rootDialog();
  if (!r->host_) return;
  std::vector<Control*> stops;
  r->collectTabStops(stops);
  if (!stops.empty()) r->gotoControl(stops.front());
}

void Dialog::nextTabStop(bool backwards) {
  Dialog* r = rootDialog();
  if (!r->host_) return;
  std::vector<Control*> stops;
  r->collectTabStops(stops);
  if (stops.empty()) return;
  // When the focus is on none of the stops, forward goes to the first and backward to the last.
  auto it = std::find(stops.begin(), stops.end(), r->host_->focus());
  std::size_t n = stops.size(), i;
  // Otherwise the index wraps around. Example: with three stops, forward from 2 gives 0, and
  // backward from 0 gives (0 + 2) % 3 = 2.
  if (it == stops.end())
    i = backwards ? n - 1 : 0;
  else
    i = (std::size_t(it - stops.begin()) + (backwards ? n - 1 : 1)) % n;
  r->gotoControl(stops[i]);
}

bool Dialog::dialogKey(int keyCode, int shift, Control* from) {
  Dialog* r = rootDialog();
  // The root's onKey sees every key first and may take it.
  if (r->onKey && r->onKey(keyCode, shift)) return true;
  bool alt = shift & kAltMask, ctrl = shift & kCtrlMask;
  switch (keyCode) {
    case 9:  // Tab, Shift+Tab
      // Alt+Tab and Ctrl+Tab are left to others, such as a page frame's onKey.
      if (alt || ctrl) return false;
      r->nextTabStop(shift & kShiftMask);
      return true;
    case 13: {  // Enter: the default button, else IDOK
      if (alt || ctrl) return false;
      // Without a default button, Enter sends IDOK. A hidden or disabled default button takes
      // Enter and does nothing.
      PushButton* b = r->defId_ >= 0 ? r->button(r->defId_) : nullptr;
      if (!b)
        r->command(IDOK, BN_CLICKED);
      else if (b->visible() && b->enabled())
        b->click();
      return true;
    }
    case 27:  // Escape
      r->cancelRequest();
      return true;
    case 37: case 38: case 39: case 40: {  // arrows move between the buttons of a group
      // Arrows act only from push buttons. The group is searched in the button's own dialog, which
      // may be a page.
      if (alt || !dynamic_cast<PushButton*>(from)) return false;
      auto* d = dynamic_cast<DialogControl*>(from)->dialog();
      if (!d) return false;
      const auto& v = d->items_;
      auto at = std::find_if(v.begin(), v.end(), [&](DialogControl* c) { return &c->control() == from; });
      if (at == v.end()) return false;
      // The group runs from the nearest WS_GROUP item at or before i up to the item before the
      // next WS_GROUP. Example: with WS_GROUP on items 2 and 5, item 3 gives first 2, last 4 and
      // span 3.
      std::size_t i = std::size_t(at - v.begin()), first = i, last = i;
      while (first > 0 && !(v[first]->style() & WS_GROUP)) --first;
      while (last + 1 < v.size() && !(v[last + 1]->style() & WS_GROUP)) ++last;
      std::size_t span = last - first + 1;
      bool forward = keyCode == 39 || keyCode == 40;
      for (std::size_t k = 1; k < span; ++k) {
        // The k-th neighbour wraps inside the group, and backward uses span - k. Example: from
        // item 3, backward k = 1 gives offset (1 + 2) % 3 = 0, which is item 2.
        std::size_t j = first + (i - first + (forward ? k : span - k)) % span;
        Control* t = v[j]->focusTarget();
        if (t && t->visible() && t->enabled()) {
          d->gotoControl(t);
          break;
        }
      }
      // The arrow counts as taken even when no other button in the group can take the focus.
      return true;
    }
    default:
      return false;
  }
}

void Dialog::cancelRequest() {
  Dialog* r = rootDialog();
  // The cancel button is looked up in the root dialog only.
  PushButton* cancel = r->button(IDCANCEL);
  if (cancel && !cancel->enabled()) return;
  r->command(IDCANCEL, BN_CLICKED);
}

void Dialog::command(int id, int code) {
  // This dialog's onCommand comes first. Only a dialog with its own window ends on IDOK or
  // IDCANCEL, so a page never ends itself.
  if (onCommand && onCommand(id, code)) return;
  if (code == BN_CLICKED && (id == IDOK || id == IDCANCEL) && window_) endDialog(id);
}

}  // namespace platform::forms

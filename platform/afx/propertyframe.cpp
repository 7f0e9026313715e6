/*
 * Shows a modal tabbed frame over property pages that are made from class identities.
 * OleCreatePropertyFrame creates each page, reads its title and pixel size, hands it the objects,
 * and passes the pages that succeeded to PropertyFrame. PropertyFrame sizes its dialog in dialog
 * units around the largest page and builds every page inside the sheet when the dialog
 * initializes. The TabStrip reports clicks to select, which hides one page and shows another, and
 * FrameSite forwards a page's dirty status so that Appliquer is enabled. After the modal run,
 * Release detaches the pages before the frame is destroyed.
 */
#include "platform/afx/propertyframe.h"

#include <algorithm>

#include "platform/forms/window.h"

namespace platform::afx {

using namespace platform::com;
namespace look = forms::look;

namespace {

// Layout in dialog units.
constexpr int kMargin = 7;
// The strip of tabs above the sheet; the sheet's height is this plus the page height and two
// insets.
constexpr int kTabHeight = 13;
constexpr int kInset = 3;  // between the sheet's edge and the page
// The buttons sit in one row along the bottom, right-aligned to the sheet's right margin.
constexpr int kButtonWidth = 50, kButtonHeight = 14, kButtonGap = 4;

// The tabs over the pages, and the raised sheet they open onto. A click or Ctrl+Tab picks a
// tab; the frame shows its page.
class TabStrip : public forms::Control {
 public:
  TabStrip(forms::Form& owner, std::string name, std::vector<std::string> titles,
           gdi::FontSpec font, int tabHeight)
      : Control(owner, std::move(name)), titles_(std::move(titles)), font_(font),
        tabHeight_(tabHeight) {
    // Mouse coordinates are relative to the strip, while tabAt works in the coordinates of
    // tabRect, which start from left() and top(); hence the offset.
    onMouseDown = [this](const forms::MouseEvent& e) {
      if (e.button != forms::kLeftButton) return;
      int i = tabAt(left() + int(e.x), top() + int(e.y));
      if (i >= 0 && onSelect) onSelect(i);
    };
  }
  std::function<void(int)> onSelect;
  void setCurrent(int i) {
    current_ = i;
    changed();
  }

  // Only the tabs take hits, so a click on the sheet area reaches the page built over it.
  bool hitTest(int x, int y) const override { return visible() && tabAt(x, y) >= 0; }

  // The classic look: the sheet raised, the tabs over it with lit left and top edges and dark
  // right edges, the chosen tab taller and wider, drawn over its neighbours and open onto the
  // sheet. On the light face of this look the lit edges sit on a shadow line, so that they show.
  void paint(forms::Image& t) const override {
    forms::Rect r = bounds();
    forms::Rect sheet{r.x, r.y + tabHeight_, r.w, r.h - tabHeight_};
    auto hline = [&](int x, int y, int w, gdi::Pixel c) { t.fill(forms::Rect{x, y, w, 1}, c); };
    auto vline = [&](int x, int y, int h, gdi::Pixel c) { t.fill(forms::Rect{x, y, 1, h}, c); };
    // Two rings give the sheet its raised edge: the outer one in shadow and dark shadow, the inner
    // one lit on the top and left.
    forms::DrawEdgeRing(t, sheet, look::kShadow, look::kDarkShadow);
    forms::DrawEdgeRing(t, forms::Rect{sheet.x + 1, sheet.y + 1, sheet.w - 2, sheet.h - 2}, look::kHighlight,
                        look::kShadow);

    // A tab from its top down to `bottom` (excluded), corners cut.
    auto tab = [&](forms::Rect b, int bottom) {
      // h counts rows from the tab's top to `bottom`; the face starts one row and one column in,
      // leaving room for the outline.
      int h = bottom - b.y;
      t.fill(forms::Rect{b.x + 1, b.y + 1, b.w - 2, h - 1}, look::kFace);
      hline(b.x + 2, b.y, b.w - 4, look::kShadow);
      vline(b.x, b.y + 2, h - 2, look::kShadow);
      t.setPixel(b.x + 1, b.y + 1, look::kShadow);
      hline(b.x + 2, b.y + 1, b.w - 4, look::kHighlight);
      vline(b.x + 1, b.y + 2, h - 2, look::kHighlight);
      vline(b.x + b.w - 1, b.y + 2, h - 2, look::kDarkShadow);
      t.setPixel(b.x + b.w - 2, b.y + 1, look::kDarkShadow);
      vline(b.x + b.w - 2, b.y + 2, h - 2, look::kShadow);
    };
    int n = int(titles_.size());
    // The loop runs n+1 times: passes 0 to n-1 draw every tab but the current one, and the last
    // pass draws the current one so that it overlaps its neighbours. With no titles n is 0, and
    // the last pass finds current_ 0 not below n and draws nothing.
    for (int k = 0; k <= n; ++k) {
      int i = k < n ? k : current_;  // the chosen tab last, over the others
      if ((k < n && i == current_) || i < 0 || i >= n) continue;
      bool cur = k == n;
      forms::Rect b = tabRect(i);
      // Unselected tabs carry their text one pixel lower.
      int textY = b.y + (b.h - gdi::LineHeight(font_)) / 2 + (cur ? 0 : 1);
      if (cur) {
        // The chosen tab grows 2 pixels to the left, right and top; a tab at x 54 with width 62
        // becomes x 52 with width 66.
        b = forms::Rect{b.x - 2, b.y - 2, b.w + 4, b.h + 2};
        // Reaching sheet.y + 2 paints over both rows of the sheet's top edge rings, so no line
        // separates the chosen tab from the page.
        tab(b, sheet.y + 2);  // through the sheet's top edge: joined to the page
      } else {
        tab(b, sheet.y);
      }
      // The text is placed from the unenlarged rect, so it does not shift when its tab is chosen;
      // the enlarged b only clips it.
      gdi::DrawTextLine(t, tabRect(i).x + 6, textY, titles_[std::size_t(i)], font_, look::kText, b);
      // The focus rectangle marks the chosen tab only while no control of the form holds focus.
      if (cur && form().focus() == nullptr)
        forms::DrawFocusRect(t, forms::Rect{b.x + 3, b.y + 3, b.w - 6, b.h - 4});
    }
  }

 private:
  // Tabs run left to right from 2 pixels inside the strip, each as wide as its text plus 12. With
  // text widths 40 and 50, tab 0 starts at left()+2 with width 52, and tab 1 at left()+54 with
  // width 62.
  forms::Rect tabRect(int i) const {
    int x = left() + 2;
    for (int k = 0; k < i; ++k) x += tabWidth(k);
    return forms::Rect{x, top() + 2, tabWidth(i), tabHeight_ - 2};
  }
  int tabWidth(int i) const { return gdi::TextWidth(titles_[std::size_t(i)], font_) + 12; }
  // The first tab that contains the point, or -1 when none does.
  int tabAt(int x, int y) const {
    for (int i = 0; i < int(titles_.size()); ++i)
      if (tabRect(i).contains(x, y)) return i;
    return -1;
  }

  std::vector<std::string> titles_;
  gdi::FontSpec font_;
  int tabHeight_;
  int current_ = 0;
};

class PropertyFrame;

// The one site all pages of a frame share; it reports the frame's locale and turns a page's dirty
// status into enabling Appliquer.
struct FrameSite final : IPropertyPageSite {
  explicit FrameSite(PropertyFrame& f, LCID l) : frame(f), lcid(l) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
      *ppv = static_cast<IPropertyPageSite*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as the frame, which outlives its pages' references.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnStatusChange(DWORD flags) override;
  HRESULT GetLocaleID(LCID* out) override {
    if (!out) return E_POINTER;
    *out = lcid;
    return S_OK;
  }
  // No page container is offered; a given out-pointer is set to null.
  HRESULT GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(void*) override { return S_FALSE; }
  PropertyFrame& frame;
  LCID lcid;
};

// One created page, with the title and the size in pixels that its GetPageInfo reported.
struct FramePage {
  ComPtr<IPropertyPage> page;
  std::string title;
  CSize size;
};

class PropertyFrame : public CDialog {
 public:
  PropertyFrame(HWND owner, std::string title, std::vector<FramePage> pages, LCID lcid)
      : CDialog(0, owner), site_(*this, lcid), pages_(std::move(pages)) {
    // Pages get their site before anything else, so that status changes they report reach this
    // frame.
    for (FramePage& p : pages_) p.page->SetPageSite(&site_);
    units_ = forms::MeasureBaseUnits(forms::DialogFont("MS Sans Serif", 8));
    // Page sizes arrive in pixels. They are turned into dialog units with the dialog font's base
    // units, and the largest width and height are kept, so that every page fits the one sheet.
    int pageCx = 0, pageCy = 0;
    for (const FramePage& p : pages_) {
      pageCx = std::max(pageCx, units_.toDluX(p.size.cx));
      pageCy = std::max(pageCy, units_.toDluY(p.size.cy));
    }
    sheetCx_ = pageCx + 2 * kInset;
    sheetCy_ = kTabHeight + pageCy + 2 * kInset;
    // Worked layout: a largest page of 200 by 100 dialog units gives a sheet of 206 by 119, a
    // dialog of 220 by 154, and buttons at y 133.
    int cx = kMargin + sheetCx_ + kMargin;
    int buttonsY = kMargin + sheetCy_ + kMargin;
    int cy = buttonsY + kButtonHeight + kMargin;
    auto button = [&](const char* text, int id, int slot, std::uint32_t style) {
      // Slots count from the left of a three-button row whose right edge is cx - kMargin. With cx
      // 220, OK sits at x 55, Annuler at 109 and Appliquer at 163, ending at 213.
      int x = cx - kMargin - (3 - slot) * kButtonWidth - (2 - slot) * kButtonGap;
      return forms::DialogItemTemplate{forms::DialogItemClass::Button, text, id, x, buttonsY,
                                       kButtonWidth, kButtonHeight, style | forms::WS_TABSTOP};
    };
    InitModalIndirect(forms::DialogTemplate{
        0, std::move(title),
        forms::WS_POPUP | forms::WS_CAPTION | forms::WS_SYSMENU | forms::DS_MODALFRAME,
        "MS Sans Serif", 8, 0, 0, cx, cy,
        {button("OK", forms::IDOK, 0, forms::BS_DEFPUSHBUTTON | forms::WS_GROUP),
         button("Annuler", forms::IDCANCEL, 1, forms::BS_PUSHBUTTON),
         button("Appliquer", ID_APPLY_NOW, 2, forms::BS_PUSHBUTTON | forms::WS_DISABLED)},
        ""});
  }

  BOOL OnInitDialog() override {
    forms::Dialog* d = GetDialog();
    forms::Form* window = d->window();
    forms::Rect client = static_cast<forms::FramedForm*>(window)->clientRect();
    std::vector<std::string> titles;
    for (const FramePage& p : pages_) titles.push_back(p.title);
    // The strip covers the whole sheet, tabs included; its tab height is converted to pixels from
    // the same dialog units as the layout.
    auto& tabs = window->add<TabStrip>("tabs", titles, d->font(), units_.toPixelsY(kTabHeight));
    tabs.setBounds(client.x + units_.toPixelsX(kMargin), client.y + units_.toPixelsY(kMargin),
                   units_.toPixelsX(sheetCx_), units_.toPixelsY(sheetCy_));
    tabs.onSelect = [this](int i) { select(i); };
    tabs_ = &tabs;
    d->onKey = [this](int key, int shift) {
      // With Ctrl held, key 9 steps to the next page, or with Shift as well to the previous one,
      // wrapping around: with 3 pages and page 0 shown, Ctrl+Shift gives (0 + 2) % 3 = 2.
      if (key != 9 || !(shift & forms::kCtrlMask) || pages_.empty()) return false;
      int n = int(pages_.size());
      select((current_ + ((shift & forms::kShiftMask) ? n - 1 : 1)) % n);
      return true;
    };
    // Every page is built now, hidden but the first, so that switching only shows and hides.
    HWND hwnd = forms::FormWindow(*window);
    // Pages go inside the sheet below the tabs, past the margin and the inset, in the form's
    // client coordinates.
    CRect at{client.x + units_.toPixelsX(kMargin + kInset),
             client.y + units_.toPixelsY(kMargin + kTabHeight + kInset), 0, 0};
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      FramePage& p = pages_[i];
      CRect r{at.left, at.top, at.left + p.size.cx, at.top + p.size.cy};
      // A page that fails to activate is left without a window and is not shown.
      if (FAILED(p.page->Activate(hwnd, &r, TRUE))) continue;
      p.page->Show(i == 0 ? SW_SHOW : SW_HIDE);
    }
    current_ = 0;
    return TRUE;  // the first tab stop: the first page's
  }

  BOOL OnCommand(int id, int code) override {
    // Appliquer applies the changed pages, and focus then moves to OK because Appliquer has just
    // been disabled.
    if (id == ID_APPLY_NOW && code == forms::BN_CLICKED) {
      ApplyAll();
      GetDialog()->gotoItem(forms::IDOK);
      return TRUE;
    }
    return CDialog::OnCommand(id, code);
  }
  void OnOK() override {
    // OK applies before closing; Annuler goes through CDialog and applies nothing.
    ApplyAll();
    EndDialog(forms::IDOK);
  }

  void PageChanged() {
    // Reached through the site whenever a page becomes dirty; before the dialog exists it does
    // nothing.
    if (forms::Dialog* d = GetDialog()) d->enableItem(ID_APPLY_NOW, true);
  }

  // After the run: the pages let go of their windows, objects and site.
  void Release() {
    for (FramePage& p : pages_) {
      p.page->Deactivate();
      p.page->SetObjects(0, nullptr);
      p.page->SetPageSite(nullptr);
    }
    // Clearing drops the frame's references to the pages.
    pages_.clear();
  }

 private:
  void select(int i) {
    // Ignores the page already shown and any index outside the pages.
    if (i == current_ || i < 0 || i >= int(pages_.size())) return;
    pages_[std::size_t(current_)].page->Show(SW_HIDE);
    current_ = i;
    pages_[std::size_t(i)].page->Show(SW_SHOW);
    if (tabs_) tabs_->setCurrent(i);
    // Focus moves into the newly shown page.
    GetDialog()->gotoFirstTabStop();
  }

  void ApplyAll() {
    // Only pages that answer S_OK to IsPageDirty are applied; Appliquer then stays disabled until
    // another page reports a change.
    for (FramePage& p : pages_)
      if (p.page->IsPageDirty() == S_OK) p.page->Apply();
    if (forms::Dialog* d = GetDialog()) d->enableItem(ID_APPLY_NOW, false);
  }

  FrameSite site_;
  std::vector<FramePage> pages_;
  forms::DialogBaseUnits units_;
  int sheetCx_ = 0, sheetCy_ = 0;
  int current_ = 0;
  TabStrip* tabs_ = nullptr;
};

HRESULT FrameSite::OnStatusChange(DWORD flags) {
  if (flags & PROPPAGESTATUS_DIRTY) frame.PageChanged();
  return S_OK;
}

}  // namespace

// x, y and the two trailing reserved parameters are not read.
HRESULT OleCreatePropertyFrame(HWND owner, UINT, UINT, LPCOLESTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages,
                               LCID lcid, DWORD, void*) {
  // Rejects calls without objects, and a nonzero page count without a class list.
  if (objectCount == 0 || !objects) return E_INVALIDARG;
  if (pageCount && !pages) return E_POINTER;
  std::string name = Utf8FromOle(caption);
  std::vector<FramePage> made;
  // firstError changes only while no page has been made and it still holds E_FAIL, so later
  // failures do not replace it; when no page is made, the first failure's code is returned.
  HRESULT firstError = E_FAIL;
  for (ULONG i = 0; i < pageCount; ++i) {
    FramePage p;
    HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                  p.page.put_void());
    PROPPAGEINFO info{};
    if (SUCCEEDED(hr)) hr = p.page->GetPageInfo(&info);
    if (SUCCEEDED(hr)) {
      p.title = Utf8FromOle(info.pszTitle);
      p.size = info.size;
    }
    // The three strings belong to the caller of GetPageInfo; info starts zeroed, so a failed or
    // skipped call leaves only null pointers to free.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    // A page is kept only if its creation, GetPageInfo and SetObjects all succeed.
    if (SUCCEEDED(hr)) hr = p.page->SetObjects(objectCount, objects);
    if (FAILED(hr)) {
      if (made.empty() && firstError == E_FAIL) firstError = hr;
      continue;
    }
    made.push_back(std::move(p));
  }
  if (made.empty()) return firstError;

  // The title is "Propriétés" alone for an empty caption; otherwise " de " and the caption follow
  // it.
  std::string title = name.empty() ? std::string("Propriétés") : "Propriétés de " + name;
  PropertyFrame frame(owner, std::move(title), std::move(made), lcid);
  // The dialog's result is not used: S_OK follows both OK and Annuler.
  frame.DoModal();
  // The pages are detached while the frame still exists, before its destructor runs.
  frame.Release();
  return S_OK;
}

}  // namespace platform::afx

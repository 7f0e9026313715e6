// The standard controls of dialogs, as forms controls: static texts, pictures, bordered edit
// boxes, drop-down combo boxes and push buttons, drawn in the classic dialog look.
//
// Each control knows its dialog, its id and its style; what the user does to it reaches the
// dialog as a command (control id and notification code). A control made without a dialog
// works on its own and notifies nobody.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/forms.h"

namespace platform::forms {

class Dialog;
class ComboBox;

// Notification codes of the commands controls send.
inline constexpr int BN_CLICKED = 0;
inline constexpr int EN_CHANGE = 0x0300;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int CBN_DROPDOWN = 7;
inline constexpr int CBN_CLOSEUP = 8;
inline constexpr int CB_ERR = -1;

// Window and control styles read by the dialogs.
inline constexpr std::uint32_t WS_POPUP = 0x80000000u;
inline constexpr std::uint32_t WS_CHILD = 0x40000000u;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000u;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr std::uint32_t WS_BORDER = 0x00800000u;
inline constexpr std::uint32_t WS_DLGFRAME = 0x00400000u;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000u;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr std::uint32_t WS_GROUP = 0x00020000u;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000u;
inline constexpr std::uint32_t DS_SETFONT = 0x40u;
inline constexpr std::uint32_t DS_MODALFRAME = 0x80u;
inline constexpr std::uint32_t DS_CONTROL = 0x400u;
inline constexpr std::uint32_t DS_CENTER = 0x800u;
inline constexpr std::uint32_t SS_LEFT = 0x0u;
inline constexpr std::uint32_t SS_CENTER = 0x1u;
inline constexpr std::uint32_t SS_RIGHT = 0x2u;
inline constexpr std::uint32_t SS_LEFTNOWORDWRAP = 0xCu;
inline constexpr std::uint32_t SS_BITMAP = 0xEu;
inline constexpr std::uint32_t SS_TYPEMASK = 0x1Fu;
inline constexpr std::uint32_t SS_NOPREFIX = 0x80u;
inline constexpr std::uint32_t ES_LEFT = 0x0u;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x80u;
inline constexpr std::uint32_t ES_READONLY = 0x800u;
inline constexpr std::uint32_t CBS_DROPDOWN = 0x2u;
inline constexpr std::uint32_t CBS_DROPDOWNLIST = 0x3u;
inline constexpr std::uint32_t CBS_AUTOHSCROLL = 0x40u;
inline constexpr std::uint32_t CBS_SORT = 0x100u;
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0u;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x1u;
inline constexpr std::uint32_t BS_MULTILINE = 0x2000u;

// Colours of the dialog look.
namespace look {
inline constexpr Pixel kFace = gdi::Rgb(240, 240, 240);
inline constexpr Pixel kHighlight = gdi::Rgb(255, 255, 255);
inline constexpr Pixel kLight = gdi::Rgb(227, 227, 227);
inline constexpr Pixel kShadow = gdi::Rgb(160, 160, 160);
inline constexpr Pixel kDarkShadow = gdi::Rgb(105, 105, 105);
inline constexpr Pixel kFrame = gdi::Rgb(0, 0, 0);
inline constexpr Pixel kWindow = gdi::Rgb(255, 255, 255);
inline constexpr Pixel kText = gdi::Rgb(0, 0, 0);
inline constexpr Pixel kGrayText = gdi::Rgb(109, 109, 109);
inline constexpr Pixel kSelection = gdi::Rgb(0, 120, 215);
inline constexpr Pixel kSelectionText = gdi::Rgb(255, 255, 255);
}  // namespace look

// a with num/den of the way toward b.
Pixel MixColor(Pixel a, Pixel b, int num, int den);

// One ring of an edge, a pixel wide: top and left in one colour, bottom and right in the other.
void DrawEdgeRing(Image& target, const Rect& r, Pixel topLeft, Pixel bottomRight);
// Classic 3D edges, two pixels wide, and the dotted focus rectangle.
void DrawRaisedEdge(Image& target, const Rect& r);
void DrawSunkenEdge(Image& target, const Rect& r);
void DrawFocusRect(Image& target, const Rect& r);
// A solid triangle pointing down (or up) centred in r, for drop and scroll buttons.
void DrawArrow(Image& target, const Rect& r, bool up, Pixel color);

// Splits text into lines no wider than width: at line ends (CR LF or LF), then between words;
// with breakWords a word wider than a line on its own is cut between characters.
std::vector<std::string> WrapLines(const std::string& text, const gdi::FontSpec& font, int width,
                                   bool breakWords = false);

// Text as static texts and buttons show it: "&&" is "&", a lone "&" marks the next letter.
std::string WithoutPrefix(const std::string& text);

// Orders list entries as a sorted list does: letter case and accents count only when all else
// is equal; blanks before punctuation before digits before letters. <0, 0 or >0.
int CompareItemText(const std::string& a, const std::string& b);
// Equal letter case aside (accents count).
bool SameItemText(const std::string& a, const std::string& b);

// Press feedback: pressed while the left button, pressed on the control, is held over it.
struct PressState {
  bool pressed = false, held = false;
};
void TrackPress(Control& c, PressState& state);

// What every control of a dialog has.
class DialogControl {
 public:
  DialogControl(Dialog* dialog, int id, std::uint32_t style)
      : dialog_(dialog), id_(id), style_(style) {}
  virtual ~DialogControl() = default;
  Dialog* dialog() const { return dialog_; }
  int id() const { return id_; }
  std::uint32_t style() const { return style_; }

  // The forms control that stands for it (placement, visibility) and the one that takes the
  // keyboard (null for controls that never take it).
  virtual Control& control() = 0;
  virtual Control* focusTarget() { return nullptr; }
  virtual std::string windowText() const = 0;
  virtual void setWindowText(const std::string& utf8) = 0;
  virtual void setShown(bool shown) { control().setVisible(shown); }
  virtual void setActive(bool enabled) { control().setEnabled(enabled); }

 protected:
  void notify(int code);  // a command to the dialog
  // Tab, Enter, Escape and the like for the dialog; true when it took the key.
  bool dialogKey(int keyCode, int shift);

 private:
  Dialog* dialog_;
  int id_;
  std::uint32_t style_;
};

// A static text: left-aligned (wrapping), centred, right-aligned or on one line.
class StaticText : public Control, public DialogControl {
 public:
  StaticText(Form& owner, std::string name, Dialog* dialog = nullptr, int id = -1,
             std::uint32_t style = SS_LEFT);
  void setFont(const gdi::FontSpec& f);
  Control& control() override { return *this; }
  std::string windowText() const override { return text_; }
  void setWindowText(const std::string& utf8) override;
  void paint(Image& target) const override;

 private:
  std::string text_;
  gdi::FontSpec font_;
};

// A picture control showing a bitmap at its top-left corner; it takes the bitmap's size.
class Picture : public Control, public DialogControl {
 public:
  Picture(Form& owner, std::string name, Dialog* dialog = nullptr, int id = -1,
          std::uint32_t style = SS_BITMAP);
  void setBitmap(const Image& bitmap);
  const Image& bitmap() const { return bitmap_; }
  Control& control() override { return *this; }
  std::string windowText() const override { return {}; }
  void setWindowText(const std::string&) override {}
  void paint(Image& target) const override;

 private:
  Image bitmap_;
};

// A single-line edit box with a sunken border that scrolls its text sideways (ES_AUTOHSCROLL;
// without it, typing stops at the box's width). Changes made by the user notify EN_CHANGE
// (or CBN_EDITCHANGE as a combo box's field).
class EditBox : public TextBox, public DialogControl {
 public:
  EditBox(Form& owner, std::string name, Dialog* dialog = nullptr, int id = -1,
          std::uint32_t style = ES_LEFT | ES_AUTOHSCROLL, ComboBox* combo = nullptr);
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool on);
  ComboBox* combo() const { return combo_; }

  Control& control() override { return *this; }
  Control* focusTarget() override { return this; }
  std::string windowText() const override { return text(); }
  // The text with the caret at its start, so that a long text shows its beginning.
  void setWindowText(const std::string& utf8) override;
  void setActive(bool enabled) override;

  void setFont(const gdi::FontSpec& f);
  void paint(Image& target) const override;
  bool keyDown(int keyCode, int shift) override;
  void textInput(const std::string& utf8) override;
  void mousePress(const MouseEvent& e) override;

 private:
  void userEdited(const std::string& before);
  void applyColors();
  gdi::FontSpec font_;
  ComboBox* combo_;
  bool readOnly_ = false;
};

class ComboList;

// A drop-down combo box: an edit field, a drop button, and a list (sorted with CBS_SORT) that
// drops below the field (above it when there is no room) with a vertical scroll bar when the
// entries do not all fit. The bounds given are the field's and the dropped list's together;
// the control keeps the field's height.
class ComboBox : public Control, public DialogControl {
 public:
  ComboBox(Form& owner, std::string name, Dialog* dialog = nullptr, int id = -1,
           std::uint32_t style = CBS_DROPDOWN | CBS_SORT | WS_VSCROLL);
  ~ComboBox() override;
  // Makes the field, then (once the controls drawn below it exist) the dropped list.
  void createField();
  void createList();
  ComboList* list() const { return list_; }
  void setFont(const gdi::FontSpec& f);
  void setBounds(int x, int y, int w, int h) override;

  // The list.
  int addString(const std::string& utf8);               // sorted place with CBS_SORT
  int insertString(int index, const std::string& utf8);  // -1: at the end
  int deleteString(int index);                           // the count left, or CB_ERR
  void resetContent();
  int count() const { return int(items_.size()); }
  std::string itemText(int index) const;  // "" out of range
  int curSel() const { return sel_; }
  int setCurSel(int index);  // -1 or out of range clears the selection and the field: CB_ERR
  // First entry after `after` (-1: from the start), wrapping round; CB_ERR when none.
  int findString(int after, const std::string& prefix) const;
  int findStringExact(int after, const std::string& text) const;

  // The field.
  EditBox* edit() const { return edit_; }
  std::string windowText() const override;
  void setWindowText(const std::string& utf8) override;

  bool dropList() const { return (style() & 3u) == CBS_DROPDOWNLIST; }  // no typing
  bool droppedDown() const { return dropped_; }
  void showDropDown(bool show);
  int topIndex() const { return top_; }
  int visibleRows() const;       // rows the dropped list shows
  int itemHeight() const;
  Rect listRect() const;         // where the dropped list shows, in form pixels

  Control& control() override { return *this; }
  Control* focusTarget() override { return edit_; }
  void setShown(bool shown) override;
  void setActive(bool enabled) override;
  void paint(Image& target) const override;
  void mousePress(const MouseEvent& e) override;

  // Keys of the field: the arrows, F4, Alt+arrows, and Enter and Escape while dropped.
  bool editKey(int keyCode, int shift);
  void editChanged();  // the user changed the field's text
  void typed(const std::string& utf8);  // a drop-down list: the next entry with that start

 private:
  friend class ComboList;
  void select(int index, bool byUser);
  void scrollTo(int index);
  void setTop(int top);
  int maxTop() const;
  bool sorted() const { return (style() & CBS_SORT) != 0; }
  int fieldHeight() const;
  Rect buttonRect() const;
  void layout();
  int rowsFor(int& listY) const;  // rows of the dropped list and its top, form pixels

  std::vector<std::string> items_;
  int sel_ = -1;
  int top_ = 0;
  int hot_ = -1;  // the highlighted entry of the dropped list
  bool dropped_ = false;
  int droppedHeight_ = 0;  // the height given: field and list
  gdi::FontSpec font_;
  EditBox* edit_ = nullptr;
  ComboList* list_ = nullptr;
};

// A push button: raised, sunken while pressed, a heavier border while it is the button Enter
// presses, a dotted rectangle while focused. BS_MULTILINE wraps its text; the text is centred
// both ways.
class PushButton : public Control, public DialogControl {
 public:
  PushButton(Form& owner, std::string name, Dialog* dialog = nullptr, int id = -1,
             std::uint32_t style = BS_PUSHBUTTON | WS_TABSTOP);
  void setFont(const gdi::FontSpec& f);
  bool isDefaultLook() const;  // drawn as the default button now
  bool pressed() const { return press_.pressed; }
  void click();                // as a click by the user

  Control& control() override { return *this; }
  Control* focusTarget() override { return this; }
  std::string windowText() const override { return text_; }
  void setWindowText(const std::string& utf8) override;

  void paint(Image& target) const override;
  bool takesFocus() const override { return true; }
  bool keyDown(int keyCode, int shift) override;

 private:
  std::string text_;
  gdi::FontSpec font_;
  PressState press_;
};

// The dropped list of a combo box. While shown it takes every press on the form: a press
// outside the list closes it.
class ComboList : public Control {
 public:
  ComboList(Form& owner, std::string name, ComboBox& combo);
  void paint(Image& target) const override;
  bool hitTest(int /*x*/, int /*y*/) const override { return visible(); }
  void mousePress(const MouseEvent& e) override;
  void mouseWheel(int notches, int shift) override;
  bool hasScrollBar() const;
  Rect scrollBarRect() const;
  Rect thumbRect() const;
  int rowAt(int y) const;  // form pixels; -1 outside the rows

 private:
  ComboBox& combo_;
  bool tracking_ = false, thumbDrag_ = false;
  int grabY_ = 0, grabTop_ = 0;
  int repeatStep_ = 0;  // rows a held arrow or track scrolls by, again and again
  Timer repeat_;
};

}  // namespace platform::forms

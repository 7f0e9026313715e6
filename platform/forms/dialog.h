// Dialogs built from templates in dialog units: a top-level window with a caption and a close
// box, or a page inside another window; modal runs; keyboard navigation (Tab, Shift+Tab,
// Enter for the default button, Escape for cancel); commands from the controls.
//
// Dialog units: x pixels = MulDiv(x, baseX, 4), y pixels = MulDiv(y, baseY, 8), where baseX is
// the average width of the dialog font's letters ("A".."Z", "a".."z") and baseY its height.
// The template font "MS Sans Serif" 8 points is Liberation Sans at 11 pixels (8 points at 96
// dots per inch), whose base units are 6 × 13, those of MS Sans Serif 8 on Windows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/dialog_controls.h"
#include "platform/forms/forms.h"

namespace platform::forms {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_STATIC = -1;

// number × numerator ÷ denominator, rounded half away from zero; -1 for a zero denominator
// or a result out of range.
int MulDiv(int number, int numerator, int denominator);

struct DialogBaseUnits {
  int x = 6, y = 13;
  int toPixelsX(int dlu) const { return MulDiv(dlu, x, 4); }
  int toPixelsY(int dlu) const { return MulDiv(dlu, y, 8); }
  // Pixels as dialog units, rounded up so that the pixels fit.
  int toDluX(int px) const { return (px * 4 + x - 1) / std::max(1, x); }
  int toDluY(int px) const { return (px * 8 + y - 1) / std::max(1, y); }
  bool operator==(const DialogBaseUnits&) const = default;
};

// The font a template names (face, points) and its measured base units.
gdi::FontSpec DialogFont(const std::string& face, int points);
DialogBaseUnits MeasureBaseUnits(const gdi::FontSpec& font);

enum class DialogItemClass { Static, Edit, ComboBox, Button };

// One control of a template: class, text, id, place in dialog units, style. A static with
// SS_BITMAP is a picture; its text names the bitmap resource (type "BITMAP").
struct DialogItemTemplate {
  DialogItemClass kind = DialogItemClass::Static;
  std::string text;
  int id = IDC_STATIC;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t style = 0;  // WS_*, SS_*, ES_*, CBS_*, BS_*; WS_DISABLED makes it disabled
};

struct DialogTemplate {
  int id = 0;
  std::string title;
  std::uint32_t style = 0;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_CHILD...
  std::string fontName = "MS Sans Serif";
  int fontSize = 8;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::vector<DialogItemTemplate> items;
  std::string module;  // where its bitmap resources live ("" the executable)
};

// Templates by id, as a module's resources hold them. Registering an id again replaces it.
void RegisterDialogTemplate(const DialogTemplate& t);
void UnregisterDialogTemplate(int id);
const DialogTemplate* FindDialogTemplate(int id);  // null when none

// A top-level window with a frame, a caption bar with its title, and a close box (drawn by us,
// so that it looks the same with or without a window manager). The caption drags the window;
// the close box asks the window to close, as the system's close does (onCloseRequest).
class FramedForm : public Form {
 public:
  static constexpr int kBorder = 3;
  static constexpr int kCaptionHeight = 18;

  FramedForm(std::string title, int clientWidth, int clientHeight, bool caption = true,
             bool closeBox = true);
  void setTitle(std::string title);
  Rect clientRect() const { return client_; }  // the area inside the frame, form pixels

 private:
  void drawFrame();
  Rect client_;
  bool caption_;
};

class Dialog {
 public:
  explicit Dialog(DialogTemplate t);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  const DialogTemplate& dialogTemplate() const { return tmpl_; }
  const gdi::FontSpec& font() const { return font_; }
  DialogBaseUnits baseUnits() const { return units_; }
  int pixelWidth() const { return units_.toPixelsX(tmpl_.cx); }
  int pixelHeight() const { return units_.toPixelsY(tmpl_.cy); }

  // Runs the dialog in its own window until endDialog; returns the end code (IDCANCEL when
  // the run ends without one). Centred on owner, else on the screen.
  int doModal(Form* owner = nullptr);
  // Builds the dialog as a page inside host with its top-left at (x, y), host pixels. A page
  // of a parent dialog takes part in the parent's keyboard navigation: its controls come
  // first in the tab order, before the parent's own. The page must go before the host does.
  bool create(Form& host, int x, int y, Dialog* parent = nullptr);
  // Takes the controls off the host and closes the window; never from inside the events of
  // the dialog's own controls.
  void destroy();
  bool created() const { return host_ != nullptr; }
  Form* host() const { return host_; }
  Form* window() const { return window_.get(); }  // the dialog's own window while modal
  Dialog* parent() const { return parent_; }
  int originX() const { return ox_; }
  int originY() const { return oy_; }

  // Shows or hides a page.
  void setVisible(bool v);
  bool visible() const { return visible_; }

  void endDialog(int code);
  bool ended() const { return ended_; }
  int endCode() const { return code_; }

  // Controls by id (the first one with it); null when none or of another kind.
  DialogControl* item(int id) const;
  EditBox* edit(int id) const;
  ComboBox* comboBox(int id) const;
  PushButton* button(int id) const;
  StaticText* staticText(int id) const;
  Picture* picture(int id) const;
  const std::vector<DialogControl*>& items() const { return items_; }
  std::string itemText(int id) const;
  // Sets a control's text; an edit box notifies EN_CHANGE, as any change of its text does.
  bool setItemText(int id, const std::string& utf8);
  void enableItem(int id, bool enabled);

  // The button Enter presses: the first BS_DEFPUSHBUTTON, or the one set here.
  int defaultId() const { return defId_; }
  void setDefaultId(int id);

  // Keyboard focus on the item (its field for a combo box); an edit box selects its text.
  void gotoItem(int id);
  void gotoControl(Control* c);
  void nextTabStop(bool backwards);
  void gotoFirstTabStop();
  // Tab, Shift+Tab, Enter, Escape and arrows between buttons; true when taken. Alt+F4 is the
  // window's close (cancelRequest), as for every form.
  bool dialogKey(int keyCode, int shift, Control* from);

  // Hooks. onInitDialog runs once the controls exist; true lets the dialog focus the first
  // tab stop. onCommand gets each control's command (id, notification code); returning false
  // leaves it to the default: IDOK and IDCANCEL clicked end a modal dialog with that code.
  std::function<bool()> onInitDialog;
  std::function<bool(int id, int code)> onCommand;
  // Of the root dialog: every key a control of it or of its pages gets, first (Ctrl+Tab for a
  // frame that switches pages); true takes the key.
  std::function<bool(int keyCode, int shift)> onKey;

  // A command as a control sends it.
  void command(int id, int code);
  // The window's close (close box, Alt+F4, the system's): IDCANCEL, unless its button is
  // disabled.
  void cancelRequest();
  // The dialog at the top of the page chain: the one that owns the window.
  Dialog* rootDialog();

 private:
  void build(Form& host, int x, int y);
  void collectTabStops(std::vector<Control*>& out) const;
  void takeOff();
  DialogTemplate tmpl_;
  gdi::FontSpec font_;
  DialogBaseUnits units_;
  Form* host_ = nullptr;
  std::unique_ptr<FramedForm> window_;
  Dialog* parent_ = nullptr;
  std::vector<Dialog*> pages_;
  std::vector<DialogControl*> items_;
  std::vector<Control*> parts_;  // every forms control made, for taking them off
  int ox_ = 0, oy_ = 0;
  int defId_ = -1;
  bool visible_ = true, ended_ = false;
  int code_ = IDCANCEL;
};

}  // namespace platform::forms

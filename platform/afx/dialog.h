// Dialogs of the control framework: CDialog over a dialog template of a module, with a message
// map for the commands of its controls and dialog data exchange (DDX_*) between its controls
// and members; thin CComboBox and CButton wrappers bound to template controls.
//
// A module's dialog templates are resources of type "DIALOG": the block is a DialogTemplate
// object of the module (static data), so a library's dialogs never collide with its host's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/afx/afx.h"
#include "platform/forms/dialog.h"

namespace platform::afx {

class CModuleState;
class CDialog;

using INT_PTR = std::intptr_t;

// Makes the template findable as dialog t.id of the module; t must live until the module
// unregisters its resources.
void AfxRegisterDialogTemplate(const std::string& module, const forms::DialogTemplate& t);
// The module's template, null when it has none with that id.
const forms::DialogTemplate* AfxFindDialogTemplate(const std::string& module, UINT id);

// The framework's dialog running in a window (modal), found by the window's handle; null for
// none. A page activated inside that window joins its keyboard navigation.
forms::Dialog* AfxDialogOfWindow(HWND window);

// One entry of a message map: a command (notification code) of a control, and its handler.
struct AFX_MSGMAP_ENTRY {
  int code;
  int id;
  std::function<void(CDialog&)> handler;
};
// A class's map, chained to its base's (null at the root).
struct AFX_MSGMAP {
  const AFX_MSGMAP* base;
  std::vector<AFX_MSGMAP_ENTRY> entries;
};

template <class T>
AFX_MSGMAP_ENTRY ON_BN_CLICKED(int id, void (T::*handler)()) {
  return {forms::BN_CLICKED, id, [handler](CDialog& d) { (static_cast<T&>(d).*handler)(); }};
}

// The direction and the dialog of one exchange.
class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
};

// A combo box of a dialog (null until bound by DDX_Control).
class CComboBox {
 public:
  forms::ComboBox* control() const { return combo_; }
  void Attach(forms::ComboBox* combo) { combo_ = combo; }
  // The index where the entry went (its sorted place), CB_ERR when unbound.
  int AddString(const char* text);
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  CString GetLBText(int index) const;
  void ResetContent();

 private:
  forms::ComboBox* combo_ = nullptr;
};

// A push button of a dialog (null until bound by DDX_Control).
class CButton {
 public:
  forms::PushButton* control() const { return button_; }
  void Attach(forms::PushButton* button) { button_ = button; }
  CString GetWindowText() const;
  void EnableWindow(BOOL enabled);

 private:
  forms::PushButton* button_ = nullptr;
};

class CDialog {
 public:
  // The template `templateId` of the module (the executable's when module is null); parent:
  // the window to centre on, or none.
  explicit CDialog(UINT templateId, HWND parent = nullptr, CModuleState* module = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  UINT GetTemplateID() const { return templateId_; }
  // A template of the caller's in place of the module's.
  void InitModalIndirect(forms::DialogTemplate t) { indirect_ = std::move(t); }
  // Runs the dialog in its own window; IDOK, IDCANCEL or the code given to EndDialog; -1 when
  // the template cannot be found.
  virtual INT_PTR DoModal();
  // Builds the dialog as a page inside the host window with its top-left at (x, y), host
  // pixels; runs OnInitDialog. parent: the dialog whose keyboard navigation it joins.
  BOOL CreatePage(forms::Form& host, int x, int y, forms::Dialog* parent);
  void DestroyWindow();
  void EndDialog(int result);

  // The dialog's controls, while it exists (null before and after).
  forms::Dialog* GetDialog() const { return dialog_.get(); }
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual void OnOK();
  virtual void OnCancel();
  // A command of a control: the message maps first (the class's, then its bases'), then the
  // default handling of IDOK and IDCANCEL. TRUE when handled.
  virtual BOOL OnCommand(int id, int code);
  virtual const AFX_MSGMAP* GetMessageMap() const;

  // The template's module (its resources).
  CModuleState* GetResourceModule() const { return module_; }
  void SetResourceModule(CModuleState* module) { module_ = module; }

 protected:
  static const AFX_MSGMAP messageMap;
  // Makes the dialog's controls from the template; false when it has no template.
  bool Prepare();

 private:
  UINT templateId_;
  HWND parent_;
  CModuleState* module_;
  std::unique_ptr<forms::Dialog> dialog_;
  std::optional<forms::DialogTemplate> indirect_;
};

// Exchanges between a control and a member.
void DDX_Control(CDataExchange* pDX, int id, CComboBox& control);
void DDX_Control(CDataExchange* pDX, int id, CButton& control);
void DDX_Text(CDataExchange* pDX, int id, CString& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);  // a number typed as text; 0 otherwise
// The combo box's selected index; -1 when no entry is selected.
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);

}  // namespace platform::afx

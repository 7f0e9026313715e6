/*
 * Binds CDialog to a forms::Dialog built from a template stored as a module resource. Prepare
 * copies the template, creates the dialog and routes its init and command callbacks to the virtual
 * OnInitDialog and OnCommand. DoModal and CreatePage both refuse to run while a dialog already
 * exists. The modal registry maps a dialog's window handle to it from its init until DoModal
 * returns. The DDX functions reach controls through the exchange's CDialog and do nothing when
 * there is no live dialog or the id names no matching control.
 */
#include "platform/afx/dialog.h"

#include <charconv>
#include <map>

#include "platform/afx/module.h"
#include "platform/forms/window.h"
#include "platform/kernel/resources.h"

namespace platform::afx {

namespace {

// The dialogs running modally, by their window's handle.
std::map<HWND, forms::Dialog*>& ModalDialogs() {
  // A function-local static, built on first use and shared by every CDialog in the process.
  static std::map<HWND, forms::Dialog*> dialogs;
  return dialogs;
}

}  // namespace

void AfxRegisterDialogTemplate(const std::string& module, const forms::DialogTemplate& t) {
  // Registers the template's own bytes under its numeric id written as text: id 101 becomes the
  // name "101".
  kernel::RegisterResource(module, "DIALOG", std::to_string(t.id), &t, sizeof t);
}

const forms::DialogTemplate* AfxFindDialogTemplate(const std::string& module, UINT id) {
  auto block = kernel::FindResource(module, "DIALOG", std::to_string(id));
  // A block of any other size is not taken as a template. The pointer returned points into the
  // block itself, not into a copy.
  if (block.size() != sizeof(forms::DialogTemplate)) return nullptr;
  return reinterpret_cast<const forms::DialogTemplate*>(block.data());
}

forms::Dialog* AfxDialogOfWindow(HWND window) {
  auto it = ModalDialogs().find(window);
  // Only dialogs whose init has registered a window handle are found.
  return it == ModalDialogs().end() ? nullptr : it->second;
}

// ---- CComboBox, CButton ----

int CComboBox::AddString(const char* text) {
  // Unbound wrappers answer CB_ERR, 0 or empty rather than failing. A null text is added as an
  // empty entry.
  return combo_ ? combo_->addString(text ? text : "") : forms::CB_ERR;
}
int CComboBox::GetCount() const { return combo_ ? combo_->count() : 0; }
int CComboBox::GetCurSel() const { return combo_ ? combo_->curSel() : forms::CB_ERR; }
int CComboBox::SetCurSel(int index) { return combo_ ? combo_->setCurSel(index) : forms::CB_ERR; }
CString CComboBox::GetLBText(int index) const {
  return combo_ ? CString(combo_->itemText(index)) : CString();
}
void CComboBox::ResetContent() {
  if (combo_) combo_->resetContent();
}

CString CButton::GetWindowText() const {
  return button_ ? CString(button_->windowText()) : CString();
}
void CButton::EnableWindow(BOOL enabled) {
  if (button_) button_->setActive(enabled != FALSE);
}

// ---- CDialog ----

const AFX_MSGMAP CDialog::messageMap{nullptr, {}};

CDialog::CDialog(UINT templateId, HWND parent, CModuleState* module)
    : templateId_(templateId), parent_(parent), module_(module) {}

CDialog::~CDialog() { DestroyWindow(); }

const AFX_MSGMAP* CDialog::GetMessageMap() const { return &messageMap; }

bool CDialog::Prepare() {
  // With no module, the template is first looked up under the empty module name.
  std::string module = module_ ? module_->ModulePath() : std::string();
  // A template given by InitModalIndirect is used in place of any resource.
  const forms::DialogTemplate* t =
      indirect_ ? &*indirect_ : AfxFindDialogTemplate(module, templateId_);
  // Only when no module is set does the lookup fall back to forms::FindDialogTemplate.
  if (!t && !module_) t = forms::FindDialogTemplate(int(templateId_));
  if (!t) return false;
  // The template is copied so the module path can be set without touching the stored block.
  forms::DialogTemplate copy = *t;
  copy.module = module;  // its pictures are the module's bitmaps
  dialog_ = std::make_unique<forms::Dialog>(std::move(copy));
  // The callbacks capture this, so they must not outlive the CDialog. The destructor resets
  // dialog_ through DestroyWindow.
  dialog_->onInitDialog = [this] {
    // The handle is registered only once the dialog has a window, which is during its init.
    if (forms::Form* w = dialog_->window()) ModalDialogs()[forms::FormWindow(*w)] = dialog_.get();
    return OnInitDialog() != FALSE;
  };
  dialog_->onCommand = [this](int id, int code) { return OnCommand(id, code) != FALSE; };
  return true;
}

INT_PTR CDialog::DoModal() {
  // A dialog already running and a missing template both give -1.
  if (dialog_ || !Prepare()) return -1;
  forms::Dialog* d = dialog_.get();
  int code = d->doModal(parent_ ? forms::WindowForm(parent_) : nullptr);
  // Erases every entry that points at this dialog, whatever handle it was stored under, before the
  // dialog is freed.
  for (auto it = ModalDialogs().begin(); it != ModalDialogs().end();)
    it = it->second == d ? ModalDialogs().erase(it) : std::next(it);
  dialog_.reset();
  return code;
}

BOOL CDialog::CreatePage(forms::Form& host, int x, int y, forms::Dialog* parent) {
  // Fails while a dialog exists, so one CDialog holds at most one page or modal run at a time.
  if (dialog_ || !Prepare()) return FALSE;
  return dialog_->create(host, x, y, parent) ? TRUE : FALSE;
}

void CDialog::DestroyWindow() {
  // Does nothing without a dialog, so it can be called again after DoModal or a first call.
  if (!dialog_) return;
  dialog_->destroy();
  dialog_.reset();
}

void CDialog::EndDialog(int result) {
  if (dialog_) dialog_->endDialog(result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  if (!dialog_) return FALSE;
  // Returns TRUE whenever a dialog exists, because no result of the exchange is checked.
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  // Fills the controls from the members before the dialog is used. An override that skips the base
  // call also skips this.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  // Members are read back from the controls before the dialog closes with IDOK. Without a dialog
  // nothing happens.
  if (UpdateData(TRUE)) EndDialog(forms::IDOK);
}

void CDialog::OnCancel() { EndDialog(forms::IDCANCEL); }

BOOL CDialog::OnCommand(int id, int code) {
  // Walks the class's map, then each base map in turn, and runs the first entry matching both id
  // and code. A derived entry therefore hides a base entry for the same command.
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->base) {
    for (const AFX_MSGMAP_ENTRY& e : map->entries) {
      if (e.id == id && e.code == code) {
        e.handler(*this);
        return TRUE;
      }
    }
  }
  // Only clicks reach the default handling: IDOK runs OnOK (exchange, then close) and IDCANCEL
  // runs OnCancel.
  if (code != forms::BN_CLICKED) return FALSE;
  if (id == forms::IDOK) {
    OnOK();
    return TRUE;
  }
  if (id == forms::IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

// ---- Data exchange ----

namespace {
forms::Dialog* DialogOf(CDataExchange* pDX) {
  // Null when the exchange, its CDialog or the live dialog is missing.
  return pDX && pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDialog() : nullptr;
}
}  // namespace

void DDX_Control(CDataExchange* pDX, int id, CComboBox& control) {
  if (forms::Dialog* d = DialogOf(pDX)) control.Attach(d->comboBox(id));
}

void DDX_Control(CDataExchange* pDX, int id, CButton& control) {
  if (forms::Dialog* d = DialogOf(pDX)) control.Attach(d->button(id));
}

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
  forms::Dialog* d = DialogOf(pDX);
  forms::DialogControl* c = d ? d->item(id) : nullptr;
  if (!c) return;
  // TRUE copies the control's text into the member. FALSE writes the member into the control.
  if (pDX->m_bSaveAndValidate)
    value = CString(c->windowText());
  else
    c->setWindowText(value.str());  // as the program sets it: no change notification
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
  forms::Dialog* d = DialogOf(pDX);
  forms::DialogControl* c = d ? d->item(id) : nullptr;
  if (!c) return;
  if (!pDX->m_bSaveAndValidate) {
    c->setWindowText(std::to_string(value));
    return;
  }
  std::string text = c->windowText();
  // Only spaces are trimmed. " 42 " parses to 42, while "42x", "\t42", an empty or all-space text
  // and an out-of-range number give 0.
  std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  int parsed = 0;
  if (b != std::string::npos) {
    auto [end, ec] = std::from_chars(text.data() + b, text.data() + e + 1, parsed);
    // The whole trimmed span must be consumed, so a trailing non-digit rejects the value instead
    // of keeping its numeric prefix.
    if (ec != std::errc() || end != text.data() + e + 1) parsed = 0;
  }
  value = parsed;
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
  forms::Dialog* d = DialogOf(pDX);
  forms::ComboBox* combo = d ? d->comboBox(id) : nullptr;
  if (!combo) return;
  // Loading passes the index to setCurSel as it is; the combo box decides what an out-of-range
  // index does.
  if (pDX->m_bSaveAndValidate)
    index = combo->curSel();
  else
    combo->setCurSel(index);
}

}  // namespace platform::afx

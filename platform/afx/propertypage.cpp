/*
 * Implements a property page as a dialog that edits the properties of IDispatch objects through
 * IPropertyPage, and XPropertyPage forwards reference counts and queries to its COlePropertyPage.
 * Activate builds the dialog inside the frame's window and fills it with UpdateData(FALSE), where
 * DDP_Text reads each property from the first object. Edit notifications record the changed
 * control ids and mark the page modified, telling the site once. Apply runs UpdateData(TRUE):
 * DDP_Text queues writes only for the changed controls, and DDP_PostProcessing sends them to every
 * object.
 */
#include "platform/afx/propertypage.h"

#include "platform/forms/window.h"

namespace platform::afx {

using namespace platform::com;

struct COlePropertyPage::XPropertyPage final : IPropertyPage {
  explicit XPropertyPage(COlePropertyPage& o) : owner(o) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    return owner.InternalQueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return owner.InternalAddRef(); }
  ULONG Release() override { return owner.InternalRelease(); }

  HRESULT SetPageSite(IPropertyPageSite* site) override {
    // Replaces the site; a null site detaches it, as the frame does when it releases its pages.
    owner.site_ = ComPtr<IPropertyPageSite>(site);
    return S_OK;
  }

  HRESULT Activate(HWND parent, const CRect* rect, BOOL) override {
    if (!rect) return E_POINTER;
    // A page is built once; a second Activate without a Deactivate fails.
    if (owner.GetDialog()) return E_UNEXPECTED;
    forms::Form* host = forms::WindowForm(parent);
    if (!host) return E_INVALIDARG;
    // While initializing_ is set, the edit notifications caused by filling the controls leave the
    // page clean.
    owner.initializing_ = true;
    BOOL built = owner.CreatePage(*host, rect->left, rect->top, AfxDialogOfWindow(parent));
    if (built) owner.UpdateData(FALSE);
    owner.initializing_ = false;
    if (!built) return E_FAIL;
    // After the first fill, no control counts as changed and the page is not dirty.
    owner.changed_.clear();
    owner.modified_ = FALSE;
    return S_OK;
  }

  HRESULT Deactivate() override {
    owner.DestroyWindow();
    return S_OK;
  }

  // The size comes from the page's dialog template in dialog units, converted to pixels with the
  // template's own font; the title is the string captionId_ of the resource module, and the caller
  // frees it.
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    *info = PROPPAGEINFO{};
    info->cb = sizeof *info;
    CModuleState* module = owner.GetResourceModule();
    if (!module) return E_UNEXPECTED;
    const forms::DialogTemplate* t = AfxFindDialogTemplate(module->ModulePath(), owner.GetDialogID());
    if (!t) return E_FAIL;
    forms::DialogBaseUnits units = forms::MeasureBaseUnits(forms::DialogFont(t->fontName, t->fontSize));
    info->size = CSize{units.toPixelsX(t->cx), units.toPixelsY(t->cy)};
    info->pszTitle = CoTaskMemStringUtf8(AfxLoadString(*module, owner.captionId_).str());
    return info->pszTitle ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT SetObjects(ULONG count, IUnknown** objects) override {
    // Every object must expose IDispatch; at the first that does not, E_NOINTERFACE is returned
    // and the previous objects stay. A count of 0 empties the list.
    if (count && !objects) return E_POINTER;
    std::vector<ComPtr<IDispatch>> found;
    for (ULONG i = 0; i < count; ++i) {
      ComPtr<IDispatch> d;
      if (!objects[i] || FAILED(objects[i]->QueryInterface(IID_IDispatch, d.put_void())))
        return E_NOINTERFACE;
      found.push_back(std::move(d));
    }
    owner.objects_ = std::move(found);
    // A page that is shown reloads its controls from the new objects and becomes clean, as after
    // Activate.
    if (owner.GetDialog() && count) {  // new objects while shown: their values
      owner.initializing_ = true;
      owner.UpdateData(FALSE);
      owner.initializing_ = false;
      owner.changed_.clear();
      owner.modified_ = FALSE;
    }
    return S_OK;
  }

  HRESULT Show(UINT command) override {
    forms::Dialog* d = owner.GetDialog();
    if (!d) return E_UNEXPECTED;
    d->setVisible(command != SW_HIDE);
    return S_OK;
  }

  HRESULT Move(const CRect* rect) override {
    if (!rect) return E_POINTER;
    forms::Dialog* d = owner.GetDialog();
    if (!d) return E_UNEXPECTED;
    // Pages stay where they were built; a frame places each page once.
    return rect->left == d->originX() && rect->top == d->originY() ? S_OK : E_NOTIMPL;
  }

  HRESULT IsPageDirty() override { return owner.modified_ ? S_OK : S_FALSE; }

  HRESULT Apply() override {
    // A clean page returns S_OK without touching the objects.
    if (!owner.modified_) return S_OK;
    if (!owner.GetDialog()) return E_UNEXPECTED;
    CCmdTarget::KeepAlive alive(owner);  // a control's handler may release the page
    // UpdateData(TRUE) drives the DDP_ calls, which queue the writes and then flush them.
    owner.UpdateData(TRUE);
    owner.changed_.clear();
    owner.modified_ = FALSE;
    return S_OK;
  }

  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(void*) override { return S_FALSE; }

  COlePropertyPage& owner;
};

const AFX_MSGMAP COlePropertyPage::messageMap{&CDialog::messageMap, {}};

COlePropertyPage::COlePropertyPage(UINT dialogId, UINT captionId)
    : CDialog(dialogId), page_(new XPropertyPage(*this)), captionId_(captionId) {}

COlePropertyPage::~COlePropertyPage() {
  DestroyWindow();
  objects_.clear();
  site_.reset();
  delete page_;
}

const AFX_MSGMAP* COlePropertyPage::GetMessageMap() const { return &messageMap; }

HRESULT COlePropertyPage::InternalQueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only IUnknown and IPropertyPage are answered.
  if (iid == IID_IUnknown || iid == IID_IPropertyPage)
    *ppv = static_cast<IPropertyPage*>(page_);
  else
    return E_NOINTERFACE;
  InternalAddRef();
  // The page's resources are those of the module its factory belongs to.
  if (!GetResourceModule()) SetResourceModule(GetModuleState());
  return S_OK;
}

BOOL COlePropertyPage::OnInitDialog() {
  CDialog::OnInitDialog();  // binds the controls of DDX_Control
  return FALSE;
}

BOOL COlePropertyPage::OnCommand(int id, int code) {
  if (CDialog::OnCommand(id, code)) return TRUE;
  // Edit and combo-box change notifications are consumed here; they mark the control changed
  // unless they come from filling the controls.
  if (code == forms::EN_CHANGE || code == forms::CBN_SELCHANGE || code == forms::CBN_EDITCHANGE) {
    if (!initializing_) {
      changed_.insert(id);
      SetModifiedFlag(TRUE);
    }
    return TRUE;
  }
  return FALSE;
}

void COlePropertyPage::SetModifiedFlag(BOOL modified) {
  // Only the step from clean to dirty notifies the site: two edits in a row send one
  // OnStatusChange.
  bool becameDirty = modified && !modified_;
  modified_ = modified;
  if (becameDirty && site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
}

HRESULT COlePropertyPage::ReadProperty(const char* name, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  // Values come from the first object only; without objects the read fails and out stays empty.
  if (objects_.empty()) return E_UNEXPECTED;
  IDispatch* d = objects_.front().get();
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = DispGetIdOfName(d, name, &id);
  if (FAILED(hr)) return hr;
  Variant raw;
  hr = DispGetProperty(d, id, raw.get());
  if (FAILED(hr)) return hr;
  // The value is coerced to vt, and a failed conversion is returned, so DDP_Text leaves the member
  // unchanged.
  return VariantChangeType(out, raw.get(), 0, vt);
}

void COlePropertyPage::QueueWrite(int id, const char* name, std::function<VARIANT()> value) {
  // Controls the user did not touch are not written back, so each object keeps its own value of an
  // untouched property.
  if (!IsControlChanged(id)) return;
  pending_.push_back(PendingWrite{name, std::move(value)});
}

void COlePropertyPage::FlushWrites() {
  std::vector<PendingWrite> writes;
  // pending_ is emptied before any write, so writes queued during a handler wait for the next
  // flush instead of joining this one.
  writes.swap(pending_);
  // Each object is held by this copy while it is written: a handler may change the page's
  // objects.
  const std::vector<ComPtr<IDispatch>> objects = objects_;
  for (const PendingWrite& w : writes) {
    for (const auto& object : objects) {
      DISPID id = DISPID_UNKNOWN;
      // An object without a property of that name is skipped.
      if (FAILED(DispGetIdOfName(object.get(), w.name, &id))) continue;
      // The value is made afresh for each object from the member it refers to.
      Variant value(w.value());
      DispPutProperty(object.get(), id, *value.get());
    }
  }
}

// ---- Property exchange ----

namespace {

COlePropertyPage* PageOf(CDataExchange* pDX) {
  return pDX ? dynamic_cast<COlePropertyPage*>(pDX->m_pDlgWnd) : nullptr;
}

}  // namespace

void DDP_Text(CDataExchange* pDX, int id, CString& member, const char* propertyName) {
  COlePropertyPage* page = PageOf(pDX);
  if (!page || !propertyName) return;
  if (pDX->m_bSaveAndValidate) {
    // The lambda refers to member itself, so the value written is the member's at flush time, and
    // the member must live until DDP_PostProcessing.
    page->QueueWrite(id, propertyName, [&member] { return MakeVariantString(member.str()); });
    return;
  }
  Variant v;
  // On a failed read, the member keeps its value.
  if (SUCCEEDED(page->ReadProperty(propertyName, VT_BSTR, v.get())))
    member = CString::FromBstr(v->bstrVal);
}

void DDP_Text(CDataExchange* pDX, int id, int& member, const char* propertyName) {
  COlePropertyPage* page = PageOf(pDX);
  if (!page || !propertyName) return;
  if (pDX->m_bSaveAndValidate) {
    page->QueueWrite(id, propertyName, [&member] { return MakeVariantI4(member); });
    return;
  }
  Variant v;
  if (SUCCEEDED(page->ReadProperty(propertyName, VT_I4, v.get()))) member = v->lVal;
}

// Must follow the DDP_ calls of a saving exchange; when loading it does nothing.
void DDP_PostProcessing(CDataExchange* pDX) {
  COlePropertyPage* page = PageOf(pDX);
  if (page && pDX->m_bSaveAndValidate) page->FlushWrites();
}

}  // namespace platform::afx

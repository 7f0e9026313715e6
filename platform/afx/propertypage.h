// Property pages: the page interface a host's property frame drives (IPropertyPage, with the
// frame's IPropertyPageSite), and COlePropertyPage, the framework's page: a CDialog built from
// a template of its module, with a caption from the module's string table, that exchanges its
// controls' values with the objects it edits by property name (DDP_*).
//
// Exchange by name: loading reads each property from the first object (GetIDsOfNames, then
// Invoke with DISPATCH_PROPERTYGET); applying writes, in exchange order, only the properties
// whose dialog controls the user changed since the page was loaded or last applied, into
// every object (DISPATCH_PROPERTYPUT).
#pragma once

#include <set>
#include <vector>

#include "platform/afx/dialog.h"
#include "platform/afx/module.h"
#include "platform/com/comptr.h"
#include "platform/com/objidl.h"

namespace platform::afx {

using com::LCID;
using com::VARIANT;
using com::VARTYPE;
using com::LPCOLESTR;
using com::LPOLESTR;

inline constexpr IID IID_IPropertyPage = com::MakeGuid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IPropertyPageSite =
    com::MakeGuid("{B196B28C-BAB4-101A-B69C-00AA00341D07}");

// What a page reports of itself; the receiver frees the strings (CoTaskMemFree).
struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;
  CSize size;  // pixels
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};

// OnStatusChange flags.
inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

// Show commands.
inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOW = 5;

// The frame's side, as a page sees it.
struct IPropertyPageSite : com::IUnknown {
  virtual HRESULT OnStatusChange(DWORD flags) = 0;
  virtual HRESULT GetLocaleID(LCID* lcid) = 0;
  virtual HRESULT GetPageContainer(com::IUnknown** container) = 0;
  virtual HRESULT TranslateAccelerator(void* msg) = 0;

 protected:
  ~IPropertyPageSite() = default;
};

struct IPropertyPage : com::IUnknown {
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  // Builds the page inside the parent window (a window of the forms runtime) at rect.
  virtual HRESULT Activate(HWND parent, const CRect* rect, BOOL modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  // The objects to edit; 0 objects lets go of them.
  virtual HRESULT SetObjects(ULONG count, com::IUnknown** objects) = 0;
  virtual HRESULT Show(UINT command) = 0;
  virtual HRESULT Move(const CRect* rect) = 0;
  // S_OK when changed since loaded or last applied, else S_FALSE.
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(LPCOLESTR helpDir) = 0;
  virtual HRESULT TranslateAccelerator(void* msg) = 0;

 protected:
  ~IPropertyPage() = default;
};

class COlePropertyPage : public CDialog, public CCmdTarget {
 public:
  COlePropertyPage(UINT dialogId, UINT captionId);
  ~COlePropertyPage() override;

  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  UINT GetDialogID() const { return GetTemplateID(); }
  UINT GetCaptionID() const { return captionId_; }

  // The base binds the controls and sets no focus; the page loads its values once built.
  BOOL OnInitDialog() override;
  // Commands of the controls: a change of an edit box or a combo box marks it changed.
  BOOL OnCommand(int id, int code) override;
  const AFX_MSGMAP* GetMessageMap() const override;

  // The objects being edited (their IDispatch).
  const std::vector<com::ComPtr<com::IDispatch>>& GetObjectArray() const { return objects_; }
  void SetModifiedFlag(BOOL modified = TRUE);
  BOOL IsModified() const { return modified_; }
  // Whether the user changed the control since the page was loaded or last applied.
  bool IsControlChanged(int id) const { return changed_.count(id) != 0; }

  HRESULT InternalQueryInterface(REFIID iid, void** ppv) override;

  // For DDP_*: a property of the first object converted to vt (into a cleared *out), and a
  // write recorded for DDP_PostProcessing.
  HRESULT ReadProperty(const char* name, VARTYPE vt, VARIANT* out);
  struct PendingWrite {
    std::string name;
    std::function<VARIANT()> value;  // the caller's to clear; read after the dialog exchange
  };
  void QueueWrite(int id, const char* name, std::function<VARIANT()> value);
  void FlushWrites();

 protected:
  static const AFX_MSGMAP messageMap;

 private:
  struct XPropertyPage;
  friend struct XPropertyPage;
  XPropertyPage* page_;
  UINT captionId_;
  com::ComPtr<IPropertyPageSite> site_;
  std::vector<com::ComPtr<com::IDispatch>> objects_;
  std::set<int> changed_;
  std::vector<PendingWrite> pending_;
  BOOL modified_ = FALSE;
  bool initializing_ = false;
};

// Property exchange of a page: pairs with the DDX_* of the same control, called before it.
void DDP_Text(CDataExchange* pDX, int id, CString& member, const char* propertyName);
void DDP_Text(CDataExchange* pDX, int id, int& member, const char* propertyName);
// Ends a page's exchange: when saving, writes the changed properties.
void DDP_PostProcessing(CDataExchange* pDX);

}  // namespace platform::afx

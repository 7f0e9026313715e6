#include "platform/afx/propertypage.h"

namespace platform::afx {

struct COlePropertyPage::XUnknown final : com::IUnknown {
  explicit XUnknown(COlePropertyPage& o) : owner(o) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    return owner.InternalQueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return owner.InternalAddRef(); }
  ULONG Release() override { return owner.InternalRelease(); }
  COlePropertyPage& owner;
};

COlePropertyPage::COlePropertyPage(UINT dialogId, UINT captionId)
    : unknown_(new XUnknown(*this)), dialogId_(dialogId), captionId_(captionId) {}

COlePropertyPage::~COlePropertyPage() { delete unknown_; }

HRESULT COlePropertyPage::InternalQueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return com::E_POINTER;
  if (iid == com::IID_IUnknown) {
    *ppv = static_cast<com::IUnknown*>(unknown_);
    InternalAddRef();
    return com::S_OK;
  }
  *ppv = nullptr;
  return com::E_NOINTERFACE;
}

}  // namespace platform::afx

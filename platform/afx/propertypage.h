// Base of property pages: a page object created by its class factory, built from a dialog
// template of its module, with a caption from the module's string table.
#pragma once

#include "platform/afx/module.h"

namespace platform::afx {

class COlePropertyPage : public CCmdTarget {
 public:
  COlePropertyPage(UINT dialogId, UINT captionId);
  ~COlePropertyPage() override;

  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  UINT GetDialogID() const { return dialogId_; }
  UINT GetCaptionID() const { return captionId_; }

  HRESULT InternalQueryInterface(REFIID iid, void** ppv) override;

 private:
  struct XUnknown;
  XUnknown* unknown_;
  UINT dialogId_;
  UINT captionId_;
};

}  // namespace platform::afx

// A component control placed on a form, the way a form designer places one: by class, at a
// position and size in the form's client area, shown or not.
//
// Load creates the control by its class, gives it the site, initialises it (new, or from a
// stored state) and activates it, which makes its window, owned by the form's handle (hidden
// when the control is not shown). Unload destroys the window first, then releases the control.
// A control without the activation or persistence interfaces is kept as it is, without a
// window. User-interface thread only.
#pragma once

#include "platform/afx/ocidl.h"
#include "platform/com/comptr.h"
#include "platform/com/objidl.h"
#include "platform/com/oleauto.h"

namespace platform::forms {
class Form;
}

namespace platform::afx {

class ControlSite {
 public:
  struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = true;
  };

  ControlSite(forms::Form& form, const CLSID& clsid, const Placement& placement);
  ~ControlSite();  // unloads
  ControlSite(const ControlSite&) = delete;
  ControlSite& operator=(const ControlSite&) = delete;

  // The form's load. `state` (when given) holds the control's stored properties, else the
  // control starts new. The error of the control's creation or activation; S_OK when it is
  // loaded already.
  HRESULT Load(com::IStream* state = nullptr);
  // A stored state in a stream (IPersistStreamInit) or by name in a property bag
  // (IPersistPropertyBag), with the log of the values the control cannot take from it; neither:
  // new.
  struct State {
    com::IStream* stream = nullptr;
    com::IPropertyBag* bag = nullptr;
    com::IErrorLog* log = nullptr;
  };
  // As Load; *stateResult gets what the control's own load or initialisation answered (a
  // damaged state leaves the control loaded with its defaults), E_NOINTERFACE when it has no
  // such persistence.
  HRESULT Load(const State& state, HRESULT* stateResult);
  // The form's unload; nothing when not loaded.
  void Unload();

  bool IsLoaded() const { return static_cast<bool>(control_); }
  // The control's automation interface; null when not loaded.
  com::IDispatch* Dispatch() const { return control_.get(); }
  // The control's window; null when it has none.
  HWND Window() const;
  // What the control last said of its window (IOleClientSite::OnShowWindow).
  bool IsShown() const;
  const Placement& placement() const { return placement_; }

 private:
  struct ClientSite;
  forms::Form& form_;
  CLSID clsid_;
  Placement placement_;
  com::ComPtr<ClientSite> site_;
  com::ComPtr<com::IDispatch> control_;
};

}  // namespace platform::afx

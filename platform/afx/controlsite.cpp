/*
 * Hosts a component control on a form. Load creates the control in process by class, attaches a
 * client site, loads or initialises its persisted state, then activates it at the placement
 * rectangle over the form's window. Unload deactivates, closes and releases it. control_ is set
 * only after every step of Load has succeeded, so IsLoaded, Dispatch and Window see a control only
 * then. site_ lives from Load until Unload or a failed activation.
 */
#include "platform/afx/controlsite.h"

#include "platform/com/unknown_impl.h"
#include "platform/forms/window.h"

namespace platform::afx {

using namespace platform::com;

// The site handed to the control. It accepts ShowObject without acting and records only the last
// OnShowWindow, which IsShown reads.
struct ControlSite::ClientSite final : UnknownImpl<IOleClientSite, IID_IOleClientSite> {
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(BOOL show) override {
    shown = show != FALSE;
    return S_OK;
  }
  bool shown = false;
};

ControlSite::ControlSite(forms::Form& form, const CLSID& clsid, const Placement& placement)
    : form_(form), clsid_(clsid), placement_(placement) {}

ControlSite::~ControlSite() { Unload(); }

HRESULT ControlSite::Load(IStream* state) { return Load(State{state, nullptr}, nullptr); }

HRESULT ControlSite::Load(const State& state, HRESULT* stateResult) {
  HRESULT ignored = S_OK;
  // Callers that pass no stateResult get a local sink, so the body can always write through the
  // pointer.
  if (!stateResult) stateResult = &ignored;
  *stateResult = S_OK;
  // A second Load on a loaded site does nothing and leaves *stateResult at S_OK.
  if (control_) return S_OK;
  ComPtr<IDispatch> control;
  HRESULT hr = CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                control.put_void());
  if (FAILED(hr)) return hr;
  if (!control) return E_UNEXPECTED;

  ComPtr<IOleObject> ole;
  // ole stays null when the control lacks IOleObject. That skips SetClientSite here and DoVerb
  // below.
  control->QueryInterface(IID_IOleObject, ole.put_void());
  site_ = ComPtr<ClientSite>::Attach(new ClientSite);
  if (ole) ole->SetClientSite(site_.get());

  // A damaged state leaves the control with its defaults, as its Load says.
  ComPtr<IPersistStreamInit> persist;
  ComPtr<IPersistPropertyBag> byName;
  // A property bag is used in preference to a stream when both are given.
  if (state.bag) {
    *stateResult = control->QueryInterface(IID_IPersistPropertyBag, byName.put_void());
    if (byName) *stateResult = byName->Load(state.bag, state.log);
  } else {
    *stateResult = control->QueryInterface(IID_IPersistStreamInit, persist.put_void());
    if (persist) *stateResult = state.stream ? persist->Load(state.stream) : persist->InitNew();
  }
  // With no stored state at all, a missing persistence interface is no error. When a state was
  // given, E_NOINTERFACE reaches the caller.
  if (*stateResult == E_NOINTERFACE && !state.bag && !state.stream) *stateResult = S_OK;

  if (ole) {
    // Right and bottom come from the size: x 10, y 20, width 100, height 50 give left 10, top 20,
    // right 110, bottom 70.
    const RECT position{placement_.x, placement_.y, placement_.x + placement_.width,
                        placement_.y + placement_.height};
    hr = ole->DoVerb(placement_.visible ? OLEIVERB_INPLACEACTIVATE : OLEIVERB_HIDE, site_.get(),
                     forms::FormWindow(form_), &position);
    // On a failed activation the control is closed and detached, and the local pointer releases it
    // on return. control_ stays null, so a later Load starts again from creation.
    if (FAILED(hr)) {
      ole->Close(OLECLOSE_NOSAVE);
      ole->SetClientSite(nullptr);
      site_.reset();
      return hr;
    }
  }
  control_ = std::move(control);
  return S_OK;
}

void ControlSite::Unload() {
  if (!control_) return;
  // Taken out first: the control's last events must not find the site half gone.
  ComPtr<IDispatch> control = std::move(control_);
  ComPtr<IOleInPlaceObject> inPlace;
  if (SUCCEEDED(control->QueryInterface(IID_IOleInPlaceObject, inPlace.put_void())))
    inPlace->InPlaceDeactivate();
  ComPtr<IOleObject> ole;
  if (SUCCEEDED(control->QueryInterface(IID_IOleObject, ole.put_void()))) {
    ole->Close(OLECLOSE_NOSAVE);
    ole->SetClientSite(nullptr);
  }
  // Releases the interfaces and the control's last reference held here before the site.
  inPlace.reset();
  ole.reset();
  control.reset();
  site_.reset();
}

HWND ControlSite::Window() const {
  if (!control_) return nullptr;
  ComPtr<IOleWindow> window;
  HWND h = nullptr;
  // A control without IOleWindow yields a null handle.
  if (SUCCEEDED(control_->QueryInterface(IID_IOleWindow, window.put_void()))) window->GetWindow(&h);
  return h;
}

// False before Load and after Unload, when there is no site.
bool ControlSite::IsShown() const { return site_ && site_->shown; }

}  // namespace platform::afx

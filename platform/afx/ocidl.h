// The interfaces between a control and its container: the container's site, the control's
// activation and in-place window, and connection points for its events. Only the members
// that the controls and hosts here use; the identities are Windows' own.
#pragma once

#include "platform/afx/afx.h"
#include "platform/com/com.h"

namespace platform::afx {

using com::CLSID;
using com::IID;
using com::IUnknown;
using com::REFIID;

inline constexpr IID IID_IOleClientSite = com::MakeGuid("{00000118-0000-0000-C000-000000000046}");
inline constexpr IID IID_IOleObject = com::MakeGuid("{00000112-0000-0000-C000-000000000046}");
inline constexpr IID IID_IOleWindow = com::MakeGuid("{00000114-0000-0000-C000-000000000046}");
inline constexpr IID IID_IOleInPlaceObject = com::MakeGuid("{00000113-0000-0000-C000-000000000046}");
inline constexpr IID IID_IConnectionPointContainer =
    com::MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IConnectionPoint = com::MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");

inline constexpr HRESULT CONNECT_E_NOCONNECTION = com::MakeHresult(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = com::MakeHresult(0x80040202);

// Verbs of IOleObject::DoVerb.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr LONG OLEIVERB_PROPERTIES = -7;

// IOleObject::Close.
inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;

// The container's side of one placed control.
struct IOleClientSite : IUnknown {
  // The control asks to be shown (its container makes it visible).
  virtual HRESULT ShowObject() = 0;
  // The control's window was shown (TRUE) or hidden (FALSE).
  virtual HRESULT OnShowWindow(BOOL show) = 0;

 protected:
  ~IOleClientSite() = default;
};

struct IOleObject : IUnknown {
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  // OLEIVERB_INPLACEACTIVATE and OLEIVERB_SHOW make the control's window in `parent` at
  // `position` (in the parent's client area) and show it; OLEIVERB_HIDE makes it hidden, or
  // hides it when it exists. A control's own verbs: 0 (edit) activates it as
  // OLEIVERB_UIACTIVATE does, 1 (properties) shows its property pages in a modal frame owned
  // by `parent`, as OLEIVERB_PROPERTIES does.
  virtual HRESULT DoVerb(LONG verb, IOleClientSite* site, HWND parent, const RECT* position) = 0;
  // Deactivates: the window is destroyed.
  virtual HRESULT Close(DWORD saveOption) = 0;

 protected:
  ~IOleObject() = default;
};

struct IOleWindow : IUnknown {
  // The window's handle; E_FAIL while there is none.
  virtual HRESULT GetWindow(HWND* window) = 0;

 protected:
  ~IOleWindow() = default;
};

struct IOleInPlaceObject : IOleWindow {
  // Destroys the window; the control stays, ready to be activated again.
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;

 protected:
  ~IOleInPlaceObject() = default;
};

struct IConnectionPointContainer;

// One outgoing interface of an object: sinks connect to it and are called in connection order.
struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // The sink is asked for the outgoing interface (or IDispatch); CONNECT_E_CANNOTCONNECT
  // when it has neither.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie that is not connected.
  virtual HRESULT Unadvise(DWORD cookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  // CONNECT_E_NOCONNECTION for an interface the object does not fire.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

}  // namespace platform::afx

// The control base class: its dispatch map of properties (with change notifications) and
// methods over the type library's description of its interface, events to connected sinks,
// persistence through property exchange with a modified flag, size, drawing into the
// control's image, the property browser's strings and the list of property pages.
//
// Interfaces a host gets by QueryInterface: IDispatch (also under the control's primary
// interface identity), IPersistStreamInit (and IPersist), IPersistPropertyBag,
// IPerPropertyBrowsing, ISpecifyPropertyPages, IOleObject, IOleInPlaceObject (and IOleWindow),
// IConnectionPointContainer (one connection point: the event interface);
// IID_COleControlObject gives the COleControl itself, for the framework's own host side
// (control site, tests).
//
// The control keeps a reference to itself for the length of every call from a host (its
// interfaces' methods, its window procedure) and while it fires an event, so that a host may
// release it from a handler. A control released with its window
// still alive destroys the window first (OnDestroy runs on the whole control).
#pragma once

#include <functional>
#include <vector>

#include "platform/afx/afx.h"
#include "platform/afx/gdi.h"
#include "platform/afx/module.h"
#include "platform/afx/ocidl.h"
#include "platform/afx/propexchange.h"
#include "platform/com/comptr.h"
#include "platform/com/objidl.h"
#include "platform/com/typelib.h"

namespace platform::afx {

using com::VARIANT;
using com::VARTYPE;

inline constexpr IID IID_COleControlObject = com::MakeGuid("{6A56DD8C-BA47-4D9A-87D7-A245F27A6651}");

class COleControl;

// A method's arguments, in their natural order, already coerced to the declared types.
class DispArgs {
 public:
  std::int16_t Short(std::size_t i) const { return values_.at(i).iVal; }
  std::int32_t Long(std::size_t i) const { return values_.at(i).lVal; }
  BOOL Bool(std::size_t i) const { return values_.at(i).boolVal ? TRUE : FALSE; }
  CString String(std::size_t i) const { return CString::FromBstr(values_.at(i).bstrVal); }
  // A by-reference long: the caller's variable (written back when the call returns).
  std::int32_t* LongRef(std::size_t i) const { return refs_.at(i); }
  std::size_t size() const { return values_.size(); }

 private:
  friend class COleControl;
  std::vector<VARIANT> values_;
  std::vector<std::int32_t*> refs_;
};

// One member of the dispatch map. The member's name, kind and types come from the
// interface's type description; the binding gives the code.
struct DispatchBinding {
  DISPID id;
  // Properties: the value (any type; converted to the declared one) and the store of a value
  // of the declared type (which runs the change notification).
  std::function<void(COleControl&, VARIANT*)> get;
  std::function<void(COleControl&, const VARIANT&)> put;
  // Methods: writes the result (any type; converted to the declared one) when there is one.
  std::function<void(COleControl&, DispArgs&, VARIANT*)> call;
};

struct DispatchMap {
  const com::TypeDescription* type;  // the control's dispatch interface
  std::vector<DispatchBinding> bindings;
};

// The event interface's description; events are fired by DISPID.
struct EventMap {
  const com::TypeDescription* type;
};

namespace detail {
void ToVariant(std::int16_t v, VARIANT* out);
void ToVariant(std::int32_t v, VARIANT* out);
void ToVariant(const CString& v, VARIANT* out);
// From a value of the declared type (VT_I2, VT_I4, VT_BOOL or VT_BSTR).
void FromVariant(const VARIANT& v, std::int16_t* out);
void FromVariant(const VARIANT& v, std::int32_t* out);  // a Boolean becomes TRUE or FALSE
void FromVariant(const VARIANT& v, CString* out);
}  // namespace detail

// A property held in a member, with its change notification (DISP_PROPERTY_NOTIFY).
template <class T, class M>
DispatchBinding DispPropertyNotify(DISPID id, M T::*member, void (T::*notify)()) {
  return DispatchBinding{
      id,
      [member](COleControl& c, VARIANT* out) { detail::ToVariant(static_cast<T&>(c).*member, out); },
      [member, notify](COleControl& c, const VARIANT& v) {
        T& self = static_cast<T&>(c);
        detail::FromVariant(v, &(self.*member));
        (self.*notify)();
      },
      nullptr};
}

// A method; fn(control, arguments, result).
template <class T>
DispatchBinding DispMethod(DISPID id, std::function<void(T&, DispArgs&, VARIANT*)> fn) {
  return DispatchBinding{id, nullptr, nullptr,
                         [fn](COleControl& c, DispArgs& a, VARIANT* r) {
                           fn(static_cast<T&>(c), a, r);
                         }};
}

class COleControl : public CCmdTarget {
 public:
  COleControl();
  ~COleControl() override;

  // ---- Identity, supplied by the control ----
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  virtual const DispatchMap& GetDispatchMap() const = 0;
  virtual const EventMap& GetEventMap() const = 0;
  // The registered type library (by its identity, in the locale).
  virtual HRESULT GetTypeLib(com::LCID lcid, com::ITypeLib** lib) = 0;
  virtual UINT GetTypeInfoCount() { return 1; }
  virtual UINT GetUserTypeNameID() = 0;
  virtual DWORD GetMiscStatus() = 0;

  enum ControlFlags : DWORD {
    fastBeginPaint = 0x1,
    clipPaintDC = 0x2,
    pointerInactive = 0x4,
    noFlickerActivate = 0x8,
    windowlessActivate = 0x10,
    canOptimizeDraw = 0x20,
  };
  virtual DWORD GetControlFlags() { return clipPaintDC; }

  // ---- Persistence ----
  virtual void DoPropExchange(CPropExchange* px);
  // Resets every property to the default of the exchange.
  virtual void OnResetState();
  BOOL ExchangeVersion(CPropExchange* px, DWORD version, BOOL convert = TRUE);
  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
  BOOL IsModified() const { return m_bModified; }

  // ---- Size and drawing ----
  void SetInitialSize(int cx, int cy);
  // Sets the size; a change reaches the control as WM_SIZE.
  BOOL SetControlSize(int cx, int cy);
  void GetControlSize(int* cx, int* cy) const;
  virtual BOOL OnSetExtent(const CSize& size);
  virtual void OnSetObjectRects(const CRect& position, const CRect& clip);
  // Redraws the control's image through OnDraw (erased to the background first).
  void InvalidateControl(const CRect* area = nullptr, BOOL erase = TRUE);
  virtual void OnDraw(CDC* pdc, const CRect& bounds, const CRect& invalid);
  // The control's image at its size, as last drawn (white before any drawing). Made when it is
  // asked for, so that a size a control only passes through costs nothing.
  const gdi::Image& GetControlImage() const;

  // ---- Window ----
  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  // Makes the control's window in `parent` at `position`'s top-left corner with the control's
  // size, then gives it `position` (OnSetObjectRects). WM_CREATE reaches OnCreate with m_hWnd
  // set. FALSE when a window exists already or OnCreate fails.
  BOOL CreateControlWindow(HWND parent, const CRect& position, BOOL visible);
  // Destroys the window (WM_DESTROY reaches OnDestroy); m_hWnd is null afterwards.
  void DestroyControlWindow();
  // The container's site (IOleObject::SetClientSite); null when the control is not placed.
  com::ComPtr<IOleClientSite> m_pClientSite;
  // Every message of the control's window; dispatches WM_CREATE, WM_DESTROY, WM_SIZE.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual int OnCreate(LPCREATESTRUCT create);
  virtual void OnDestroy();
  virtual void OnSize(UINT type, int cx, int cy);
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // ---- Events ----
  void FireEvent(DISPID dispid);
  // Connected sinks (IDispatch of the event interface), in the order they connected.
  HRESULT AdviseEventSink(com::IDispatch* sink, DWORD* cookie);
  HRESULT UnadviseEventSink(DWORD cookie);

  // ---- Property browser and pages ----
  virtual BOOL OnGetDisplayString(DISPID dispid, CString& text);
  virtual BOOL OnGetPredefinedStrings(DISPID dispid, CStringArray* strings, CDWordArray* cookies);
  virtual BOOL OnGetPredefinedValue(DISPID dispid, DWORD cookie, VARIANT* value);
  virtual const CLSID* GetPropPageIDs(ULONG& count);
  // The properties verb: the pages of GetPropPageIDs in a modal property frame owned by
  // parent, titled with the user type name. E_NOTIMPL without pages.
  HRESULT OnProperties(HWND parent);

  // ---- Automation, as IDispatch serves it ----
  HRESULT InvokeMember(DISPID dispid, WORD flags, com::DISPPARAMS* params, VARIANT* result,
                       com::EXCEPINFO* excepInfo, UINT* argErr);
  HRESULT GetIDsOfNames(com::LPOLESTR* names, UINT count, DISPID* dispids);

  // ---- Persistence, as IPersistStreamInit and IPersistPropertyBag serve it ----
  // A state that cannot be read leaves the defaults and gives STG_E_READFAULT.
  HRESULT LoadState(com::IStream* stream);
  HRESULT SaveState(com::IStream* stream);
  HRESULT LoadState(com::IPropertyBag* bag, com::IErrorLog* log);
  HRESULT SaveState(com::IPropertyBag* bag);

  HRESULT InternalQueryInterface(REFIID iid, void** ppv) override;
  void OnFinalRelease() override;

 protected:
  void InitializeIIDs(const IID* primary, const IID* events);

  BOOL m_bModified = FALSE;

 private:
  const DispatchBinding* FindBinding(DISPID dispid) const;
  const com::MemberDescription* FindMember(DISPID dispid) const;

  template <class I>
  struct Part : I {
    explicit Part(COleControl& o) : owner(o) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
      return owner.InternalQueryInterface(iid, ppv);
    }
    ULONG AddRef() override { return owner.InternalAddRef(); }
    ULONG Release() override { return owner.InternalRelease(); }
    COleControl& owner;
  };
  struct XDispatch;
  struct XPersistStreamInit;
  struct XPersistPropertyBag;
  struct XPerPropertyBrowsing;
  struct XSpecifyPropertyPages;
  struct XOleObject;
  struct XOleInPlaceObject;
  struct XConnectionPointContainer;
  struct XEventConnectionPoint;
  XDispatch* m_xDispatch;
  XPersistStreamInit* m_xPersist;
  XPersistPropertyBag* m_xPersistBag;
  XPerPropertyBrowsing* m_xBrowsing;
  XSpecifyPropertyPages* m_xPages;
  XOleObject* m_xOleObject;
  XOleInPlaceObject* m_xInPlace;
  XConnectionPointContainer* m_xPoints;
  XEventConnectionPoint* m_xEvents;
  HRESULT Load(CPropExchange& px);
  HRESULT Save(CPropExchange& px);
  HRESULT InitNew();
  // The verb's work: makes or shows/hides the window.
  HRESULT Activate(LONG verb, HWND parent, const RECT* position);

  IID m_primaryIID{};
  IID m_eventsIID{};
  int m_cx = 0, m_cy = 0;
  mutable gdi::Image m_image;
  com::ComPtr<com::ITypeInfo> m_typeInfo;
  struct Sink {
    DWORD cookie;
    com::ComPtr<com::IDispatch> sink;
  };
  std::vector<Sink> m_sinks;
  DWORD m_nextCookie = 1;
};

}  // namespace platform::afx

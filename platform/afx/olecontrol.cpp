/*
 * Implements an embeddable control whose COM interfaces are nested parts. Each part reaches the
 * control through `owner`, and InternalQueryInterface hands them out by IID. Automation calls go
 * through InvokeMember, which pairs a member description with a binding from the dispatch map,
 * converts arguments to the declared types and calls the binding's get, put or call. Stream and
 * property-bag persistence both run DoPropExchange through an exchange object, and the extent it
 * keeps (m_cx, m_cy) sizes both the cached drawing image and the window. Event sinks are kept with
 * cookies and called by FireEvent, and entry points that can run control code hold a KeepAlive for
 * the call.
 */
#include "platform/afx/olecontrol.h"

#include <cstring>

#include "platform/afx/propertyframe.h"
#include "platform/forms/window.h"

namespace platform::afx {

using namespace platform::com;

namespace detail {

// Wrap values for binding getters: 16-bit as VT_I2, 32-bit as VT_I4, strings as a BSTR.
void ToVariant(std::int16_t v, VARIANT* out) { *out = MakeVariantI2(v); }
void ToVariant(std::int32_t v, VARIANT* out) { *out = MakeVariantI4(v); }
void ToVariant(const CString& v, VARIANT* out) { *out = MakeVariantString(v.str()); }

// VT_I4 keeps only its low 16 bits, so 70000 becomes 4464; VT_BOOL gives its raw value, so true is
// -1; every other type is read as iVal.
void FromVariant(const VARIANT& v, std::int16_t* out) {
  *out = v.vt == VT_I4 ? std::int16_t(v.lVal) : v.vt == VT_BOOL ? v.boolVal : v.iVal;
}
// Unlike the 16-bit form, a VT_BOOL becomes 1 or 0 here; VT_I2 is widened and any other type is
// read as lVal.
void FromVariant(const VARIANT& v, std::int32_t* out) {
  *out = v.vt == VT_BOOL ? (v.boolVal ? TRUE : FALSE) : v.vt == VT_I2 ? v.iVal : v.lVal;
}
// Any variant that is not a BSTR yields an empty string.
void FromVariant(const VARIANT& v, CString* out) {
  *out = v.vt == VT_BSTR ? CString::FromBstr(v.bstrVal) : CString();
}

}  // namespace detail

namespace {

// Does nothing when the host passed no EXCEPINFO; otherwise every field but scode and the
// description ends up zero, and the caller owns the description BSTR.
void FillException(EXCEPINFO* info, SCODE scode, const CString& description) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->scode = scode;
  info->bstrDescription = description.AllocSysString();
}

}  // namespace

// ---- The interfaces, each forwarding to the control ----

struct COleControl::XDispatch final : Part<IDispatch> {
  using Part::Part;
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = owner.GetTypeInfoCount();
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    // The control exposes a single type info, at index 0.
    if (index != 0) return DISP_E_BADINDEX;
    // Cached after the first success, so later calls return it whatever their locale; a failure
    // leaves the cache empty and the next call tries again.
    if (!owner.m_typeInfo) {
      ComPtr<ITypeLib> lib;
      HRESULT hr = owner.GetTypeLib(lcid, lib.put());
      // Not registered for that locale: the library's own, from the control's module.
      if (FAILED(hr) && owner.GetModuleState() && !owner.GetModuleState()->ModulePath().empty())
        if (SUCCEEDED(LoadTypeLib(owner.GetModuleState()->ModulePath(), lib.put()))) hr = S_OK;
      if (FAILED(hr)) return hr;
      // The type info is the one describing the primary dispatch interface.
      hr = lib->GetTypeInfoOfGuid(owner.m_primaryIID, owner.m_typeInfo.put());
      if (FAILED(hr)) return hr;
    }
    *info = owner.m_typeInfo.get();
    (*info)->AddRef();
    return S_OK;
  }
  // The interface ID and locale are ignored; names are resolved against the dispatch map's type
  // description.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* dispids) override {
    return owner.GetIDsOfNames(names, count, dispids);
  }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    // Holds the control alive for the whole call, so member code that makes the host release it
    // cannot destroy it mid-call.
    KeepAlive alive(owner);
    return owner.InvokeMember(dispid, flags, params, result, excepInfo, argErr);
  }
};

struct COleControl::XPersistStreamInit final : Part<IPersistStreamInit> {
  using Part::Part;
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    return owner.GetClassID(clsid);
  }
  // S_OK means there are unsaved changes.
  HRESULT IsDirty() override { return owner.m_bModified ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override {
    KeepAlive alive(owner);
    return owner.LoadState(stream);
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    KeepAlive alive(owner);
    HRESULT hr = owner.SaveState(stream);
    // The dirty flag is cleared only when the save succeeded and the caller asked for it.
    if (SUCCEEDED(hr) && clearDirty) owner.m_bModified = FALSE;
    return hr;
  }
  // Gets the exact size by saving into a scratch memory stream, which is freed on release, and
  // reading its length; this costs a full save.
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    KeepAlive alive(owner);
    ComPtr<IStream> scratch;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, scratch.put());
    if (SUCCEEDED(hr)) hr = owner.SaveState(scratch.get());
    STATSTG st{};
    if (SUCCEEDED(hr)) hr = scratch->Stat(&st, 0);
    if (SUCCEEDED(hr)) *size = st.cbSize;
    return hr;
  }
  HRESULT InitNew() override {
    KeepAlive alive(owner);
    return owner.InitNew();
  }
};

struct COleControl::XPersistPropertyBag final : Part<IPersistPropertyBag> {
  using Part::Part;
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    return owner.GetClassID(clsid);
  }
  HRESULT InitNew() override {
    KeepAlive alive(owner);
    return owner.InitNew();
  }
  HRESULT Load(IPropertyBag* bag, IErrorLog* log) override {
    KeepAlive alive(owner);
    return owner.LoadState(bag, log);
  }
  // The third flag (save all properties) is ignored: every property in the exchange is written.
  HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL) override {
    KeepAlive alive(owner);
    HRESULT hr = owner.SaveState(bag);
    if (SUCCEEDED(hr) && clearDirty) owner.m_bModified = FALSE;
    return hr;
  }
};

struct COleControl::XPerPropertyBrowsing final : Part<IPerPropertyBrowsing> {
  using Part::Part;
  HRESULT GetDisplayString(DISPID dispid, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    KeepAlive alive(owner);
    CString s;
    // E_NOTIMPL when the control supplies no text for this property.
    if (!owner.OnGetDisplayString(dispid, s)) return E_NOTIMPL;
    *text = s.AllocSysString();
    return S_OK;
  }
  // No property is mapped to a page; the page is set to GUID_NULL when the pointer is given.
  HRESULT MapPropertyToPage(DISPID, CLSID* page) override {
    if (page) *page = GUID_NULL;
    return E_NOTIMPL;
  }
  HRESULT GetPredefinedStrings(DISPID dispid, CALPOLESTR* strings, CADWORD* cookies) override {
    // Outputs are made empty first, so every return leaves valid arrays.
    if (!strings || !cookies) return E_POINTER;
    *strings = CALPOLESTR{0, nullptr};
    *cookies = CADWORD{0, nullptr};
    KeepAlive alive(owner);
    CStringArray texts;
    CDWordArray values;
    if (!owner.OnGetPredefinedStrings(dispid, &texts, &values)) return E_NOTIMPL;
    // Only complete pairs are returned: 3 texts and 2 values give 2 entries.
    std::size_t n = texts.size() < values.size() ? texts.size() : values.size();
    // Both arrays and every string in them belong to the caller, who frees them with
    // CoTaskMemFree.
    auto* s = static_cast<LPOLESTR*>(CoTaskMemAlloc(n * sizeof(LPOLESTR)));
    auto* c = static_cast<DWORD*>(CoTaskMemAlloc(n * sizeof(DWORD)));
    if (!s || !c) {
      CoTaskMemFree(s);
      CoTaskMemFree(c);
      return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < n; ++i) {
      s[i] = CoTaskMemStringUtf8(texts[i].str());
      c[i] = values[i];
    }
    *strings = CALPOLESTR{ULONG(n), s};
    *cookies = CADWORD{ULONG(n), c};
    return S_OK;
  }
  HRESULT GetPredefinedValue(DISPID dispid, DWORD cookie, VARIANT* value) override {
    if (!value) return E_POINTER;
    KeepAlive alive(owner);
    // The cookie is one of the values handed out by GetPredefinedStrings for this property.
    return owner.OnGetPredefinedValue(dispid, cookie, value) ? S_OK : E_NOTIMPL;
  }
};

struct COleControl::XSpecifyPropertyPages final : Part<ISpecifyPropertyPages> {
  using Part::Part;
  HRESULT GetPages(CAUUID* pages) override {
    if (!pages) return E_POINTER;
    *pages = CAUUID{0, nullptr};
    ULONG count = 0;
    const CLSID* ids = owner.GetPropPageIDs(count);
    // A control with no pages succeeds with an empty list.
    if (count == 0 || !ids) return S_OK;
    auto* out = static_cast<GUID*>(CoTaskMemAlloc(count * sizeof(GUID)));
    if (!out) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i) out[i] = ids[i];
    *pages = CAUUID{count, out};
    return S_OK;
  }
};

struct COleControl::XOleObject final : Part<IOleObject> {
  using Part::Part;
  HRESULT SetClientSite(IOleClientSite* site) override {
    KeepAlive alive(owner);
    // Replaces any earlier site; null clears it.
    owner.m_pClientSite = ComPtr<IOleClientSite>(site);
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** site) override {
    if (!site) return E_POINTER;
    *site = owner.m_pClientSite.get();
    // S_OK even when no site is set, with the output null.
    if (*site) (*site)->AddRef();
    return S_OK;
  }
  // The site argument is ignored; notifications go to the site stored by SetClientSite.
  HRESULT DoVerb(LONG verb, IOleClientSite*, HWND parent, const RECT* position) override {
    KeepAlive alive(owner);
    // The control's verbs: 0 edits (activates in place), 1 shows the property pages.
    if (verb == OLEIVERB_PROPERTIES || verb == 1) return owner.OnProperties(parent);
    // Verb 0 and UIACTIVATE become INPLACEACTIVATE, so there is no separate UI-active state;
    // Activate returns E_NOTIMPL for any verb other than SHOW, HIDE or INPLACEACTIVATE.
    if (verb == OLEIVERB_PRIMARY || verb == OLEIVERB_UIACTIVATE) verb = OLEIVERB_INPLACEACTIVATE;
    return owner.Activate(verb, parent, position);
  }
  // The save option is ignored: nothing is saved, only the window is destroyed.
  HRESULT Close(DWORD) override {
    KeepAlive alive(owner);
    owner.DestroyControlWindow();
    return S_OK;
  }
};

struct COleControl::XOleInPlaceObject final : Part<IOleInPlaceObject> {
  using Part::Part;
  HRESULT GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = owner.m_hWnd;
    // The handle is written even when null, in which case E_FAIL.
    return owner.m_hWnd ? S_OK : E_FAIL;
  }
  HRESULT InPlaceDeactivate() override {
    KeepAlive alive(owner);
    owner.DestroyControlWindow();
    return S_OK;
  }
  HRESULT SetObjectRects(const RECT* position, const RECT* clip) override {
    if (!position) return E_POINTER;
    KeepAlive alive(owner);
    if (owner.m_hWnd) {
      forms::WindowRect r;
      forms::GetWindowRect(owner.m_hWnd, &r);
      // Keeps the window's current size, so this only moves it; the new size arrives through
      // OnSetObjectRects and SetControlSize.
      forms::SetWindowPos(owner.m_hWnd, position->left, position->top, r.width, r.height);
    }
    // With no clip rectangle, the position is passed as the clip.
    owner.OnSetObjectRects(*position, clip ? *clip : *position);
    return S_OK;
  }
};

struct COleControl::XEventConnectionPoint final : Part<IConnectionPoint> {
  using Part::Part;
  HRESULT GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = owner.m_eventsIID;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
    if (!container) return E_POINTER;
    // The container is the control's own, returned with a reference added.
    return owner.InternalQueryInterface(IID_IConnectionPointContainer,
                                        reinterpret_cast<void**>(container));
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    KeepAlive alive(owner);

    ComPtr<IDispatch> dispatch;
    // The sink's events interface is tried first, then IDispatch; either way it is held and called
    // as an IDispatch.
    if (FAILED(sink->QueryInterface(owner.m_eventsIID, dispatch.put_void())) &&
        FAILED(sink->QueryInterface(IID_IDispatch, dispatch.put_void())))
      return CONNECT_E_CANNOTCONNECT;
    return owner.AdviseEventSink(dispatch.get(), cookie);
  }
  HRESULT Unadvise(DWORD cookie) override {
    KeepAlive alive(owner);
    // Any failure to find the cookie is reported as CONNECT_E_NOCONNECTION.
    return SUCCEEDED(owner.UnadviseEventSink(cookie)) ? S_OK : CONNECT_E_NOCONNECTION;
  }
};

struct COleControl::XConnectionPointContainer final : Part<IConnectionPointContainer> {
  using Part::Part;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    // Only the events interface is offered, and GUID_NULL is refused even if m_eventsIID equals
    // it.
    if (iid != owner.m_eventsIID || iid == GUID_NULL) return CONNECT_E_NOCONNECTION;
    *point = owner.m_xEvents;
    (*point)->AddRef();
    return S_OK;
  }
};

// Each interface part is made once, bound to this control, and lives until the destructor deletes
// it.
COleControl::COleControl()
    : m_xDispatch(new XDispatch(*this)),
      m_xPersist(new XPersistStreamInit(*this)),
      m_xPersistBag(new XPersistPropertyBag(*this)),
      m_xBrowsing(new XPerPropertyBrowsing(*this)),
      m_xPages(new XSpecifyPropertyPages(*this)),
      m_xOleObject(new XOleObject(*this)),
      m_xInPlace(new XOleInPlaceObject(*this)),
      m_xPoints(new XConnectionPointContainer(*this)),
      m_xEvents(new XEventConnectionPoint(*this)) {}

// Sinks, the client site and the cached type info are let go before the parts are deleted.
COleControl::~COleControl() {
  m_sinks.clear();
  m_pClientSite.reset();
  m_typeInfo.reset();
  delete m_xDispatch;
  delete m_xPersist;
  delete m_xPersistBag;
  delete m_xBrowsing;
  delete m_xPages;
  delete m_xOleObject;
  delete m_xInPlace;
  delete m_xPoints;
  delete m_xEvents;
}

// With a window still present, the window is destroyed under a temporary reference, so references
// taken and dropped while its destruction is handled cannot bring the count back to zero during
// it.
void COleControl::OnFinalRelease() {
  if (m_hWnd) {
    // The window goes while the whole control is still there; the release that follows ends it.
    InternalAddRef();
    DestroyControlWindow();
    InternalRelease();
    return;
  }
  CCmdTarget::OnFinalRelease();
}

// A null argument leaves that IID as it was; the events IID must be set before FindConnectionPoint
// or Advise can match it.
void COleControl::InitializeIIDs(const IID* primary, const IID* events) {
  if (primary) m_primaryIID = *primary;
  if (events) m_eventsIID = *events;
}

HRESULT COleControl::InternalQueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown and the primary IID both yield the dispatch part, so it is the object's identity
  // pointer; IID_COleControlObject yields the C++ object itself, and each success adds one
  // reference.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == m_primaryIID)
    *ppv = static_cast<IDispatch*>(m_xDispatch);
  else if (iid == IID_IPersist || iid == IID_IPersistStreamInit)
    *ppv = static_cast<IPersistStreamInit*>(m_xPersist);
  else if (iid == IID_IPersistPropertyBag)
    *ppv = static_cast<IPersistPropertyBag*>(m_xPersistBag);
  else if (iid == IID_IPerPropertyBrowsing)
    *ppv = static_cast<IPerPropertyBrowsing*>(m_xBrowsing);
  else if (iid == IID_ISpecifyPropertyPages)
    *ppv = static_cast<ISpecifyPropertyPages*>(m_xPages);
  else if (iid == IID_IOleObject)
    *ppv = static_cast<IOleObject*>(m_xOleObject);
  else if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
    *ppv = static_cast<IOleInPlaceObject*>(m_xInPlace);
  else if (iid == IID_IConnectionPointContainer)
    *ppv = static_cast<IConnectionPointContainer*>(m_xPoints);
  else if (iid == IID_COleControlObject)
    *ppv = this;
  if (!*ppv) return E_NOINTERFACE;
  InternalAddRef();
  return S_OK;
}

// ---- Automation ----

const DispatchBinding* COleControl::FindBinding(DISPID dispid) const {
  // Linear search; the first binding with the ID wins.
  for (const auto& b : GetDispatchMap().bindings)
    if (b.id == dispid) return &b;
  return nullptr;
}

// Null when the dispatch map has no type description.
const MemberDescription* COleControl::FindMember(DISPID dispid) const {
  const TypeDescription* type = GetDispatchMap().type;
  if (!type) return nullptr;
  for (const auto& m : type->members)
    if (m.id == dispid) return &m;
  return nullptr;
}

HRESULT COleControl::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* dispids) {
  // A map without a type description is matched against an empty member list, so no null
  // description is ever dereferenced.
  static const TypeDescription kNoMembers{};
  const TypeDescription* type = GetDispatchMap().type;
  return com::GetIDsOfNames(type ? *type : kNoMembers, names, count, dispids);
}

namespace {

// What is wrong with an argument's references: E_POINTER for a by-reference variant without
// its pointer, E_INVALIDARG for a variant by reference that holds another one (which a host
// never passes); S_OK otherwise.
HRESULT CheckReferences(const VARIANT& v) {
  // Only by-reference variants need checking; a by-reference VARIANT holding a by-reference long
  // passes, one holding another by-reference VARIANT gives E_INVALIDARG.
  if (!(v.vt & VT_BYREF)) return S_OK;
  if (!v.byref) return E_POINTER;
  if ((v.vt & VT_TYPEMASK) != VT_VARIANT) return S_OK;
  const VARIANT& inner = *v.pvarVal;
  if (!(inner.vt & VT_BYREF)) return S_OK;
  if ((inner.vt & VT_TYPEMASK) == VT_VARIANT) return E_INVALIDARG;
  return inner.byref ? S_OK : E_POINTER;
}

}  // namespace

// The member description decides whether the ID exists and whether it is a property or a method;
// the binding supplies the code.
HRESULT COleControl::InvokeMember(DISPID dispid, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A null DISPPARAMS is treated as no arguments.
  if (!params) params = &none;
  // The arrays a host gives must hold what their counts say; named arguments are some of the
  // arguments.
  if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs) ||
      params->cNamedArgs > params->cArgs)
    return E_INVALIDARG;
  const MemberDescription* member = FindMember(dispid);
  const DispatchBinding* binding = FindBinding(dispid);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  // The result is emptied first, so every failure leaves it VT_EMPTY.
  if (result) VariantInit(result);
  // Reports the failing argument by its position in rgvarg, not by its declared position.
  auto fail = [&](HRESULT hr, UINT index) {
    if (argErr) *argErr = index;
    return hr;
  };
  // All arguments are checked before any member code runs.
  for (UINT i = 0; i < params->cArgs; ++i)
    if (HRESULT hr = CheckReferences(params->rgvarg[i]); FAILED(hr)) return fail(hr, i);

  try {
    if (member->kind == MemberDescription::Property) {
      // A property must have a getter even when it is only written.
      if (!binding || !binding->get) return DISP_E_MEMBERNOTFOUND;
      // When both put and get bits are set, the call is treated as a put.
      if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // The value alone, unnamed or named DISPID_PROPERTYPUT.
        if (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
          return fail(DISP_E_PARAMNOTFOUND, 0);
        if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        Variant value;
        // The value is converted to the property's declared type first: a VT_BSTR "5" for a VT_I4
        // property reaches put as 5.
        HRESULT hr = VariantChangeType(value.get(), &params->rgvarg[0], 0, member->vt);
        if (FAILED(hr)) return fail(hr, 0);
        binding->put(*this, *value.get());
        return S_OK;
      }
      // A property can also be read with DISPATCH_METHOD.
      if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
      if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
      if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
      Variant raw;
      binding->get(*this, raw.get());
      // Without a result pointer the value read is discarded.
      if (result) {
        HRESULT hr = VariantChangeType(result, raw.get(), 0, member->vt);
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    }

    // A method.
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
    if (!binding || !binding->call) return DISP_E_MEMBERNOTFOUND;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    const std::size_t n = member->params.size();
    // No optional arguments: the count must equal the declared parameter count exactly.
    if (params->cArgs != n) return DISP_E_BADPARAMCOUNT;

    DispArgs args;
    // values_ and refs_ are in declaration order; refs_ stays null except for by-reference
    // parameters.
    args.values_.resize(n);
    args.refs_.assign(n, nullptr);
    for (auto& v : args.values_) VariantInit(&v);
    // Clears every converted value on every exit, including early failures and exceptions.
    struct Cleanup {
      DispArgs& a;
      ~Cleanup() {
        for (auto& v : a.values_) VariantClear(&v);
      }
    } cleanup{args};
    // By-reference longs held in variants (as scripting hosts pass them): worked on here and
    // written back after the call.
    std::vector<std::int32_t> temps(n, 0);
    // The caller's variants that must receive the long after the call, or null.
    std::vector<VARIANT*> writeBack(n, nullptr);

    for (std::size_t i = 0; i < n; ++i) {
      // rgvarg holds arguments last-first: with three parameters, the first is rgvarg[2] and the
      // third rgvarg[0].
      const UINT index = UINT(n - 1 - i);
      VARIANT& arg = params->rgvarg[index];
      const VARTYPE want = member->params[i].vt;
      // The only by-reference parameter type accepted is a long.
      if (want & VT_BYREF) {
        const VARTYPE base = VARTYPE(want & ~VT_BYREF);
        if (base != VT_I4) return fail(DISP_E_TYPEMISMATCH, index);
        // A by-reference long is handed to the binding directly, so it writes straight into the
        // caller's storage.
        if (arg.vt == (VT_BYREF | VT_I4) && arg.plVal) {
          args.refs_[i] = arg.plVal;
        } else if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal) {
          VARIANT* inner = arg.pvarVal;
          if (inner->vt == (VT_BYREF | VT_I4) && inner->plVal) {
            args.refs_[i] = inner->plVal;
          } else {
            // Any other value in the variant is converted to a long: a BSTR "7" gives 7, and after
            // the call the variant is replaced by a VT_I4 holding the long's final value.
            Variant as;
            HRESULT hr = VariantChangeType(as.get(), inner, 0, VT_I4);
            if (FAILED(hr)) return fail(hr, index);
            temps[i] = as->lVal;
            args.refs_[i] = &temps[i];
            writeBack[i] = inner;
          }
        } else {
          return fail(DISP_E_TYPEMISMATCH, index);
        }
        continue;
      }
      HRESULT hr = VariantChangeType(&args.values_[i], &arg, 0, want);
      if (FAILED(hr)) return fail(hr, index);
    }

    Variant out;
    binding->call(*this, args, out.get());
    // Write-back happens only after a call that returned; if the binding throws, the caller's
    // variants keep their old contents.
    for (std::size_t i = 0; i < n; ++i) {
      if (!writeBack[i]) continue;
      // Frees what the variant held, such as a string, before it is overwritten.
      VariantClear(writeBack[i]);
      *writeBack[i] = MakeVariantI4(temps[i]);
    }
    // A void method leaves the result VT_EMPTY.
    if (result && member->vt != VT_VOID && member->vt != VT_EMPTY) {
      HRESULT hr = VariantChangeType(result, out.get(), 0, member->vt);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  } catch (const CException& e) {
    FillException(excepInfo, e.GetScode(), e.GetErrorMessage());
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {  // the framework's file and archive exceptions
    FillException(excepInfo, E_FAIL, CString(e.what()));
    return DISP_E_EXCEPTION;
  }
}

// ---- Persistence ----

void COleControl::DoPropExchange(CPropExchange* px) {
  // The stock state: the control's extent, in pixels.
  std::int32_t cx = m_cx, cy = m_cy;
  // The current extent is the default; on save the values are written, on load they are read into
  // cx and cy.
  PX_Long(px, "_ExtentX", cx, m_cx);
  PX_Long(px, "_ExtentY", cy, m_cy);
  // A loaded extent is applied only when both sides are in 1..32767; a stored 0 or 40000 leaves
  // the size as it was.
  if (px->IsLoading() && px->Succeeded() && cx > 0 && cy > 0 && cx <= 32767 && cy <= 32767)
    SetControlSize(cx, cy);
}

void COleControl::OnResetState() {
  // The same exchange serves load, save and reset, so one property list covers all three.
  CResetPropExchange px;
  DoPropExchange(&px);
}

BOOL COleControl::ExchangeVersion(CPropExchange* px, DWORD version, BOOL convert) {
  // The version is both the value exchanged and the version expected; the exchange object decides
  // the result.
  DWORD v = version;
  return px->ExchangeVersion(v, version, convert);
}

// Whatever happens the control ends clean; a failed load restores defaults and returns
// STG_E_READFAULT.
HRESULT COleControl::Load(CPropExchange& px) {
  DoPropExchange(&px);
  HRESULT hr = S_OK;
  if (!px.Succeeded()) {
    // A damaged or foreign state: the control starts from its defaults.
    OnResetState();
    hr = STG_E_READFAULT;
  }
  m_bModified = FALSE;
  return hr;
}

// The dirty flag is left alone; the interface parts clear it when asked.
HRESULT COleControl::Save(CPropExchange& px) {
  DoPropExchange(&px);
  return px.Succeeded() ? S_OK : STG_E_WRITEFAULT;
}

HRESULT COleControl::InitNew() {
  OnResetState();
  m_bModified = FALSE;
  return S_OK;
}

HRESULT COleControl::LoadState(IStream* stream) {
  if (!stream) return E_POINTER;
  CStreamPropExchange px(stream, true);
  return Load(px);
}

HRESULT COleControl::SaveState(IStream* stream) {
  if (!stream) return E_POINTER;
  CStreamPropExchange px(stream, false);
  return Save(px);
}

HRESULT COleControl::LoadState(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  CPropBagPropExchange px(bag, log, true);
  return Load(px);
}

HRESULT COleControl::SaveState(IPropertyBag* bag) {
  if (!bag) return E_POINTER;
  CPropBagPropExchange px(bag, nullptr, false);
  return Save(px);
}

// ---- Size and drawing ----

void COleControl::SetInitialSize(int cx, int cy) {
  // Negative sizes become 0; unlike SetControlSize, no window is touched and no WM_SIZE is sent.
  m_cx = cx > 0 ? cx : 0;
  m_cy = cy > 0 ? cy : 0;
  m_image = gdi::Image();
}

BOOL COleControl::SetControlSize(int cx, int cy) {
  // Zero is allowed, negatives are rejected.
  if (cx < 0 || cy < 0) return FALSE;
  const bool changed = cx != m_cx || cy != m_cy;
  if (changed) {
    m_cx = cx;
    m_cy = cy;
    m_image = gdi::Image();  // made again at the new size when it is drawn
  }
  if (m_hWnd) {
    // The window follows; its change of size reaches the control as WM_SIZE.
    forms::WindowRect r;
    forms::GetWindowRect(m_hWnd, &r);
    // The window is moved only when its size differs, keeping its position.
    if (r.width != cx || r.height != cy) forms::SetWindowPos(m_hWnd, r.x, r.y, cx, cy);
  } else if (changed) {
    // With no window, OnSize still learns of the change through a direct WM_SIZE.
    WindowProc(WM_SIZE, 0, MAKELPARAM(cx, cy));
  }
  return TRUE;
}

void COleControl::GetControlSize(int* cx, int* cy) const {
  if (cx) *cx = m_cx;
  if (cy) *cy = m_cy;
}

// The container's extent goes through the same rules as SetControlSize.
BOOL COleControl::OnSetExtent(const CSize& size) { return SetControlSize(size.cx, size.cy); }

// The clip rectangle is ignored; only the position's width and height are used.
void COleControl::OnSetObjectRects(const CRect& position, const CRect&) {
  SetControlSize(position.Width(), position.Height());
}

const gdi::Image& COleControl::GetControlImage() const {
  // The cached image is rebuilt, white, whenever its size no longer matches the control's extent.
  if (m_image.width() != m_cx || m_image.height() != m_cy)
    m_image = gdi::Image(m_cx, m_cy, gdi::Rgb(255, 255, 255));
  return m_image;
}

void COleControl::InvalidateControl(const CRect* area, BOOL erase) {
  CRect bounds{0, 0, m_cx, m_cy};
  // Makes sure the image has the current size before a device context draws on it.
  GetControlImage();
  CDC dc(&m_image);
  // Erasing paints the given area, or the whole control, white before OnDraw.
  if (erase) dc.FillSolidRect(area ? *area : bounds, gdi::Rgb(255, 255, 255));
  OnDraw(&dc, bounds, area ? *area : bounds);
}

void COleControl::OnDraw(CDC*, const CRect&, const CRect&) {}

// ---- Window ----

LRESULT COleControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_SIZE:
      // Width and height come from the low and high words of lParam.
      OnSize(UINT(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    default:
      return DefWindowProc(message, wParam, lParam);
  }
}

// Fails when a window already exists; the window is created at the position's top-left but with
// the current extent, then OnSetObjectRects sets the extent to the position's size, e.g. extent
// 100x50 with position (10,10)-(210,60) is created at 10,10 and then resized to 200x50.
BOOL COleControl::CreateControlWindow(HWND parent, const CRect& position, BOOL visible) {
  if (m_hWnd) return FALSE;
  CREATESTRUCT cs{m_cx, m_cy};
  forms::WindowCreate create;
  create.owner = parent;
  create.x = position.left;
  create.y = position.top;
  create.width = m_cx;
  create.height = m_cy;
  create.visible = visible != FALSE;
  create.createParams = &cs;
  const HWND window = forms::CreateWindow(create, [this](HWND h, UINT message, WPARAM w, LPARAM l) {
    // Set at WM_CREATE so OnCreate can use the handle before CreateWindow returns.
    if (message == WM_CREATE) m_hWnd = h;
    KeepAlive alive(*this);  // a handler may release the control
    const LRESULT result = WindowProc(message, w, l);
    // Cleared only after WM_DESTROY is handled, so OnDestroy still sees the handle.
    if (message == WM_DESTROY) m_hWnd = nullptr;
    return result;
  });
  if (!window) {
    // Cleared in case WM_CREATE set it before creation failed.
    m_hWnd = nullptr;
    return FALSE;
  }
  OnSetObjectRects(position, position);
  return TRUE;
}

void COleControl::DestroyControlWindow() {
  if (m_hWnd) forms::DestroyWindow(m_hWnd);
  // Cleared here too in case no WM_DESTROY came through the window procedure.
  m_hWnd = nullptr;
}

HRESULT COleControl::Activate(LONG verb, HWND parent, const RECT* position) {
  // Only SHOW, HIDE and INPLACEACTIVATE are handled; all other verbs return E_NOTIMPL.
  if (verb != OLEIVERB_SHOW && verb != OLEIVERB_HIDE && verb != OLEIVERB_INPLACEACTIVATE)
    return E_NOTIMPL;
  const bool show = verb != OLEIVERB_HIDE;
  if (!m_hWnd) {
    if (!position) return E_POINTER;
    // A position is needed only to create the window; HIDE with no window creates a hidden one.
    if (!CreateControlWindow(parent, *position, show)) return E_FAIL;
  } else {
    forms::ShowWindow(m_hWnd, show);
  }
  // The site hears of every successful show or hide, including one made by creation.
  if (m_pClientSite) m_pClientSite->OnShowWindow(show);
  return S_OK;
}

int COleControl::OnCreate(LPCREATESTRUCT) { return 0; }
void COleControl::OnDestroy() {}
void COleControl::OnSize(UINT, int, int) {}
LRESULT COleControl::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

// ---- Events ----

void COleControl::FireEvent(DISPID dispid) {
  KeepAlive alive(*this);  // a sink may release the control
  std::vector<ComPtr<IDispatch>> sinks;
  for (const auto& s : m_sinks) sinks.push_back(s.sink);  // a sink may disconnect while called
  for (const auto& sink : sinks) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Events carry no arguments; each sink's result is ignored.
    sink->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                 nullptr, nullptr);
  }
}

HRESULT COleControl::AdviseEventSink(IDispatch* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = m_nextCookie++;
  m_sinks.push_back(Sink{*cookie, ComPtr<IDispatch>(sink)});
  return S_OK;
}

HRESULT COleControl::UnadviseEventSink(DWORD cookie) {
  for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
    if (it->cookie == cookie) {
      // Only the first connection with this cookie is removed.
      m_sinks.erase(it);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

// ---- Property browser and pages ----

BOOL COleControl::OnGetDisplayString(DISPID, CString&) { return FALSE; }
BOOL COleControl::OnGetPredefinedStrings(DISPID, CStringArray*, CDWordArray*) { return FALSE; }
BOOL COleControl::OnGetPredefinedValue(DISPID, DWORD, VARIANT*) { return FALSE; }
const CLSID* COleControl::GetPropPageIDs(ULONG& count) {
  count = 0;
  return nullptr;
}

HRESULT COleControl::OnProperties(HWND parent) {
  ULONG count = 0;
  const CLSID* pages = GetPropPageIDs(count);
  // No pages means E_NOTIMPL, so the verb does nothing.
  if (!pages || count == 0) return E_NOTIMPL;
  InternalAddRef();  // the host may let go of the control while the frame is open
  IUnknown* object = nullptr;
  // The object handed to the frame is the control's identity, with a reference released after the
  // frame returns.
  InternalQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object));
  CModuleState* state = GetModuleState();
  // The caption is the control's user type name from its module's strings, or empty without module
  // state.
  std::u16string caption =
      state ? Utf16FromUtf8(AfxLoadString(*state, GetUserTypeNameID()).str()) : u"";
  HRESULT hr = OleCreatePropertyFrame(parent, 0, 0, caption.c_str(), 1, &object, count, pages, 0);
  object->Release();
  InternalRelease();
  return hr;
}

}  // namespace platform::afx

// A small control for the framework's tests: two properties with notifications and methods
// covering the argument kinds, over its own type description.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/afx/olecontrol.h"

namespace afxtest {

using namespace platform::afx;
using namespace platform::com;
using M = MemberDescription;

// kClass is what GetClassID reports. kIface names both the dispatch interface in TestType and the
// one passed to InitializeIIDs, so these two uses must stay the same GUID.
inline constexpr CLSID kClass = MakeGuid("{5F1A2B3C-0000-4000-8000-00000000AF01}");
inline constexpr IID kIface = MakeGuid("{5F1A2B3C-0000-4000-8000-00000000AF02}");

// The description is built once, on the first call, and every caller shares it by reference. Its
// DISPIDs (1 to 3 as properties, 10 to 13 as methods) are the keys that GetDispatchMap binds
// handlers to, so an entry added here also needs a binding there.
inline const TypeDescription& TestType() {
  static const TypeDescription type{
      kIface, TKIND_DISPATCH, TYPEFLAG_FDISPATCHABLE, "_DTest", "",
      {
          M{1, "Nombre", M::Property, VT_I2},
          M{2, "Texte", M::Property, VT_BSTR},
          M{3, "Drapeau", M::Property, VT_BOOL},
          M{10, "Ajoute", M::Method, VT_I4, {{"a", VT_I2}, {"b", VT_I4}, {"nom", VT_BSTR}}},
          M{11, "Position", M::Method, VT_BOOL,
            {{"numero", VT_I2}, {"pX", VT_BYREF | VT_I4}, {"pY", VT_BYREF | VT_I4}}},
          M{12, "Echoue", M::Method, VT_VOID},
          M{13, "PasEncore", M::Method, VT_BOOL},
      }};
  return type;
}

class TestControl : public COleControl {
 public:
  // The second IID is nullptr, so this control declares no event interface.
  TestControl() { InitializeIIDs(&kIface, nullptr); }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = kClass;
    return S_OK;
  }
  // Built once and shared by every instance. Each binding's DISPID must match a member of
  // TestType, which the map points to for names and argument types.
  const DispatchMap& GetDispatchMap() const override {
    using C = TestControl;
    static const DispatchMap map{
        &TestType(),
        {
            DispPropertyNotify(1, &C::nombre, &C::Changed),
            DispPropertyNotify(2, &C::texte, &C::Changed),
            DispPropertyNotify(3, &C::drapeau, &C::Changed),
            DispMethod<C>(10,
                          [](C& c, DispArgs& a, VARIANT* r) {
                            // Argument indexes follow the description's parameter order: 0 is a, 1
                            // is b, 2 is nom. The name is recorded before the sum is computed. For
                            // example, a = 1 and b = 2147483647 give -2147483648.
                            c.calls.push_back(a.String(2).str());
                            // Wraps as a 32-bit sum does (any values may come).
                            *r = MakeVariantI4(std::int32_t(std::uint32_t(a.Short(0)) +
                                                            std::uint32_t(a.Long(1))));
                          }),
            DispMethod<C>(11,
                          [](C&, DispArgs& a, VARIANT* r) {
                            *a.LongRef(1) = std::int32_t(std::uint32_t(*a.LongRef(1)) +
                                                         std::uint32_t(a.Short(0)));
                            *a.LongRef(2) = -7;
                            *r = MakeVariantBool(true);
                          }),
            DispMethod<C>(12,
                          [](C&, DispArgs&, VARIANT*) {
                            // Method 12 never returns a value. The handler throws, so the dispatch
                            // exception is the only way its call ends.
                            AfxThrowOleDispatchException(E_ACCESSDENIED_TEST, "refusé");
                          }),
            // 13 has no binding: not served yet.
        }};
    return map;
  }
  const EventMap& GetEventMap() const override {
    // A null event map, so this control fires no mapped events.
    static const EventMap map{nullptr};
    return map;
  }
  HRESULT GetTypeLib(LCID, ITypeLib** lib) override {
    // The out pointer is cleared before the failure result, so a caller never reads a stale
    // pointer.
    if (lib) *lib = nullptr;
    return E_NOTIMPL;
  }
  UINT GetUserTypeNameID() override { return 1; }
  DWORD GetMiscStatus() override { return 0; }
  void DoPropExchange(CPropExchange* px) override {
    // MAKELONG(0, 2) puts 2 in the high word, giving the version 0x00020000 for the exchange.
    ExchangeVersion(px, MAKELONG(0, 2));
    COleControl::DoPropExchange(px);
    // The last argument of each PX_ call is the default the exchange uses for that property.
    PX_Short(px, "Nombre", nombre, 5);
    PX_String(px, "Texte", texte, "défaut");
    PX_Bool(px, "Drapeau", drapeau, TRUE);
  }
  // A change's notification runs the host's handler first (as an event would), then marks the
  // control.
  void Changed() {
    // The host's handler runs before the count and the modified flag change, so inside it
    // notifications still holds the earlier count.
    if (onChanged) onChanged();
    ++notifications;
    SetModifiedFlag(TRUE);
  }
  static constexpr HRESULT E_ACCESSDENIED_TEST = MakeHresult(0x80070005);

  std::int16_t nombre = 0;
  CString texte;
  BOOL drapeau = FALSE;
  // Counts Changed calls, whichever of the three properties caused them.
  int notifications = 0;
  std::function<void()> onChanged;
  // The nom argument of each call to method 10, in call order.
  std::vector<std::string> calls;
};

// A new control, held by its IDispatch.
inline ComPtr<IDispatch> NewControl(TestControl** object = nullptr) {
  auto* c = new TestControl;
  ComPtr<IDispatch> disp;
  // The query adds the reference that disp holds. InternalRelease then drops one, so the returned
  // pointer is the control's last reference, and releasing it ends the control.
  c->InternalQueryInterface(IID_IDispatch, disp.put_void());
  c->InternalRelease();
  // The pointer handed out is non-owning and dangles once the returned IDispatch is released.
  if (object) *object = c;
  return disp;
}

}  // namespace afxtest

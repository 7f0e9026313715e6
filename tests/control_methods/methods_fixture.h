// A control made by the library linked into the test program, through its class factory, and
// driven through IDispatch as a host drives it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/quorvel_guids.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/com/objidl.h"
#include "platform/com/oleauto.h"
#include "tests/com/test_support.h"

extern "C" platform::com::HRESULT DllGetClassObject(const platform::com::CLSID& clsid,
                                                    const platform::com::IID& iid, void** ppv);
extern "C" platform::com::HRESULT DllCanUnloadNow();

namespace methodstest {

using namespace platform::com;

class ControlHost {
 public:
  ControlHost() { ctrl = NewControl(); }

  static ComPtr<IDispatch> NewControl() {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(quorvel::CLSID_Quorvel, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IDispatch> d;
    if (!factory) return d;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, d.put_void()), S_OK);
    ComPtr<IPersistStreamInit> persist;
    if (d && d->QueryInterface(IID_IPersistStreamInit, persist.put_void()) == S_OK) {
      EXPECT_EQ(persist->InitNew(), S_OK);
    }
    return d;
  }

  // Invokes a method with its arguments in their natural order, which it takes over and
  // frees (by-reference ones point at the caller's variables); the result in *result.
  HRESULT Call(DISPID id, std::vector<VARIANT> args, VARIANT* result,
               EXCEPINFO* exception = nullptr) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    HRESULT hr = ctrl->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result, exception, nullptr);
    for (auto& v : reversed) VariantClear(&v);
    return hr;
  }
  // A Boolean method's result as 1 or 0; -1 when the call fails or answers another type.
  int CallBool(DISPID id, std::vector<VARIANT> args) {
    Variant result;
    if (Call(id, std::move(args), result.get()) != S_OK || result->vt != VT_BOOL) return -1;
    return result->boolVal ? 1 : 0;
  }
  static VARIANT Str(const std::string& s) { return MakeVariantString(s); }
  static VARIANT I2(int v) { return MakeVariantI2(std::int16_t(v)); }
  static VARIANT I4(std::int32_t v) { return MakeVariantI4(v); }

  ComPtr<IDispatch> ctrl;
};

}  // namespace methodstest

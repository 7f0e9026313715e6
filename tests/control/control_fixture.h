// The control registered into the test program's prefix, and new controls made through the
// registry as a host makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "control/quorvel_guids.h"
#include "platform/afx/olecontrol.h"
#include "platform/com/comptr.h"
#include "platform/com/objidl.h"
#include "tests/com/test_support.h"

namespace controltest {

using namespace platform::com;
using platform::win::TRUE;

inline int Regsvr(const std::string& options) {
  // Both paths are wrapped in single quotes for the shell; -s runs the tool silently. The result
  // is std::system's status, which is 0 when the command succeeded.
  std::string command = std::string("'") + REGSVR_PATH + "' -s " + options + " '" + QUORVEL_PATH + "'";
  return std::system(command.c_str());
}

// A registered control, initialised as new (InitNew), held by its IDispatch.
class ControlTest : public ::testing::Test {
 protected:
  // Registers the control once per suite, before any test's SetUp creates one.
  static void SetUpTestSuite() { ASSERT_EQ(Regsvr(""), 0); }

  void SetUp() override { ctrl = NewControl(); }

  // Goes through the ProgID and CoCreateInstance as a host does. EXPECT rather than ASSERT is
  // used, since ASSERT cannot sit in a function returning a value, so failures return a null
  // pointer. initNew false leaves the control uninitialised for tests that load saved state.
  static ComPtr<IDispatch> NewControl(bool initNew = true) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("QUORVEL.QuorvelCtrl.1", &clsid), S_OK);
    ComPtr<IDispatch> d;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, d.put_void()),
              S_OK);
    if (d && initNew) {
      EXPECT_EQ(Persist(d.get())->InitNew(), S_OK);
    }
    return d;
  }
  static ComPtr<IPersistStreamInit> Persist(IDispatch* d) {
    ComPtr<IPersistStreamInit> p;
    EXPECT_EQ(d->QueryInterface(IID_IPersistStreamInit, p.put_void()), S_OK);
    return p;
  }
  // The framework's object behind the interfaces.
  static platform::afx::COleControl* Object(IDispatch* d) {
    platform::afx::COleControl* c = nullptr;
    EXPECT_EQ(d->QueryInterface(platform::afx::IID_COleControlObject, reinterpret_cast<void**>(&c)),
              S_OK);
    // The pointer stays valid only while the caller still holds d.
    if (c) c->InternalRelease();  // the test's own reference (ctrl) keeps it
    return c;
  }

  void Put(DISPID id, VARIANT value) {
    Variant owned(value);
    // The DISPID is streamed into the failure message.
    ASSERT_EQ(DispPutProperty(ctrl.get(), id, *owned.get()), S_OK) << id;
  }
  std::string Text(DISPID id) { return Text(ctrl.get(), id); }
  static std::string Text(IDispatch* d, DISPID id) {
    Variant v;
    EXPECT_EQ(DispGetProperty(d, id, v.get()), S_OK);
    EXPECT_EQ(v->vt, VT_BSTR);
    return Utf8FromBstr(v->bstrVal);
  }
  int Number(DISPID id) { return Number(ctrl.get(), id); }
  static int Number(IDispatch* d, DISPID id) {
    Variant v;
    EXPECT_EQ(DispGetProperty(d, id, v.get()), S_OK);
    // A VT_BOOL is returned as its raw boolVal, so true reads as −1.
    if (v->vt == VT_BOOL) return v->boolVal;
    EXPECT_EQ(v->vt, VT_I2) << id;
    return v->iVal;
  }
  // The code is always sent as VT_I2.
  void Action(int code) { Put(quorvel::dispidAction, MakeVariantI2(std::int16_t(code))); }

  // Replaced by each SetUp, and may be reassigned inside a test to get a fresh control.
  ComPtr<IDispatch> ctrl;
};

}  // namespace controltest

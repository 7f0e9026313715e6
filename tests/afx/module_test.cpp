// A module's factories and counts: class lookup, creation, locks, unloading.
#include <gtest/gtest.h>

#include "tests/afx/test_control.h"

using namespace afxtest;

namespace {

class TestFactory : public COleObjectFactory {
 public:
  explicit TestFactory(CModuleState& state)
      : COleObjectFactory(state, kClass, "TestControl", [] { return new TestControl; }, FALSE,
                          "Essai.Test.1") {}
  // Registration always succeeds, so UpdateRegistryAll below returns TRUE.
  BOOL UpdateRegistry(BOOL) override { return TRUE; }
};

}  // namespace

TEST(Module, FactoriesServeTheirClassesAndCountObjectsAndLocks) {
  static int anchor;
  // The state is built from the address of a static in the test program.
  CModuleState state(&anchor);
  bool busy = false;
  // The hook is read on each CanUnloadNow, so flipping busy changes the answer without a lock.
  state.busy = [&] { return busy; };
  {
    TestFactory factory(state);
    EXPECT_FALSE(state.ModulePath().empty());  // the test program's file
    IClassFactory* cf = nullptr;
    // kIface names an interface, not a class the state serves.
    EXPECT_EQ(state.GetClassObject(kIface, IID_IClassFactory, reinterpret_cast<void**>(&cf)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(cf, nullptr);
    ASSERT_EQ(state.GetClassObject(kClass, IID_IClassFactory, reinterpret_cast<void**>(&cf)),
              S_OK);
    EXPECT_EQ(state.CanUnloadNow(), S_FALSE);  // the factory is held
    ComPtr<IDispatch> d;
    // Any non-null outer unknown is refused, whatever it points at.
    IUnknown* outer = reinterpret_cast<IUnknown*>(cf);
    EXPECT_EQ(cf->CreateInstance(outer, IID_IDispatch, d.put_void()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(cf->CreateInstance(nullptr, IID_IClassFactory, d.put_void()), E_NOINTERFACE);
    EXPECT_EQ(state.ObjectCount(), 0);
    ASSERT_EQ(cf->CreateInstance(nullptr, IID_IDispatch, d.put_void()), S_OK);
    EXPECT_EQ(state.ObjectCount(), 1);
    ASSERT_EQ(cf->LockServer(TRUE), S_OK);
    // The lock keeps the module from unloading after both the factory and the object are released.
    cf->Release();
    d.reset();
    EXPECT_EQ(state.ObjectCount(), 0);
    EXPECT_EQ(state.CanUnloadNow(), S_FALSE);  // still locked
    ASSERT_EQ(cf->LockServer(FALSE), S_OK);
    EXPECT_EQ(state.CanUnloadNow(), S_OK);
    // A stray unlock does not offset a later lock.
    ASSERT_EQ(cf->LockServer(FALSE), S_OK);
    ASSERT_EQ(cf->LockServer(TRUE), S_OK);
    EXPECT_EQ(state.CanUnloadNow(), S_FALSE);
    ASSERT_EQ(cf->LockServer(FALSE), S_OK);
    EXPECT_EQ(state.CanUnloadNow(), S_OK);
    busy = true;
    EXPECT_EQ(state.CanUnloadNow(), S_FALSE);
    busy = false;
    EXPECT_EQ(COleObjectFactory::UpdateRegistryAll(state, TRUE), TRUE);
  }
  // Destroying the factory at the end of the scope takes it out of the state's list.
  EXPECT_TRUE(state.Factories().empty());
}

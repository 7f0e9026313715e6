// The control's window through its activation interfaces, its connection point, and the
// reference it keeps on itself while a host's handler may release it.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "platform/afx/ocidl.h"
#include "platform/forms/forms.h"
#include "platform/forms/window.h"
#include "tests/afx/test_control.h"

namespace {

using namespace afxtest;
namespace forms = platform::forms;

inline constexpr IID kEvents = MakeGuid("{5F1A2B3C-0000-4000-8000-00000000AF03}");

// The test control with an event interface, counting what reaches its window.
class EventControl : public TestControl {
 public:
  EventControl() { InitializeIIDs(&kIface, &kEvents); }
  int OnCreate(LPCREATESTRUCT cs) override {
    created = cs ? cs->cx : -1;
    return failCreate ? -1 : 0;
  }
  void OnDestroy() override {
    ++destroyed;
    if (onDestroy) onDestroy();
  }
  void OnSize(UINT, int cx, int cy) override {
    sizes.push_back({cx, cy});
    if (onSize) onSize();
    SetControlSize(20, 10);  // keeps its own size
  }
  int created = 0;
  int destroyed = 0;
  bool failCreate = false;
  std::vector<CSize> sizes;
  std::function<void()> onDestroy, onSize;
};

// A sink of the event interface that records the DISPIDs it is called with.
class Sink final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || (answersEvents && iid == kEvents)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    --refs;
    if (onRelease) onRelease();
    return refs;
  }
  HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    fired.push_back(id);
    if (onFire) onFire();
    return S_OK;
  }
  ULONG refs = 1;
  bool answersEvents = true;
  std::vector<DISPID> fired;
  std::function<void()> onFire, onRelease;
};

template <class I>
ComPtr<I> Query(IUnknown* u, REFIID iid) {
  ComPtr<I> p;
  EXPECT_EQ(u->QueryInterface(iid, p.put_void()), S_OK);
  return p;
}

ComPtr<IDispatch> NewEventControl(EventControl** object) {
  auto* c = new EventControl;
  ComPtr<IDispatch> d;
  c->InternalQueryInterface(IID_IDispatch, d.put_void());
  c->InternalRelease();
  *object = c;
  return d;
}

class ControlWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { forms::Application::Init(forms::Application::Mode::Headless); }
  forms::Form form{"hôte", 200, 150};
  HWND formWindow = forms::FormWindow(form);
};

TEST_F(ControlWindow, ActivationMakesTheWindowInTheFormAndDeactivationDestroysIt) {
  EventControl* c = nullptr;
  ComPtr<IDispatch> d = NewEventControl(&c);
  c->SetInitialSize(20, 10);
  auto ole = Query<IOleObject>(d.get(), IID_IOleObject);
  auto inPlace = Query<IOleInPlaceObject>(d.get(), IID_IOleInPlaceObject);
  HWND h = nullptr;
  EXPECT_EQ(inPlace->GetWindow(&h), E_FAIL);
  const int before = forms::LiveWindowCount();

  // Hidden, at its place, in the form's handle; the container's 60 × 40 snaps back.
  const RECT pos{30, 40, 90, 80};
  ASSERT_EQ(ole->DoVerb(OLEIVERB_HIDE, nullptr, formWindow, &pos), S_OK);
  ASSERT_EQ(inPlace->GetWindow(&h), S_OK);
  EXPECT_EQ(h, c->m_hWnd);
  EXPECT_EQ(c->created, 20);
  EXPECT_FALSE(forms::IsWindowVisible(h));
  EXPECT_EQ(forms::WindowForm(h), &form);
  forms::WindowRect r;
  ASSERT_TRUE(forms::GetWindowRect(h, &r));
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{30, 40, 20, 10}));
  ASSERT_FALSE(c->sizes.empty());
  EXPECT_EQ(c->sizes.front(), (CSize{60, 40}));

  // Showing it again makes no second window.
  EXPECT_EQ(ole->DoVerb(OLEIVERB_SHOW, nullptr, formWindow, &pos), S_OK);
  EXPECT_TRUE(forms::IsWindowVisible(h));
  EXPECT_EQ(c->created, 20);

  EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK);
  EXPECT_EQ(c->destroyed, 1);
  EXPECT_FALSE(forms::IsWindow(h));
  EXPECT_EQ(c->m_hWnd, nullptr);
  EXPECT_EQ(forms::LiveWindowCount(), before);
  EXPECT_EQ(ole->DoVerb(42, nullptr, nullptr, &pos), E_NOTIMPL);
}

TEST_F(ControlWindow, AFailedCreationLeavesNoWindow) {
  EventControl* c = nullptr;
  ComPtr<IDispatch> d = NewEventControl(&c);
  c->failCreate = true;
  const int before = forms::LiveWindowCount();
  const RECT pos{0, 0, 20, 10};
  EXPECT_EQ(Query<IOleObject>(d.get(), IID_IOleObject)->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                                               formWindow, &pos),
            E_FAIL);
  EXPECT_EQ(c->m_hWnd, nullptr);
  EXPECT_EQ(forms::LiveWindowCount(), before);
}

TEST_F(ControlWindow, ReleasedWithItsWindowTheControlDestroysItFirst) {
  EventControl* c = nullptr;
  ComPtr<IDispatch> d = NewEventControl(&c);
  int destroyedSeen = 0;
  c->onDestroy = [&] { ++destroyedSeen; };
  const RECT pos{0, 0, 20, 10};
  {
    auto ole = Query<IOleObject>(d.get(), IID_IOleObject);
    ASSERT_EQ(ole->DoVerb(OLEIVERB_HIDE, nullptr, formWindow, &pos), S_OK);
  }
  const HWND h = c->m_hWnd;
  d.reset();  // the last reference
  EXPECT_EQ(destroyedSeen, 1);
  EXPECT_FALSE(forms::IsWindow(h));
}

TEST_F(ControlWindow, AHandlerMayReleaseTheControlFromItsWindowProcedure) {
  EventControl* c = nullptr;
  ComPtr<IDispatch> d = NewEventControl(&c);
  const RECT pos{0, 0, 20, 10};
  ASSERT_EQ(Query<IOleObject>(d.get(), IID_IOleObject)
                ->DoVerb(OLEIVERB_HIDE, nullptr, formWindow, &pos),
            S_OK);
  const HWND h = c->m_hWnd;
  int destroyed = 0;
  c->onDestroy = [&] { ++destroyed; };
  // The size change's handler lets go of the host's last reference: the control finishes the
  // message, then its window goes, then the control (AddressSanitizer sees any use after).
  IDispatch* raw = d.Detach();
  c->onSize = [&] {
    if (raw) std::exchange(raw, nullptr)->Release();
  };
  forms::SetWindowPos(h, 0, 0, 21, 10);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(forms::IsWindow(h));
}

TEST(ConnectionPoint, SinksConnectByTheEventInterfaceOrIDispatchAndAreFiredInOrder) {
  EventControl* c = nullptr;
  ComPtr<IDispatch> d = NewEventControl(&c);
  auto container = Query<IConnectionPointContainer>(d.get(), IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(kIface, point.put()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(kEvents, point.put()), S_OK);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kEvents);
  ComPtr<IConnectionPointContainer> back;
  EXPECT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
  EXPECT_EQ(back.get(), container.get());

  Sink first, second;
  second.answersEvents = false;  // connects through IDispatch
  DWORD c1 = 0, c2 = 0;
  ASSERT_EQ(point->Advise(&first, &c1), S_OK);
  ASSERT_EQ(point->Advise(&second, &c2), S_OK);
  EXPECT_NE(c1, c2);
  c->FireEvent(3);
  EXPECT_EQ(first.fired, std::vector<DISPID>{3});
  EXPECT_EQ(second.fired, std::vector<DISPID>{3});

  EXPECT_EQ(point->Unadvise(c1), S_OK);
  EXPECT_EQ(point->Unadvise(c1), CONNECT_E_NOCONNECTION);
  c->FireEvent(4);
  EXPECT_EQ(first.fired, std::vector<DISPID>{3});
  EXPECT_EQ(second.fired, (std::vector<DISPID>{3, 4}));
  EXPECT_EQ(point->Unadvise(c2), S_OK);
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 1u);

  // Something that is not a dispatch interface cannot connect.
  struct NotASink final : IUnknown {
    HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  } none;
  DWORD cookie = 7;
  EXPECT_EQ(point->Advise(&none, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
}

TEST(ConnectionPoint, ASinkMayReleaseTheControlWhileItIsFired) {
  EventControl* c = nullptr;
  ComPtr<IDispatch> d = NewEventControl(&c);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(Query<IConnectionPointContainer>(d.get(), IID_IConnectionPointContainer)
                ->FindConnectionPoint(kEvents, point.put()),
            S_OK);
  Sink sink, later;
  DWORD cookie = 0, laterCookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  ASSERT_EQ(point->Advise(&later, &laterCookie), S_OK);
  point.reset();
  // The first sink lets go of the host's last reference; the second is still called, and the
  // control ends only when the firing is over.
  IDispatch* raw = d.Detach();
  sink.onFire = [&] {
    if (raw) std::exchange(raw, nullptr)->Release();
  };
  c->FireEvent(2);
  EXPECT_EQ(sink.fired, std::vector<DISPID>{2});
  EXPECT_EQ(later.fired, std::vector<DISPID>{2});
  EXPECT_EQ(sink.refs, 1u);  // the ended control let go of its sinks
  EXPECT_EQ(later.refs, 1u);
}

}  // namespace

namespace {

// A stored state of the test control with an extent of 30 × 20.
ComPtr<IStream> StateOf30By20() {
  const unsigned char bytes[] = {0, 0, 2, 0, 30, 0, 0, 0, 20, 0, 0, 0, 9, 0, 0, 0, 0, 0, 1};
  ComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  s->Write(bytes, sizeof bytes, nullptr);
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  return s;
}

TEST_F(ControlWindow, EveryCallFromAHostKeepsTheControlUntilItReturns) {
  // Each way in runs a handler that lets go of the host's last reference, the one it called
  // through; the control ends only once the call has returned (AddressSanitizer and valgrind
  // see any use after).
  struct Way {
    const char* name;
    // The interface called, with the reference the host keeps.
    std::function<IUnknown*(IDispatch*)> take;
    // Makes `release` run inside the call.
    std::function<void(EventControl&, Sink&, std::function<void()> release)> arm;
    std::function<HRESULT(IUnknown*)> call;
  };
  auto query = [](REFIID iid) {
    return [iid](IDispatch* d) {
      IUnknown* u = nullptr;
      d->QueryInterface(iid, reinterpret_cast<void**>(&u));
      return u;
    };
  };
  auto onSize = [](EventControl& c, Sink&, std::function<void()> release) {
    c.onSize = std::move(release);
  };
  const RECT pos{0, 0, 30, 20};
  DWORD cookie = 0;
  const Way ways[] = {
      {"a property put whose notification fires an event", query(IID_IDispatch),
       [](EventControl& c, Sink& sink, std::function<void()> release) {
         c.onChanged = [&c] { c.FireEvent(1); };
         sink.onFire = std::move(release);
       },
       [](IUnknown* u) {
         Variant v(MakeVariantString("x"));
         return DispPutProperty(static_cast<IDispatch*>(u), 2, *v.get());
       }},
      {"a load that changes the size", query(IID_IPersistStreamInit), onSize,
       [](IUnknown* u) {
         return static_cast<IPersistStreamInit*>(u)->Load(StateOf30By20().get());
       }},
      {"an activation that sizes the new window", query(IID_IOleObject), onSize,
       [&](IUnknown* u) {
         return static_cast<IOleObject*>(u)->DoVerb(OLEIVERB_HIDE, nullptr, formWindow, &pos);
       }},
      {"a disconnection whose sink lets go",
       [](IDispatch* d) -> IUnknown* {
         IConnectionPoint* point = nullptr;
         Query<IConnectionPointContainer>(d, IID_IConnectionPointContainer)
             ->FindConnectionPoint(kEvents, &point);
         return point;
       },
       [](EventControl&, Sink& sink, std::function<void()> release) {
         sink.onRelease = std::move(release);
       },
       [&](IUnknown* u) { return static_cast<IConnectionPoint*>(u)->Unadvise(cookie); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    EventControl* c = nullptr;
    ComPtr<IDispatch> d = NewEventControl(&c);
    Sink sink;
    {
      ComPtr<IConnectionPoint> point;
      ASSERT_EQ(Query<IConnectionPointContainer>(d.get(), IID_IConnectionPointContainer)
                    ->FindConnectionPoint(kEvents, point.put()),
                S_OK);
      ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    }
    IUnknown* raw = way.take(d.get());
    ASSERT_NE(raw, nullptr);
    d.reset();  // raw holds the host's only reference
    bool released = false;
    way.arm(*c, sink, [&] {
      if (!std::exchange(released, true)) raw->Release();
    });
    EXPECT_EQ(way.call(raw), S_OK);
    EXPECT_TRUE(released);
    EXPECT_EQ(sink.refs, 1u);  // the ended control let go of its sink
  }
}

}  // namespace

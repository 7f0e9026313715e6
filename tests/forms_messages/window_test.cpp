// Window handles, window procedures and posted messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/forms/forms.h"
#include "platform/forms/window.h"
#include "tests/platform_core/test_prefix.h"

using namespace platform::forms;

namespace {

// One message as the procedure received it; the defaulted == lets tests compare whole records.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Seen&) const = default;
};

// A window procedure that records every message.
struct Recorder {
  std::vector<Seen> seen;
  // Returned for WM_CREATE. −1 makes CreateWindow fail after sending WM_DESTROY.
  LRESULT answer_create = 0;
  WindowProc Proc() {
    // Every other message answers its own number + 1000, so a test can check that SendMessage
    // returns the procedure's result.
    return [this](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      seen.push_back({m, w, l});
      return m == WM_CREATE ? answer_create : LRESULT(m + 1000);
    };
  }
  // Only the message numbers, in arrival order.
  std::vector<UINT> Messages() const {
    std::vector<UINT> r;
    for (const Seen& s : seen) r.push_back(s.message);
    return r;
  }
};

class WindowTest : public testing::Test {
 protected:
  // Initialised once per suite, headless, so no display is needed.
  static void SetUpTestSuite() { Application::Init(Application::Mode::Headless); }
  // Pumping events first lets posted work finish; then no window may outlive the test.
  void TearDown() override {
    Application::DoEvents();
    EXPECT_EQ(LiveWindowCount(), 0);
  }
  TempPrefix prefix_;
};

TEST_F(WindowTest, CreateSendAndDestroyReachTheProcedureInOrder) {
  Recorder r;
  int param = 7;
  WindowCreate c;
  c.width = 32;
  c.height = 16;
  c.createParams = &param;
  HWND w = CreateWindow(c, r.Proc());
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindow(w));
  ASSERT_EQ(r.seen.size(), 1u);
  // WM_CREATE arrives inside CreateWindow, with wParam 0 and lParam pointing to createParams.
  EXPECT_EQ(r.seen[0], (Seen{WM_CREATE, 0, reinterpret_cast<LPARAM>(&param)}));
  // Sent messages run the procedure at once and return its answer.
  EXPECT_EQ(SendMessage(w, WM_USER, 1, 2), LRESULT(WM_USER + 1000));
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_EQ(r.Messages(), (std::vector<UINT>{WM_CREATE, WM_USER, WM_DESTROY}));
  // The dead handle answers nothing and is never handed out again.
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
  EXPECT_FALSE(SetWindowPos(w, 0, 0, 1, 1));
  // Default creation with no procedure still yields a handle, and it differs from the destroyed
  // one.
  HWND again = CreateWindow({}, nullptr);
  EXPECT_NE(again, w);
  DestroyWindow(again);
  // Handles that were never made are not windows either.
  EXPECT_FALSE(IsWindow(nullptr));
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(std::uintptr_t(0xDEADBEEF))));
  EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(std::uintptr_t(0xDEADBEEF)), WM_USER, 0, 0));
}

TEST_F(WindowTest, CreateAnsweredWithMinusOneFailsAfterDestroy) {
  Recorder r;
  r.answer_create = -1;
  // A −1 answer to WM_CREATE yields no handle, and WM_DESTROY is still sent before CreateWindow
  // returns.
  EXPECT_EQ(CreateWindow({}, r.Proc()), nullptr);
  EXPECT_EQ(r.Messages(), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
}

TEST_F(WindowTest, SizeIsSentOnlyWhenTheSizeChanges) {
  Recorder r;
  WindowCreate c;
  c.width = 100;
  c.height = 50;
  HWND w = CreateWindow(c, r.Proc());
  // Drops WM_CREATE so only the sizing messages remain.
  r.seen.clear();
  SetWindowPos(w, 10, 20, 100, 50);  // moved only
  SetWindowPos(w, 10, 20, 120, 50);
  SetWindowPos(w, 0, 0, 120, 50);  // moved only
  SetWindowPos(w, 0, 0, 120, 60);
  ASSERT_EQ(r.seen.size(), 2u);
  // lParam packs the width in the low word and the height in the high word.
  EXPECT_EQ(r.seen[0], (Seen{WM_SIZE, SIZE_RESTORED, MakeSizeParam(120, 50)}));
  EXPECT_EQ(LoWord(r.seen[1].lParam), 120);
  EXPECT_EQ(HiWord(r.seen[1].lParam), 60);
  WindowRect rect;
  ASSERT_TRUE(GetWindowRect(w, &rect));
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(rect.height, 60);
  DestroyWindow(w);
}

TEST_F(WindowTest, PostedMessagesFromOtherThreadsArriveInPostingOrder) {
  std::vector<std::pair<WPARAM, LPARAM>> got;
  HWND w = CreateWindow({}, [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER) got.emplace_back(wp, lp);
    return 0;
  });
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([=] {
      // Each thread posts its index as wParam and a sequence number as lParam.
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(PostMessage(w, WM_USER, WPARAM(t), LPARAM(i)));
    });
  // Messages are only delivered by the loop, never inside PostMessage.
  EXPECT_TRUE(got.empty());
  for (auto& th : threads) th.join();
  EXPECT_TRUE(got.empty());
  Application::DoEvents();
  ASSERT_EQ(got.size(), std::size_t(kThreads * kEach));
  std::vector<LPARAM> next(kThreads, 0);
  // Order is checked per thread, since interleaving across threads is free.
  for (auto [t, i] : got) EXPECT_EQ(i, next[t]++) << "thread " << t;
  DestroyWindow(w);
}

TEST_F(WindowTest, MessagesForADestroyedWindowAreDropped) {
  Recorder a, b;
  HWND wa = CreateWindow({}, a.Proc());
  HWND wb = CreateWindow({}, b.Proc());
  // Messages 1 and 3 for wa are queued before wa is destroyed, so they must be discarded.
  PostMessage(wa, WM_USER, 1, 0);
  PostMessage(wb, WM_USER, 2, 0);
  PostMessage(wa, WM_USER, 3, 0);
  DestroyWindow(wa);
  // Posting to a destroyed handle fails at once.
  EXPECT_FALSE(PostMessage(wa, WM_USER, 4, 0));
  Application::DoEvents();
  EXPECT_EQ(a.Messages(), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
  EXPECT_EQ(b.Messages(), (std::vector<UINT>{WM_CREATE, WM_USER}));
  DestroyWindow(wb);
}

TEST_F(WindowTest, AWindowDestroyedFromItsOwnMessageGetsNothingMore) {
  std::vector<UINT> seen;
  HWND w = CreateWindow({}, [&](HWND self, UINT m, WPARAM, LPARAM) -> LRESULT {
    seen.push_back(m);
    // Destroying itself sends WM_DESTROY immediately, inside this call; the queued WM_USER + 1 is
    // then dropped.
    if (m == WM_USER) DestroyWindow(self);
    if (m == WM_DESTROY) {
      // The handle stays valid during WM_DESTROY, yet new posts to it are refused and a nested
      // destroy sends nothing more.
      EXPECT_TRUE(IsWindow(self));  // still a window while it is told
      EXPECT_FALSE(PostMessage(self, WM_USER + 2, 0, 0));
      DestroyWindow(self);  // again from inside: nothing more
    }
    return 0;
  });
  PostMessage(w, WM_USER, 0, 0);
  PostMessage(w, WM_USER + 1, 0, 0);
  Application::DoEvents();
  EXPECT_EQ(seen, (std::vector<UINT>{WM_CREATE, WM_USER, WM_DESTROY}));
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowTest, AFormOwnsWindowsThatGoWithIt) {
  std::vector<std::pair<int, UINT>> seen;
  auto proc = [&](int who) {
    return [&seen, who](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
      seen.emplace_back(who, m);
      return 0;
    };
  };
  HWND child = nullptr, grandchild = nullptr;
  {
    Form form("owner", 200, 100);
    HWND fw = FormWindow(form);
    // The form's window handle is stable across calls.
    EXPECT_EQ(FormWindow(form), fw);
    EXPECT_EQ(WindowForm(fw), &form);
    WindowCreate c;
    c.owner = fw;
    child = CreateWindow(c, proc(1));
    c.owner = child;
    // Ownership chains: the grandchild's owner is the child, and WindowForm follows the chain up
    // to the form.
    grandchild = CreateWindow(c, proc(2));
    EXPECT_EQ(GetOwner(grandchild), child);
    EXPECT_EQ(WindowForm(grandchild), &form);
    // Queued before the form goes, so it must be dropped with the child.
    PostMessage(child, WM_USER, 0, 0);
  }
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
  Application::DoEvents();  // the message posted before the form went is dropped
  // Destroying the form destroys its owned windows, the child's WM_DESTROY before the
  // grandchild's.
  EXPECT_EQ(seen, (std::vector<std::pair<int, UINT>>{{1, WM_CREATE}, {2, WM_CREATE}, {1, WM_DESTROY}, {2, WM_DESTROY}}));
  // An owner that is not a window makes no window.
  WindowCreate c;
  // child is dead by now, so the creation fails.
  c.owner = child;
  EXPECT_EQ(CreateWindow(c, proc(3)), nullptr);
}

TEST_F(WindowTest, PostedMessagesRunInsideAModalLoop) {
  Form dialog("modal", 100, 100);
  std::atomic<bool> delivered{false};
  HWND w = CreateWindow({FormWindow(dialog)}, [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_USER) {
      delivered = true;
      dialog.hide();  // ends the modal loop
    }
    return 0;
  });
  std::thread poster;
  // The hook runs once the modal loop starts. Posting from another thread then checks that the
  // loop itself delivers queued messages.
  Application::SetModalHook([&](Form&) { poster = std::thread([w] { PostMessage(w, WM_USER, 0, 0); }); });
  dialog.showModal();
  Application::SetModalHook(nullptr);
  // Joined only after showModal returns, so the posting thread has surely been started.
  poster.join();
  EXPECT_TRUE(delivered);
  DestroyWindow(w);
}

}  // namespace

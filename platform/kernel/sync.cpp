/*
 * Builds in-process mutexes and counting semaphores from std::mutex and condition_variable. Each
 * object holds a shared_ptr to its State; named objects look up a static table of weak_ptrs, so
 * all live objects of a name share one State, and after the last one goes a later open of that
 * name makes a new one. Mutex records its owning thread and depth so that the owner can lock it
 * again; Semaphore keeps its count between 0 and its maximum. Both wait through WaitFor.
 */
#include "platform/kernel/sync.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace platform::kernel {

namespace {

// Waits on cv until pred holds or the time-out passes; kInfinite waits for ever.
template <typename Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeout_ms,
             Pred pred) {
    // kInfinite waits without a deadline; any other value is a time-out in milliseconds.
    if (timeout_ms == kInfinite) {
        cv.wait(lock, pred);
        return true;
    }
    // At the time-out this returns whatever pred gives then, so a condition met at the last moment
    // still counts.
    return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
}

// Process-wide table of named objects of one kind.
template <typename S>
std::shared_ptr<S> OpenNamed(std::string_view name, const std::function<std::shared_ptr<S>()>& make) {
    // An unnamed object is never entered in the table, so it is always private.
    if (name.empty()) return make();
    static std::mutex table_lock;
    static auto* table = new std::map<std::string, std::weak_ptr<S>>();  // never destroyed
    std::lock_guard<std::mutex> guard(table_lock);
    // operator[] creates an empty slot for a new name; a slot whose State has expired is refilled
    // below.
    auto& slot = (*table)[std::string(name)];
    if (auto existing = slot.lock()) return existing;
    // make runs only when no live State exists, so the arguments of a later opener, such as a
    // Semaphore's initial and maximum counts, have no effect on a shared State.
    auto created = make();
    slot = created;
    return created;
}

}  // namespace

struct Mutex::State {
    std::mutex lock;
    std::condition_variable cv;
    // Only meaningful while depth is above zero; it is reset to the empty id on the last release.
    std::thread::id owner;
    int depth = 0;
};

Mutex::Mutex(std::string_view name)
    : state_(OpenNamed<State>(name, [] { return std::make_shared<State>(); })) {}

Mutex::~Mutex() = default;

bool Mutex::Wait(uint32_t timeout_ms) {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(state_->lock);
    // The owner locking again only raises the depth; it never waits.
    if (state_->depth > 0 && state_->owner == self) {
        ++state_->depth;
        return true;
    }
    if (!WaitFor(state_->cv, lock, timeout_ms, [&] { return state_->depth == 0; })) return false;
    state_->owner = self;
    state_->depth = 1;
    return true;
}

bool Mutex::Release() {
    std::unique_lock<std::mutex> lock(state_->lock);
    // A release by a thread that does not hold the mutex changes nothing.
    if (state_->depth == 0 || state_->owner != std::this_thread::get_id()) return false;
    if (--state_->depth == 0) {
        state_->owner = std::thread::id();
        // Unlocked before the notify so the woken waiter can take the lock at once; one waiter is
        // enough because only one thread can own the mutex.
        lock.unlock();
        state_->cv.notify_one();
    }
    return true;
}

struct Semaphore::State {
    std::mutex lock;
    std::condition_variable cv;
    int count = 0;
    int maximum = 0;
};

Semaphore::Semaphore(int initial, int maximum, std::string_view name)
    : state_(OpenNamed<State>(name, [&] {
          auto s = std::make_shared<State>();
          // Clamped: a maximum of 0 becomes 1, and initial 5 with maximum 3 gives 3, while -2
          // gives 0.
          s->maximum = maximum < 1 ? 1 : maximum;
          s->count = initial < 0 ? 0 : (initial > s->maximum ? s->maximum : initial);
          return s;
      })) {}

Semaphore::~Semaphore() = default;

bool Semaphore::Wait(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(state_->lock);
    if (!WaitFor(state_->cv, lock, timeout_ms, [&] { return state_->count > 0; })) return false;
    --state_->count;
    return true;
}

bool Semaphore::Release(int n, int* previous) {
    std::unique_lock<std::mutex> lock(state_->lock);
    // The previous count is reported even when the release is refused.
    if (previous) *previous = state_->count;
    // Written as count > maximum - n so that count + n is never computed past the maximum: with
    // maximum 3, count 2 and n 2, 2 > 1 refuses.
    if (n < 1 || state_->count > state_->maximum - n) return false;
    state_->count += n;
    lock.unlock();
    // A single count can satisfy one waiter; several counts may satisfy several waiters, so all
    // are woken to re-check.
    if (n == 1)
        state_->cv.notify_one();
    else
        state_->cv.notify_all();
    return true;
}

int Semaphore::Count() const {
    std::lock_guard<std::mutex> lock(state_->lock);
    return state_->count;
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform::kernel

// Mutexes, counting semaphores, waits with time-outs and sleeps.
//
// Named objects are shared by name inside the process only: two processes that use the
// same name get objects of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::kernel {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A recursive mutex owned by the thread that holds it.
class Mutex {
public:
    // An empty name makes a private mutex; a named one is shared with every other
    // live Mutex of that name in the process.
    explicit Mutex(std::string_view name = {});
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // True when the calling thread holds the mutex; false on a time-out.
    bool Wait(uint32_t timeout_ms = kInfinite);
    // False when the calling thread does not hold it.
    bool Release();

    struct State;

private:
    std::shared_ptr<State> state_;
};

class Semaphore {
public:
    Semaphore(int initial, int maximum, std::string_view name = {});
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one count; false on a time-out.
    bool Wait(uint32_t timeout_ms = kInfinite);
    // Adds n; false (and no change) when the count would pass the maximum.
    bool Release(int n = 1, int* previous = nullptr);
    int Count() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

void Sleep(uint32_t ms);

}  // namespace platform::kernel

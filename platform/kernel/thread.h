// Threads with priorities.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::kernel {

enum class ThreadPriority { Lowest, BelowNormal, Normal, AboveNormal, Highest };

// A thread that starts at once. Destroying the object does not end the thread: a
// thread still running is detached and ends by itself.
class Thread {
public:
    explicit Thread(std::function<uint32_t()> proc);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // As far as the system allows (raising above normal may need privileges);
    // false when it was refused.
    bool SetPriority(ThreadPriority priority);
    ThreadPriority Priority() const;
    // True when the thread has ended within the time-out.
    bool Wait(uint32_t timeout_ms);
    bool Finished() const;
    uint32_t ExitCode() const;
    // True when called on this thread.
    bool IsCurrent() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform::kernel

/*
 * Wraps std::thread with a State shared between the Thread object and the running thread, guarded
 * by a mutex and a condition variable. The constructor blocks until the new thread has stored its
 * kernel thread id and std id and set started, so SetPriority and IsCurrent have valid ids as soon
 * as construction returns. When the procedure returns, the thread stores the exit code, sets
 * finished and wakes waiters. The destructor joins a finished thread and detaches one that is
 * still running or is the caller itself.
 */
#include "platform/kernel/thread.h"

#include <SDL.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::kernel {

struct Thread::State {
    std::mutex lock;
    std::condition_variable cv;
    bool started = false;
    bool finished = false;
    pid_t tid = 0;
    std::thread::id id;
    uint32_t exit_code = 0;
    ThreadPriority priority = ThreadPriority::Normal;
    std::thread thread;
};

Thread::Thread(std::function<uint32_t()> proc) : state_(std::make_shared<State>()) {
    auto state = state_;
    // Held until the wait below, so the new thread's first lock waits until the std::thread has
    // been stored in state.
    std::unique_lock<std::mutex> lock(state->lock);
    // The thread keeps the state alive, so a detached thread never touches freed memory.
    state->thread = std::thread([state, proc = std::move(proc)]() mutable {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            // The kernel thread id is what setpriority needs in order to act on this one thread.
            state->tid = static_cast<pid_t>(::syscall(SYS_gettid));
            state->id = std::this_thread::get_id();
            state->started = true;
        }
        // Notified after the guard is released; the constructor is waiting for started.
        state->cv.notify_all();
        const uint32_t code = proc();
        proc = nullptr;  // free what the procedure held before reporting the end
        SDL_TLSCleanup();  // what SDL keeps per thread (its error text) when the thread used it
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->exit_code = code;
            state->finished = true;
        }
        state->cv.notify_all();
    });
    // Returns only once the new thread has recorded its ids.
    state->cv.wait(lock, [&] { return state->started; });
}

Thread::~Thread() {
    std::thread t;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        // The std::thread is moved out under the lock, and the join or detach is done outside it.
        t = std::move(state_->thread);
    }
    if (!t.joinable()) return;
    // A thread cannot join itself, so destroying the object from its own thread detaches it.
    if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
        return;
    }
    bool finished;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        finished = state_->finished;
    }
    if (finished)
        t.join();  // it is past its procedure: returns at once
    else
        t.detach();
}

bool Thread::SetPriority(ThreadPriority priority) {
    // Indexed by enum order, so Lowest through Highest give nice values 10, 5, 0, -5 and -10.
    static const int kNice[] = {10, 5, 0, -5, -10};
    pid_t tid;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        // Once the thread has finished, its priority can no longer be set.
        if (state_->finished) return false;
        tid = state_->tid;
        // The requested priority is recorded even if the system refuses it, and Priority() then
        // reports it.
        state_->priority = priority;
    }
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[static_cast<int>(priority)]) == 0;
}

ThreadPriority Thread::Priority() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->priority;
}

bool Thread::Wait(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(state_->lock);
    // A thread waiting on itself can never see its own end, so the current flag is returned
    // without blocking.
    if (state_->id == std::this_thread::get_id()) return state_->finished;
    // Returns the finished flag at the time-out; a time-out of 0 just polls.
    return state_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [&] { return state_->finished; });
}

bool Thread::Finished() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->finished;
}

uint32_t Thread::ExitCode() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->exit_code;
}

bool Thread::IsCurrent() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->id == std::this_thread::get_id();
}

}  // namespace platform::kernel

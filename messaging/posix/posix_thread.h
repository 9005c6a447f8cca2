#pragma once
// A joinable thread with a chosen stack size; joined when it goes.

#include <cstddef>
#include <functional>
#include <pthread.h>
#include <span>

namespace tarnel {

class PosixThread {
public:
    PosixThread() noexcept = default;
    PosixThread(const PosixThread&) = delete;
    PosixThread& operator=(const PosixThread&) = delete;
    ~PosixThread() { join(); }

    // Starts `body`; false (nothing started, errno set) when the system refuses a thread, and
    // false with EBUSY while a thread started earlier has not been joined: a start never joins.
    bool start(std::function<void()> body, std::size_t stack_size = 0) noexcept;
    void join() noexcept;
    // Joins only if the thread has ended already; true when it is joined (or never ran).
    bool try_join() noexcept;
    // Started and not yet joined (it may have ended already).
    bool joinable() const noexcept { return started_; }
    static void join_all(std::span<PosixThread* const> threads) noexcept {
        for (PosixThread* thread : threads) thread->join();
    }

private:
    static void* trampoline(void* self) noexcept;

    std::function<void()> body_;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace tarnel

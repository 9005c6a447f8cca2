#pragma once
// A joinable thread with a chosen stack reservation; joined when it goes. The Windows
// counterpart of PosixThread, with the same interface.

#include <cstddef>
#include <functional>
#include <span>

namespace tarnel {

class Win32Thread {
public:
    Win32Thread() noexcept = default;
    Win32Thread(const Win32Thread&) = delete;
    Win32Thread& operator=(const Win32Thread&) = delete;
    ~Win32Thread() { join(); }

    // Starts `body` with `stack_size` bytes of address space reserved for its stack (0: the
    // exe's default, 2 MiB with MinGW); false when the system refuses a thread, and false while
    // a thread started earlier has not been joined: a start never joins.
    bool start(std::function<void()> body, std::size_t stack_size = 0) noexcept;
    void join() noexcept;
    // Joins only if the thread has ended already; true when it is joined (or never ran).
    bool try_join() noexcept;
    bool joinable() const noexcept { return handle_ != nullptr; }
    // Joins them all, a few dozen to each wait.
    static void join_all(std::span<Win32Thread* const> threads) noexcept;

private:
    static unsigned long __stdcall trampoline(void* self) noexcept;
    void release() noexcept;

    std::function<void()> body_;
    void* handle_ = nullptr;  // the thread's HANDLE
};

}  // namespace tarnel

/*
 * Runs a stored callable on a Win32 thread and keeps the thread's handle until a join gives it
 * back. A non-null handle_ means started and not yet joined: start() refuses while it is set, and
 * a join that succeeds ends in release(), which clears handle and body together. The new thread
 * reaches body_ through the object's address, so the object must stay where it is until the thread
 * has ended.
 */
#include "messaging/winsock/win32_thread.h"
#include "messaging/winsock/worker_thread.h"

#include <windows.h>

namespace tarnel {

bool Win32Thread::start(std::function<void()> body, std::size_t stack_size) noexcept {
    if (handle_) return false;
    // Stored before the thread is created, since the trampoline may call body_ before
    // CreateThread() has returned.
    body_ = std::move(body);
    // A reservation, not a commit: only the pages a worker touches cost memory.
    handle_ = ::CreateThread(nullptr, stack_size, &Win32Thread::trampoline, this,
                             stack_size > 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (!handle_) body_ = nullptr;
    return handle_ != nullptr;
}

void Win32Thread::join() noexcept {
    if (!handle_) return;
    ::WaitForSingleObject(handle_, INFINITE);
    release();
}

bool Win32Thread::try_join() noexcept {
    if (!handle_) return true;
    if (::WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) return false;
    release();
    return true;
}

void Win32Thread::join_all(std::span<Win32Thread* const> threads) noexcept {
    while (!threads.empty()) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        DWORD count = 0;
        std::size_t taken = 0;
        // Entries without a handle are passed over and use no place in the wait: 150 running
        // threads go as 64, 64 and 22.
        for (; taken < threads.size() && count < MAXIMUM_WAIT_OBJECTS; ++taken)
            if (threads[taken]->handle_) handles[count++] = threads[taken]->handle_;
        // Should the one wait fail, each is waited for on its own: none is released while it runs.
        const bool all_ended = count == 0 || ::WaitForMultipleObjects(count, handles, TRUE, INFINITE) != WAIT_FAILED;
        for (Win32Thread* thread : threads.first(taken)) {
            if (!all_ended)
                thread->join();
            else if (thread->handle_)
                thread->release();
        }
        threads = threads.subspan(taken);
    }
}

void Win32Thread::release() noexcept {
    ::CloseHandle(handle_);
    handle_ = nullptr;
    body_ = nullptr;
}

unsigned long __stdcall Win32Thread::trampoline(void* self) noexcept {
    static_cast<Win32Thread*>(self)->body_();
    return 0;
}

std::string last_thread_start_failure() {
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) return "Cannot allocate memory";
    return "error " + std::to_string(error);
}

}  // namespace tarnel

/*
 * Runs one function at a time on a Win32 thread. The function stays in the object, whose address
 * the new thread gets, so the object must outlive the run. Both ways of joining end in the same
 * clean-up, after which another start is possible.
 */
#include "messaging/winsock/win32_thread.h"
#include "messaging/winsock/worker_thread.h"

#include <windows.h>

namespace tarnel {

bool Win32Thread::start(std::function<void()> body, std::size_t stack_size) noexcept {
    if (handle_) return false;
    // Stored before the thread exists, because the thread may call it at once.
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
    // Last errors are kept per thread, so this must run on the thread whose start failed.
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) return "Cannot allocate memory";
    return "error " + std::to_string(error);
}

}  // namespace tarnel

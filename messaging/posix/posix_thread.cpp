/*
 * Runs a stored function on a pthread. The thread gets a pointer to the object, which must
 * therefore stay in place until join() or a successful try_join(); after either, start() may be
 * called again.
 */
#include "messaging/posix/posix_thread.h"
#include "messaging/posix/worker_thread.h"

#include <cerrno>
#include <cstring>

namespace tarnel {

bool PosixThread::start(std::function<void()> body, std::size_t stack_size) noexcept {
    if (started_) {
        errno = EBUSY;
        return false;
    }
    // Stored before the thread exists, as it may call body_ before pthread_create() returns.
    body_ = std::move(body);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (stack_size > 0) pthread_attr_setstacksize(&attr, stack_size);
    const int rc = pthread_create(&thread_, &attr, &PosixThread::trampoline, this);
    pthread_attr_destroy(&attr);
    started_ = rc == 0;
    if (!started_) {
        body_ = nullptr;
        // pthread_create() returns its error instead of setting errno; last_thread_start_failure()
        // reads it from there.
        errno = rc;
    }
    return started_;
}

void PosixThread::join() noexcept {
    if (!started_) return;
    pthread_join(thread_, nullptr);
    started_ = false;
    body_ = nullptr;
}

bool PosixThread::try_join() noexcept {
    if (!started_) return true;
    // While the thread still runs, started_ stays set, so a later call can join it.
    if (pthread_tryjoin_np(thread_, nullptr) != 0) return false;
    started_ = false;
    body_ = nullptr;
    return true;
}

void* PosixThread::trampoline(void* self) noexcept {
    static_cast<PosixThread*>(self)->body_();
    return nullptr;
}

std::string last_thread_start_failure() {
    // The English text whatever the locale, as every text of this layer is.
    const int error = errno;
    const char* text = ::strerrordesc_np(error);
    return text ? text : "error " + std::to_string(error);
}

}  // namespace tarnel

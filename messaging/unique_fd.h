#pragma once
// Owns one file descriptor and closes it once. No OS header here, so a window reaches it without
// reaching into a platform folder; the close is the platform's (posix/unique_fd.cpp).

#include <utility>

namespace tarnel {

// Closes `fd`, whatever the call returns: the descriptor is gone either way.
void close_fd(int fd) noexcept;

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd == fd_) return;  // closing it would leave this holding a closed (soon reused) fd
        int old = std::exchange(fd_, fd);
        if (old >= 0) close_fd(old);
    }

private:
    int fd_ = -1;
};

}  // namespace tarnel

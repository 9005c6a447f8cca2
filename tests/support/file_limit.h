#pragma once
// This process's soft open-files limit set for as long as an object lives: raised for a test that
// holds many sockets, or lowered to what a desktop login gives. The hard limit is never touched.

#include <cstddef>
#include <string>
#include <sys/resource.h>

namespace tarnel::test {

class SoftFileLimit {
public:
    // Sets the soft limit to exactly `soft`; see set() for when it cannot.
    explicit SoftFileLimit(std::size_t soft);
    ~SoftFileLimit();
    SoftFileLimit(const SoftFileLimit&) = delete;
    SoftFileLimit& operator=(const SoftFileLimit&) = delete;

    // Whether the limit is now what was asked; when not, why_not() says why in one line.
    bool set() const noexcept { return set_; }
    const std::string& why_not() const noexcept { return why_not_; }

    // The hard limit, the most a soft limit may be raised to.
    static std::size_t hard_limit();

private:
    rlimit old_{};
    bool set_ = false;
    std::string why_not_;
};

}  // namespace tarnel::test

/*
 * Changes the process's soft open-files limit in the constructor, keeps the old pair of limits so
 * the destructor can put it back, and turns a refusal into a stored reason instead of an
 * exception.
 */
#include "tests/support/file_limit.h"

#include <cerrno>
#include <cstring>

namespace tarnel::test {

SoftFileLimit::SoftFileLimit(std::size_t soft) {
    if (::getrlimit(RLIMIT_NOFILE, &old_) != 0) {
        why_not_ = std::string("cannot read the open-files limit: ") + std::strerror(errno);
        return;
    }
    if (old_.rlim_max != RLIM_INFINITY && soft > old_.rlim_max) {
        why_not_ = "needs a soft open-files limit of " + std::to_string(soft) + ", above the hard limit of " +
                   std::to_string(old_.rlim_max);
        return;
    }
    // Starts from the old pair so that the hard limit goes back to the kernel unchanged.
    rlimit wanted = old_;
    wanted.rlim_cur = soft;
    set_ = ::setrlimit(RLIMIT_NOFILE, &wanted) == 0;
    if (!set_)
        why_not_ = "cannot set the soft open-files limit to " + std::to_string(soft) + ": " + std::strerror(errno);
}

SoftFileLimit::~SoftFileLimit() {
    if (set_) ::setrlimit(RLIMIT_NOFILE, &old_);
}

std::size_t SoftFileLimit::hard_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    // No hard limit becomes the largest size_t, so callers can compare sizes; 0 means the limit
    // could not be read.
    return limit.rlim_max == RLIM_INFINITY ? static_cast<std::size_t>(-1) : limit.rlim_max;
}

}  // namespace tarnel::test

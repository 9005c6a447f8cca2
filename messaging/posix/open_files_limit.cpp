#include "messaging/open_files_limit.h"

#include <sys/resource.h>

namespace tarnel {

std::uint64_t raise_open_files_limit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == limit.rlim_max) return limit.rlim_cur;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // It fails only where the hard limit is above what the kernel allows a process; the program
    // then runs with the limit it was given.
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : before;
}

}  // namespace tarnel

/*
 * Picks one of two fixed sets of counts by the environment variable TARNEL_STRESS, looked up on
 * each call; any value but exactly "full" gives the bounded set.
 */
#include "tests/stress/stress_counts.h"

#include <cstdlib>
#include <string_view>

namespace tarnel::stress {

const StressCounts& stress_counts() {
    using namespace std::chrono_literals;
    static const StressCounts bounded{false, 2000, 64, 200, 100, 100, 200, 120s};
    static const StressCounts full{true, 10000, 64, 2000, 100, 1000, 1000, 600s};
    const char* choice = std::getenv("TARNEL_STRESS");
    return choice && std::string_view(choice) == "full" ? full : bounded;
}

}  // namespace tarnel::stress

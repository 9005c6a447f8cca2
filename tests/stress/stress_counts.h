#pragma once
// How hard the stress suite pushes: bounded counts by default, so `make test` stays within a few
// minutes; the full counts when TARNEL_STRESS=full (`make stress`).

#include <chrono>
#include <cstddef>

namespace tarnel::stress {

struct StressCounts {
    bool full;
    std::size_t idle_connections;   // held at once, then stopped
    int senders;                    // each sends one message per connection
    int messages_per_sender;
    int streams;                    // long connections, many lines each
    int lines_per_stream;
    int fault_connections;          // connections per fault kind
    std::chrono::seconds patience;  // the longest wait for any one stage
};

const StressCounts& stress_counts();

}  // namespace tarnel::stress

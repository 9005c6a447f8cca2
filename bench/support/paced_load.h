#pragma once
// A bounded, paced load: a fixed number of one-line connections at a fixed rate, shared out
// over client threads. Each message is a new connection that writes "abc\r\n" and closes.

#include <chrono>
#include <cstdint>
#include <netinet/in.h>

namespace tarnel::bench {

struct PacedLoad {
    int rate_per_s = 0;
    std::chrono::milliseconds duration{2000};
    int threads = 16;
    // Messages not yet begun this long after the start are given up (and count as not sent).
    std::chrono::milliseconds give_up_after{3000};
    // Once one connect takes longer than this, or one message fails, the load is spoiled and
    // every client stops: the rest would tell nothing more.
    double spoiled_connect_ms = 200;
};

struct LoadOutcome {
    std::uint64_t offered = 0;  // rate times duration
    std::uint64_t sent = 0;     // connected and written
    std::uint64_t failed = 0;   // connect or write failed
    double max_connect_ms = 0;

    // Every message offered went out, none failed and no connect was slow.
    bool clean(double slow_connect_ms) const {
        return failed == 0 && sent == offered && max_connect_ms <= slow_connect_ms;
    }
};

LoadOutcome offer_paced_load(const sockaddr_in& target, const PacedLoad& load);

}  // namespace tarnel::bench

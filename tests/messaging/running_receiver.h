#pragma once
// The receiver's suites' fixtures, shared by the portable cases and the POSIX-only ones.

#include "messaging/tcp_server.h"

#include "tests/support/receiver_handlers.h"
#include "tests/support/poll_until.h"

#include <chrono>
#include <cstddef>

namespace tarnel::test {

// A stack no system can map: a thread asked for with it cannot start.
inline constexpr std::size_t kUnmappableStack = std::size_t{1} << 50;

inline bool threads_can_be_refused() {
    WorkerThread probe;
    return !probe.start([] {}, kUnmappableStack);
}

// The window's handler in miniature: one non-blank line per run, handed to a collector.
inline TIdServerThreadEvent collect_into(LineCollector& collector) {
    return [&collector](TIdPeerThread& thread) { collector.add(thread.Connection().ReadNonBlankLine(2147483647)); };
}

// A receiver on a free loopback port, started.
struct RunningReceiver {
    explicit RunningReceiver(int port = 0) {
        server.DefaultPort = port;
        server.OnExecute = collect_into(collector);
        server.SetActive(true);
    }
    int port() const { return server.BoundPort(); }
    bool wait_for_workers(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return poll_until([&] { return server.WorkerCount() == count; }, timeout);
    }

    LineCollector collector;
    TIdTCPServer server;
};

}  // namespace tarnel::test

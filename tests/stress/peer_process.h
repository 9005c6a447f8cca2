#pragma once
// The stress peer (stress_peer.cpp) as a child process: its own fd table for the client sockets,
// driven by one-line commands on its stdin.

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace tarnel::stress {

class PeerProcess {
public:
    // Starts the peer against 127.0.0.1:port. Check running() afterwards.
    explicit PeerProcess(int port);
    // Ends the peer's input, so it closes its sockets and exits; kills it if it lingers.
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool running() const noexcept { return child_ != nullptr; }

    // Sends one command and returns the peer's answer; empty when none came within `timeout`.
    std::string ask(const std::string& command, std::chrono::milliseconds timeout);

    // Kills the peer at once and reaps it: the system closes its sockets, as for a crashed client.
    void kill();

private:
    std::unique_ptr<test::ChildProcess> child_;  // none once it has ended
};

}  // namespace tarnel::stress

#include "tests/stress/peer_process.h"

#include <csignal>
#include <system_error>

namespace tarnel::stress {

PeerProcess::PeerProcess(int port) {
    // A peer that died would turn the next command into a SIGPIPE; a failed write is enough.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        child_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{TARNEL_STRESS_PEER, std::to_string(port)},
                                                      test::ChildProcess::Stderr::shared);
    } catch (const std::system_error&) {
        // running() says so
    }
}

PeerProcess::~PeerProcess() {
    if (!running()) return;
    child_->close_input();
    child_->wait_exit(test::Clock::now() + std::chrono::seconds(30));  // else killed as it goes
}

std::string PeerProcess::ask(const std::string& command, std::chrono::milliseconds timeout) {
    if (!running() || !child_->write_line(command)) return std::string();
    return child_->read_line(test::Clock::now() + timeout).value_or(std::string());
}

void PeerProcess::kill() {
    child_.reset();  // kills and reaps it
}

}  // namespace tarnel::stress

#pragma once
// A window program driven over its stdin, as tests/two_hosts/peer_main.cpp takes commands, with
// its events awaited one by one. Every wait has a deadline: a window that hangs fails the test
// and is killed with this object.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace tarnel::test {

class WindowPeer {
public:
    // Generous by default: a copy built with the sanitizers takes seconds to bring its window up.
    WindowPeer(std::string name, const std::vector<std::string>& argv,
               std::chrono::seconds step_timeout = std::chrono::seconds(30));

    void command(const std::string& line);

    // Waits for `event`. Fails at once on another event of the same kind, on a box that was not
    // awaited, or at the end of the peer's output; at the step's time-out otherwise.
    ::testing::AssertionResult expect(const std::string& event);

    // The exit command; the peer's exit code once it has ended.
    std::optional<int> quit();

    pid_t pid() const { return process_.pid(); }

private:
    ::testing::AssertionResult failure(const std::string& why) const;

    std::string name_;
    std::chrono::seconds step_timeout_;
    ChildProcess process_;
    std::vector<std::string> seen_;
};

}  // namespace tarnel::test

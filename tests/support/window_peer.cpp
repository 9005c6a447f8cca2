/*
 * Drives a child process by lines and checks the events it prints. Commands and events read are
 * logged in `seen_`, which a failure message replays in full. expect skips events of other kinds
 * while it waits, and a skipped event cannot be awaited later.
 */
#include "tests/support/window_peer.h"

namespace tarnel::test {
namespace {

// "state on" gives "state"; without a space, find gives npos and "ready" stays whole.
std::string kind_of(const std::string& event) { return event.substr(0, event.find(' ')); }

// Events that end a wait at once unless they are the one awaited.
bool is_failure(const std::string& event) {
    const std::string kind = kind_of(event);
    return kind == "error" || kind == "error-dialog" || kind == "box" || kind == "unknown";
}

}  // namespace

WindowPeer::WindowPeer(std::string name, const std::vector<std::string>& argv, std::chrono::seconds step_timeout)
    : name_(std::move(name)), step_timeout_(step_timeout), process_(argv, ChildProcess::Stderr::shared) {}

void WindowPeer::command(const std::string& line) {
    seen_.push_back("> " + line);
    EXPECT_TRUE(process_.write_line(line)) << name_ << " no longer reads commands";
}

::testing::AssertionResult WindowPeer::expect(const std::string& event) {
    // One deadline covers the whole wait, so skipped events do not extend it.
    const auto deadline = Clock::now() + step_timeout_;
    for (;;) {
        const std::optional<std::string> line = process_.read_line(deadline);
        if (!line) return failure("no \"" + event + "\" in time (or the peer ended)");
        seen_.push_back(*line);
        // Tested before the failure kinds, so an awaited "error ..." event still succeeds.
        if (*line == event) return ::testing::AssertionSuccess();
        if (kind_of(*line) == kind_of(event) || is_failure(*line)) return failure("awaited \"" + event + "\"");
    }
}

std::optional<int> WindowPeer::quit() {
    seen_.push_back("> quit");
    process_.write_line("quit");
    return process_.wait_exit(Clock::now() + step_timeout_);
}

::testing::AssertionResult WindowPeer::failure(const std::string& why) const {
    auto result = ::testing::AssertionFailure() << name_ << ": " << why << "; its events:";
    for (const std::string& line : seen_) result << "\n  " << line;
    return result;
}

}  // namespace tarnel::test

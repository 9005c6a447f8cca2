// Two copies of the real window, each on a host of its own, each turned on with the other's
// address: what one sends, the other shows.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/two_hosts/test_hosts.h"

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

// Generous: a copy built with the sanitizers takes seconds to bring its window up.
constexpr auto kStepTimeout = 30s;

std::string kind_of(const std::string& event) { return event.substr(0, event.find(' ')); }

// Events that end a wait at once unless they are the one awaited.
bool is_failure(const std::string& event) {
    const std::string kind = kind_of(event);
    return kind == "error" || kind == "error-dialog" || kind == "box" || kind == "unknown";
}

// One copy of the window on a host, driven by the commands of the peer program beside this test.
class Peer {
public:
    explicit Peer(const TestHost& host)
        : name_(host.netns.name()),
          process_({"ip", "netns", "exec", host.netns.name(), TARNEL_TWO_HOSTS_PEER}, ChildProcess::Stderr::shared) {}

    void command(const std::string& line) {
        seen_.push_back("> " + line);
        ASSERT_TRUE(process_.write_line(line)) << name_ << " no longer reads commands";
    }

    // Waits for `event`. Fails at once on another event of the same kind, on a box that was not
    // awaited, or at the end of the peer's output.
    ::testing::AssertionResult expect(const std::string& event) {
        const auto deadline = Clock::now() + kStepTimeout;
        for (;;) {
            const std::optional<std::string> line = process_.read_line(deadline);
            if (!line) return failure("no \"" + event + "\" in time (or the peer ended)");
            seen_.push_back(*line);
            if (*line == event) return ::testing::AssertionSuccess();
            if (kind_of(*line) == kind_of(event) || is_failure(*line)) return failure("awaited \"" + event + "\"");
        }
    }

    // The exit command; the peer's exit code once it has ended.
    std::optional<int> quit() {
        seen_.push_back("> quit");
        process_.write_line("quit");
        return process_.wait_exit(Clock::now() + kStepTimeout);
    }

private:
    ::testing::AssertionResult failure(const std::string& why) const {
        auto result = ::testing::AssertionFailure() << name_ << ": " << why << "; its events:";
        for (const std::string& line : seen_) result << "\n  " << line;
        return result;
    }

    std::string name_;
    ChildProcess process_;
    std::vector<std::string> seen_;
};

TEST(TwoHostsTest, EachWindowShowsWhatTheOtherSendsAndARefusalWhileTheOtherIsOff) {
    std::optional<TwoHosts> hosts;
    try {
        hosts.emplace();
    } catch (const HostsUnavailable& e) {
        GTEST_SKIP() << "no test hosts here: " << e.what();
    }
    // Declared after the hosts, so they end before their namespaces are deleted.
    Peer a(hosts->a());
    Peer b(hosts->b());
    ASSERT_TRUE(a.expect("ready"));
    ASSERT_TRUE(b.expect("ready"));

    a.command("on " + hosts->b().address);
    ASSERT_TRUE(a.expect("state on"));
    // B's host answers, but nothing listens on its port yet. The box shows the message's CR LF
    // as a line break, and adds no full stop after the one it ends with.
    a.command("send Привет");
    ASSERT_TRUE(a.expect("error Socket Error # 10061\\nConnection refused."));
    ASSERT_TRUE(a.expect("sent"));

    b.command("on " + hosts->a().address);
    ASSERT_TRUE(b.expect("state on"));
    a.command("send Привет");
    ASSERT_TRUE(a.expect("sent"));
    ASSERT_TRUE(b.expect("received Привет"));

    b.command("send Здравствуй");
    ASSERT_TRUE(b.expect("sent"));
    ASSERT_TRUE(a.expect("received Здравствуй"));

    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
}

}  // namespace
}  // namespace tarnel::test

int main(int argc, char** argv) {
    // A peer that has gone must fail the write to its input, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

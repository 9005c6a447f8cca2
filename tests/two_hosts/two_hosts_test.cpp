// Two copies of the real window, each on a host of its own, each turned on with the other's
// address: what one sends, the other shows.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/driven_program.h"
#include "tests/two_hosts/test_hosts.h"

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

// One copy of the window on a host, driven by the commands of the peer program beside this test.
DrivenProgram peer_on(const TestHost& host) {
    return DrivenProgram(host.netns.name(), {"ip", "netns", "exec", host.netns.name(), TARNEL_TWO_HOSTS_PEER});
}

TEST(TwoHostsTest, EachWindowShowsWhatTheOtherSendsAndARefusalWhileTheOtherIsOff) {
    std::optional<TwoHosts> hosts;
    try {
        hosts.emplace();
    } catch (const HostsUnavailable& e) {
        GTEST_SKIP() << "no test hosts here: " << e.what();
    }
    // Declared after the hosts, so they end before their namespaces are deleted.
    DrivenProgram a = peer_on(hosts->a());
    DrivenProgram b = peer_on(hosts->b());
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

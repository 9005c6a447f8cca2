// The program natively on Wayland, under a headless compositor of the test's own: the greeting,
// the main window, turn-on, a line from a peer on loopback shown, and a clean end.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/support/window_peer.h"
#include "tests/support/loopback.h"

namespace tarnel::test {
namespace {

TEST(Wayland, TheWindowRunsNativelyGreetsTurnsOnAndShowsALineReceived) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!std::getenv("WAYLAND_DISPLAY") || !platform || std::string(platform) != "wayland")
        GTEST_SKIP() << "runs under a Wayland compositor of its own (tests/support/with-display.sh weston)";

    // A program that has gone must fail the write to its input, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    WindowPeer program("wayland", {TARNEL_DRIVEN_WINDOW});
    ASSERT_TRUE(program.expect("platform wayland"));
    ASSERT_TRUE(program.expect("message Фенро, поехали!\\n;-)"));  // the greeting, answered with OK
    ASSERT_TRUE(program.expect("ready"));                           // the main window drawn

    program.command("on 127.0.0.1");
    ASSERT_TRUE(program.expect("state on"));

    const UniqueFd peer = connect_loopback(8080);
    ASSERT_TRUE(peer) << "the program does not listen";
    ASSERT_TRUE(send_all(peer.get(), "\xcf\xf0\xe8\xe2\xe5\xf2 from Wayland\r\n"));  // Windows-1251
    ASSERT_TRUE(program.expect("received Привет from Wayland"));

    EXPECT_EQ(program.quit(), 0);
}

}  // namespace
}  // namespace tarnel::test

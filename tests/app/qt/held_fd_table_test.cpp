// The real window on an X display at a desktop's open-files limit, while a peer holds as many
// connections to it as it will take: a menu never opened before and a box still open and close
// (each needs fds for the display connection), and lines from another sender still come in.

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "messaging/tcp_client.h"
#include "tests/support/child_process.h"
#include "tests/support/file_limit.h"
#include "tests/support/loopback.h"
#include "tests/support/poll_until.h"
#include "tests/support/private_network.h"
#include "tests/support/window_peer.h"

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

// A desktop session's soft limit, which the window program is started with here.
constexpr int kDesktopSoftLimit = 1024;
// More than the whole table.
constexpr int kHeldConnections = 1100;
// A window that hangs in its display connection never answers: the step fails after this.
constexpr auto kStepTimeout = 20s;

// How many fds `pid` has open; -1 when it cannot be read.
int open_fds(pid_t pid) {
    const std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str()),
                                                  ::closedir);
    if (!fds) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(fds.get()))
        if (entry->d_name[0] != '.') ++count;
    return count;
}

// Connections waiting in the accept queue of this network's listener on `port`; none when there
// is no such listener.
std::optional<int> waiting_to_be_accepted(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    constexpr std::string_view kListening = "0A";
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        if (!local.ends_with(wanted) || state != kListening) continue;
        // tx_queue:rx_queue, in hex; for a listener rx_queue is its accept queue.
        return static_cast<int>(std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16));
    }
    return std::nullopt;
}

void send_line(const std::string& line) {
    const UniqueFd sender = connect_loopback(sms_port);
    ASSERT_TRUE(sender.valid());
    ASSERT_TRUE(send_all(sender.get(), line + "\r\n"));
}

TEST(HeldFdTable, AMenuAndABoxStillOpenAndCloseAndLinesStillComeWhileAPeerHoldsConnections) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display: this test runs under xvfb-run";
    if (!in_private_network()) GTEST_SKIP() << "port " << sms_port << " needs a private network of its own";
    // The children inherit it; the holding peer raises its own.
    const SoftFileLimit desktop(kDesktopSoftLimit);
    if (!desktop.set()) GTEST_SKIP() << desktop.why_not();

    WindowPeer window("window", {TARNEL_WINDOW_PEER}, kStepTimeout);
    ASSERT_TRUE(window.expect("ready"));
    window.command("on 127.0.0.1");
    ASSERT_TRUE(window.expect("state on"));
    send_line("before the peer");
    ASSERT_TRUE(window.expect("received before the peer"));

    ChildProcess holder({TARNEL_HOLDING_PEER, std::to_string(sms_port)}, ChildProcess::Stderr::shared);
    ASSERT_TRUE(holder.write_line("connect " + std::to_string(kHeldConnections)));
    ASSERT_EQ(holder.read_line(Clock::now() + 60s), "connected " + std::to_string(kHeldConnections));
    // The receiver has taken, dropped or made room for each of them, and they fill its table.
    ASSERT_TRUE(poll_until([] { return waiting_to_be_accepted(sms_port) == 0; }, 30s))
        << waiting_to_be_accepted(sms_port).value_or(-1) << " connections still wait";
    EXPECT_GE(open_fds(window.pid()), kDesktopSoftLimit * 7 / 8);

    window.command("menu Дополнительно");
    ASSERT_TRUE(window.expect("menu shown Дополнительно"));
    ASSERT_TRUE(window.expect("menu closed Дополнительно"));
    window.command("send ");  // the empty field's error dialog
    ASSERT_TRUE(window.expect("error-dialog Ваше сообщение должно содержать хотябы один символ"));
    ASSERT_TRUE(window.expect("sent"));

    send_line("while the peer holds on");
    ASSERT_TRUE(window.expect("received while the peer holds on"));
    EXPECT_EQ(window.quit(), 0);
}

}  // namespace
}  // namespace tarnel::test

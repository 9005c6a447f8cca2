// The receiver's cases that only POSIX has: the open-files limit, the keepalive settings read
// back, the fd table run out, and the C library's own language.
#include "messaging/tcp_server.h"

#include "messaging/socket_error.h"
#include "tests/messaging/running_receiver.h"
#include "tests/support/expect_raises.h"
#include "tests/support/file_limit.h"
#include "tests/support/loopback.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using test::connect_loopback;
using test::RunningReceiver;
using test::send_all;
using test::wait_for_end;

TEST(Receiver, TheCapOnHeldConnectionsLeavesItsReserveOfTheOpenFilesLimit) {
    struct Case { std::size_t soft_limit; int max_held; int reserved; int cap; };
    const Case cases[] = {
        {1024, 0, 128, 1024 - 128},     // a desktop login's limit
        {12000, 0, 128, 10000},         // never above ten thousand
        {1024, 0, 512, 512},            // the reserve is a setting
        {100, 0, 128, 25},              // a tiny table still takes a quarter of it
        {40, 0, 128, 10},
        {1024, 5, 128, 5},              // an explicit cap wins
    };
    for (const Case& c : cases) {
        if (c.soft_limit > test::SoftFileLimit::hard_limit()) continue;  // nothing to learn above the hard limit
        TIdTCPServer server;
        server.MaxHeldConnections = c.max_held;
        server.ReservedFileDescriptors = c.reserved;
        {
            const test::SoftFileLimit files(c.soft_limit);
            ASSERT_TRUE(files.set()) << files.why_not();
            // Worked out at the start, not later: the limit may change meanwhile.
            const int cap = [&] {
                try {
                    server.SetActive(true);
                } catch (const EIdException&) {  // a tiny table may have no room for the listener
                }
                return server.HeldConnectionCap();
            }();
            EXPECT_EQ(cap, c.cap) << "soft limit " << c.soft_limit << ", reserve " << c.reserved;
        }
        server.SetActive(false);
    }
}

TEST(Receiver, EveryAcceptedConnectionHasKeepaliveOfItsSettings) {
    struct Case { int idle, interval, probes; };
    for (const Case c : {Case{60, 10, 6}, Case{2, 1, 3}}) {
        std::promise<std::vector<int>> seen;
        TIdTCPServer server;
        if (c.idle != 60) {
            server.KeepAliveIdleSeconds = c.idle;
            server.KeepAliveIntervalSeconds = c.interval;
            server.KeepAliveProbes = c.probes;
        }
        server.OnExecute = [&seen](TIdPeerThread& thread) {
            const int socket = thread.Connection().Socket();
            std::vector<int> values;
            for (auto [level, name] : {std::pair{SOL_SOCKET, SO_KEEPALIVE}, {IPPROTO_TCP, TCP_KEEPIDLE},
                                       {IPPROTO_TCP, TCP_KEEPINTVL}, {IPPROTO_TCP, TCP_KEEPCNT}}) {
                int value = -1;
                socklen_t size = sizeof value;
                ::getsockopt(socket, level, name, &value, &size);
                values.push_back(value);
            }
            seen.set_value(values);
            thread.Connection().ReadLine();  // until the client goes
        };
        server.SetActive(true);
        UniqueFd client = connect_loopback(server.BoundPort());
        auto got = seen.get_future();
        ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(got.get(), (std::vector<int>{1, c.idle, c.interval, c.probes}));
        client.reset();
        server.SetActive(false);
    }
}

TEST(Receiver, OutOfFilesDropsThePendingConnectionWithoutSpinningThenRecovers) {
    RunningReceiver receiver;
    const int port = receiver.port();

    {
        // The fd table used up but for one: that one goes to the client, none is left for accept.
        const test::FdTableFilled filled(1);
        ASSERT_TRUE(filled.lowered());
        UniqueFd client = connect_loopback(port);
        ASSERT_TRUE(client);
        ASSERT_TRUE(send_all(client.get(), "lost\r\n"));

        const auto cpu_before = std::clock();
        EXPECT_TRUE(wait_for_end(client.get(), 10s)) << "the pending connection is dropped";
        std::this_thread::sleep_for(300ms);  // a spinning listener would burn this whole stretch
        const double cpu_seconds = double(std::clock() - cpu_before) / CLOCKS_PER_SEC;
        EXPECT_LT(cpu_seconds, 0.15);
    }
    UniqueFd again = connect_loopback(port);
    ASSERT_TRUE(send_all(again.get(), "back\r\n"));
    const auto lines = receiver.collector.wait_for(1);
    EXPECT_EQ(lines, std::vector<std::string>{"back"});
}

// Messages of the C library in German for as long as it lives, through LANGUAGE, which the C.UTF-8
// locale lets count; the process's own locale and LANGUAGE come back after.
class GermanMessages {
public:
    GermanMessages() : old_locale_(std::setlocale(LC_ALL, nullptr)) {
        if (const char* language = std::getenv("LANGUAGE")) old_language_ = language;
        ::setenv("LANGUAGE", "de", 1);
        std::setlocale(LC_ALL, "C.UTF-8");  // also makes the C library read LANGUAGE again
    }
    ~GermanMessages() {
        if (old_language_)
            ::setenv("LANGUAGE", old_language_->c_str(), 1);
        else
            ::unsetenv("LANGUAGE");
        std::setlocale(LC_ALL, old_locale_.c_str());
    }
    GermanMessages(const GermanMessages&) = delete;
    GermanMessages& operator=(const GermanMessages&) = delete;

    static bool in_effect() { return std::string(std::strerror(EAGAIN)) != "Resource temporarily unavailable"; }

private:
    std::string old_locale_;
    std::optional<std::string> old_language_;
};

TEST(Receiver, AListenerThatCannotStartLeavesNoFdAndTheSameEnglishTextInAnyLocale) {
    if (!test::threads_can_be_refused()) GTEST_SKIP() << "this system gave a thread a stack larger than the address space";
    TIdTCPServer server;
    server.ListenerStackSize = test::kUnmappableStack;
    auto failed_start = [&server] {
        const std::size_t fds_before = test::open_fd_count();
        const auto e = test::expect_raises<EIdException>([&] { server.SetActive(true); });
        EXPECT_EQ(test::open_fd_count(), fds_before) << "the start left an fd open";
        return e ? std::string(e->what()) : std::string();
    };

    const std::string in_c_locale = failed_start();
    EXPECT_EQ(in_c_locale.rfind("Cannot start the listener: ", 0), 0u) << in_c_locale;
    const GermanMessages german;
    if (!GermanMessages::in_effect())
        std::printf("the C library has no German messages here; the text is checked in its own locale only\n");
    EXPECT_EQ(failed_start(), in_c_locale) << "the same English text whatever the locale";
}

}  // namespace
}  // namespace tarnel

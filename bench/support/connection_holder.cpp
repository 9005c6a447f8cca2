#include "bench/support/connection_holder.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/support/load_network.h"
#include "tests/support/file_limit.h"
#include "bench/support/timing.h"

namespace tarnel::bench {
namespace {

// One line from standard input, waiting at most until `deadline`; empty when none came.
std::string read_input_line(Clock::time_point deadline) {
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {};
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        if (::read(STDIN_FILENO, &c, 1) != 1) return {};
        line.push_back(c);
    }
    line.pop_back();
    return line;
}

void say(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

ConnectionHolder::ConnectionHolder(int count, std::size_t line_bytes, std::chrono::microseconds connect_interval)
    : holder_({"/proc/self/exe", std::string(kHoldConnectionsArgument), std::to_string(count),
               std::to_string(line_bytes), std::to_string(connect_interval.count())},
              test::ChildProcess::Stderr::shared) {}

ConnectionHolder::~ConnectionHolder() {
    holder_.close_input();  // the holder closes its connections and exits
    // One stuck in a connect has nothing left to do: the child's own destructor kills it.
    holder_.wait_exit(Clock::now() + std::chrono::seconds(10));
}

void ConnectionHolder::connect_to(std::uint16_t port, std::chrono::seconds timeout) {
    if (!holder_.write_line(std::to_string(port)))
        throw std::runtime_error("connection holder: it no longer reads its input");
    const std::string answer = holder_.read_line(Clock::now() + timeout).value_or(std::string());
    if (answer != "ready")
        throw std::runtime_error("connection holder: " + (answer.empty() ? std::string("no answer") : answer));
}

int ConnectionHolder::send_messages(int count, std::chrono::microseconds interval, std::chrono::seconds timeout) {
    if (!holder_.write_line("send " + std::to_string(count) + " " + std::to_string(interval.count())))
        throw std::runtime_error("connection holder: it no longer reads its input");
    const std::string answer = holder_.read_line(Clock::now() + timeout).value_or(std::string());
    int sent = -1;
    if (std::sscanf(answer.c_str(), "sent %d", &sent) != 1)
        throw std::runtime_error("connection holder: " + (answer.empty() ? std::string("no answer") : answer));
    return sent;
}

namespace {

// One message per connection, paced: what a well-behaved sender does.
int send_paced_messages(const sockaddr_in& server, int count, std::chrono::microseconds interval) {
    int sent = 0;
    auto due = Clock::now();
    for (int n = 0; n < count; ++n) {
        std::this_thread::sleep_until(due);
        due += interval;
        try {
            UniqueFd socket = client_socket_from(spread_source_host(static_cast<std::size_t>(n)));
            if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) continue;
            const std::string line = "message " + std::to_string(n) + "\r\n";
            if (::send(socket.get(), line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()))
                ++sent;
            ::shutdown(socket.get(), SHUT_WR);
        } catch (const std::system_error&) {
        }
    }
    return sent;
}

}  // namespace

int hold_connections_main(int count, std::size_t line_bytes, std::chrono::microseconds connect_interval) {
    // A desktop login's soft limit is below what one holder may need.
    const test::SoftFileLimit room(test::SoftFileLimit::hard_limit());
    const std::string port_line = read_input_line(Clock::now() + std::chrono::minutes(5));
    if (port_line.empty()) return 1;
    const sockaddr_in server = loopback_endpoint(static_cast<std::uint16_t>(std::stoi(port_line)));

    const std::string line = std::string(line_bytes, 'x') + "\r\n";
    std::vector<UniqueFd> held;
    held.reserve(static_cast<std::size_t>(count));
    auto due = Clock::now();
    for (int n = 0; n < count; ++n) {
        std::this_thread::sleep_until(due);
        // After a slow connect the next one goes at once, but never a burst to catch up.
        due = std::max(due + connect_interval, Clock::now());
        try {
            UniqueFd socket = client_socket_from(spread_source_host(static_cast<std::size_t>(n)));
            if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
                throw std::system_error(errno, std::generic_category(), "connect");
            if (line_bytes > 0 && ::send(socket.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
                throw std::system_error(errno, std::generic_category(), "send");
            held.push_back(std::move(socket));
        } catch (const std::system_error& e) {
            say("failed after " + std::to_string(n) + " connections: " + e.what());
            return 1;
        }
    }
    say("ready");
    for (;;) {
        const std::string command = read_input_line(Clock::now() + std::chrono::hours(24));
        if (command.empty()) return 0;  // input ended
        int messages = 0;
        long interval_us = 0;
        if (std::sscanf(command.c_str(), "send %d %ld", &messages, &interval_us) == 2)
            say("sent " + std::to_string(send_paced_messages(server, messages, std::chrono::microseconds(interval_us))));
        else
            say("unknown " + command);
    }
}

}  // namespace tarnel::bench

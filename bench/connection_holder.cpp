#include "bench/connection_holder.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/load_network.h"
#include "bench/timing.h"

extern char** environ;

namespace tarnel::bench {
namespace {

// Slow enough that the receiver's backlog of 15 rarely overflows (each overflow costs the
// connect a 1 s retransmit), fast enough that ten thousand take a few seconds.
constexpr auto kConnectInterval = std::chrono::microseconds(250);

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

Pipe make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// One line from `fd`, waiting at most until `deadline`; empty when none came.
std::string read_line(int fd, Clock::time_point deadline) {
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {};
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        if (::read(fd, &c, 1) != 1) return {};
        line.push_back(c);
    }
    line.pop_back();
    return line;
}

void say(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
    // Standard output is a pipe here and so fully buffered; without the flush the parent would
    // wait for an answer still held in this process.
    std::fflush(stdout);
}

}  // namespace

ConnectionHolder::ConnectionHolder(int count) {
    Pipe input = make_pipe();
    Pipe output = make_pipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.read_end.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write_end.get(), STDOUT_FILENO);
    std::string program = "/proc/self/exe";
    std::string argument(kHoldConnectionsArgument);
    std::string count_text = std::to_string(count);
    char* argv[] = {program.data(), argument.data(), count_text.data(), nullptr};
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "posix_spawn");
    to_holder_ = std::move(input.write_end);
    from_holder_ = std::move(output.read_end);
}

ConnectionHolder::~ConnectionHolder() {
    to_holder_.reset();  // the holder's input ends: it closes its connections and exits
    int status = 0;
    const bool ended = wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                  std::chrono::seconds(10), std::chrono::milliseconds(10));
    if (!ended) {
        ::kill(pid_, SIGKILL);  // stuck in a connect: it has nothing left to do
        ::waitpid(pid_, &status, 0);
    }
}

void ConnectionHolder::connect_to(std::uint16_t port, std::chrono::seconds timeout) {
    const std::string port_line = std::to_string(port) + "\n";
    if (::write(to_holder_.get(), port_line.data(), port_line.size()) != static_cast<ssize_t>(port_line.size()))
        throw std::system_error(errno, std::generic_category(), "write to the connection holder");
    const std::string answer = read_line(from_holder_.get(), Clock::now() + timeout);
    if (answer != "ready")
        throw std::runtime_error("connection holder: " + (answer.empty() ? std::string("no answer") : answer));
}

int hold_connections_main(int count) {
    const std::string port_line = read_line(STDIN_FILENO, Clock::now() + std::chrono::minutes(5));
    if (port_line.empty()) return 1;
    const sockaddr_in server = loopback_endpoint(static_cast<std::uint16_t>(std::stoi(port_line)));

    std::vector<UniqueFd> held;
    held.reserve(static_cast<std::size_t>(count));
    auto due = Clock::now();
    for (int n = 0; n < count; ++n) {
        std::this_thread::sleep_until(due);
        // After a slow connect the next one goes at once, but never a burst to catch up.
        due = std::max(due + kConnectInterval, Clock::now());
        try {
            UniqueFd socket = client_socket_from(spread_source_host(static_cast<std::size_t>(n)));
            if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
                throw std::system_error(errno, std::generic_category(), "connect");
            held.push_back(std::move(socket));
        } catch (const std::system_error& e) {
            say("failed after " + std::to_string(n) + " connections: " + e.what());
            return 1;
        }
    }
    say("ready");
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

}  // namespace tarnel::bench

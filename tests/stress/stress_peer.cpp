// The far side of the stress tests, in a process of its own so that its sockets do not count
// against the receiver's fd limit. It connects only to 127.0.0.1:<port> and takes one command per
// line on stdin, answering each with one line on stdout:
//   connect <total>      have <total> connections open  -> "connected <total>" | "failed <errno>"
//   partial <prefix>     on connection i send "<prefix><i>:0\r\n<prefix><i>:cut"  -> "sent <n>"
//   ends <ms>            wait for the receiver to end every held connection  -> "ended <k> of <n>"
//   pour <threads> <ms>  connect, send a line, wait for the end, again, for <ms>
//                        -> "poured <connections> <ended> <hung> <refused>"
// End of stdin closes everything and exits.

#include "messaging/unique_fd.h"
#include "tests/stress/held_sockets.h"
#include "tests/support/loopback.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarnel::UniqueFd;
using Clock = std::chrono::steady_clock;

void answer(const std::string& line) {
    std::cout << line << std::endl;  // flushed: the test waits for it
}

struct PourTally {
    std::atomic<long> connections{0}, ended{0}, hung{0}, refused{0};
};

// One pouring thread: every connection sends a line and waits for the receiver to drop it. Fewer
// threads than the listen backlog holds keep SYNs from being dropped, so no connect waits for a retry.
void pour(int port, Clock::time_point until, int thread, PourTally& tally) {
    for (long i = 0; Clock::now() < until; ++i) {
        UniqueFd connected = tarnel::test::connect_loopback(port);
        if (!connected) {
            ++tally.refused;
            continue;
        }
        ++tally.connections;
        tarnel::test::send_all(connected.get(), "pour" + std::to_string(thread) + ":" + std::to_string(i) + "\r\n");
        if (tarnel::test::wait_for_end(connected.get(), 3s))
            ++tally.ended;
        else
            ++tally.hung;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <port on 127.0.0.1>\n", argv[0]);
        return 2;
    }
    const int port = std::stoi(argv[1]);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;  // up to the hard limit, for the held connections
    ::setrlimit(RLIMIT_NOFILE, &files);

    std::vector<UniqueFd> held;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "connect") {
            std::size_t total = 0;
            words >> total;
            while (held.size() < total) {
                UniqueFd socket = tarnel::test::connect_loopback(port);
                if (!socket) break;
                held.push_back(std::move(socket));
            }
            answer(held.size() == total ? "connected " + std::to_string(total) : "failed " + std::to_string(errno));
        } else if (command == "partial") {
            std::string prefix;
            words >> prefix;
            std::size_t sent = 0;
            for (std::size_t i = 0; i < held.size(); ++i) {
                const std::string id = prefix + std::to_string(i);
                sent += tarnel::test::send_all(held[i].get(), id + ":0\r\n" + id + ":cut") ? 1 : 0;
            }
            answer("sent " + std::to_string(sent));
        } else if (command == "ends") {
            long ms = 0;
            words >> ms;
            const std::size_t ended = tarnel::stress::wait_for_ends(held, std::chrono::milliseconds(ms));
            answer("ended " + std::to_string(ended) + " of " + std::to_string(held.size()));
        } else if (command == "pour") {
            int threads = 0;
            long ms = 0;
            words >> threads >> ms;
            PourTally tally;
            const auto until = Clock::now() + std::chrono::milliseconds(ms);
            std::vector<std::jthread> pourers;
            for (int t = 0; t < threads; ++t) pourers.emplace_back(pour, port, until, t, std::ref(tally));
            pourers.clear();
            answer("poured " + std::to_string(tally.connections) + " " + std::to_string(tally.ended) + " " +
                   std::to_string(tally.hung) + " " + std::to_string(tally.refused));
        } else {
            answer("unknown " + command);
        }
    }
    return 0;
}

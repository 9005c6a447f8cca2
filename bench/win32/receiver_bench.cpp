// The Winsock receiver's figures under wine, over loopback:
//   win_receiver_bench
// win_receiver_stop_1k_ms: a stop with 1,000 idle connections, the median of a few; beside it,
// when the last worker had ended, to tell the workers' own end from the stop's checks; and the
// same stop of a minimal thread-per-connection receiver, run in turn with it, and the ratio.
// win_receiver_lines_s: the highest paced rate of one-line connections (each a new connection
// through the program's sender, as a peer sends) that all arrive, none failing.
#include "bench/support/counting_receiver.h"
#include "messaging/tcp_client.h"
#include "tests/support/peer_sockets.h"
#include "tests/support/poll_until.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>
#include <winsock2.h>
#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;
using tarnel::test::poll_until;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct StopOutcome {
    double stop_ms = 0;
    double workers_ended_ms = 0;  // since the stop began, as a watcher saw the count reach 0
};

StopOutcome stop_with_idle(int count) {
    tarnel::bench::CountingReceiver receiver;
    tarnel::TIdTCPServer& server = receiver.server();
    const tarnel::Ipv4Endpoint at{tarnel::kLoopbackAddress, server.BoundPort()};
    std::vector<tarnel::Socket> clients;
    clients.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) clients.push_back(tarnel::test::connect_as_sender(at));
    const auto all = static_cast<std::size_t>(count);
    if (!poll_until([&] { return server.WorkerCount() == all; }, std::chrono::seconds(60)))
        throw std::runtime_error("not every worker came up");

    std::atomic<bool> stopping{false};
    std::atomic<double> ended_ms{-1};
    const auto start = Clock::now();
    std::jthread watcher([&] {
        while (!stopping.load()) std::this_thread::yield();
        poll_until([&] { return server.WorkerCount() == 0; }, std::chrono::seconds(30));
        ended_ms = ms_between(start, Clock::now());
    });
    stopping = true;
    server.SetActive(false);
    const double stop_ms = ms_between(start, Clock::now());
    watcher.join();
    return {stop_ms, ended_ms.load()};
}

// The least a thread-per-connection Winsock receiver does to stop with `count` idle connections:
// one stop event set for all, each thread woken from its wait, closing its socket and ending, each
// joined. The same system calls per connection as the receiver's, without its table and checks.
double minimal_stop_with_idle(int count) {
    constexpr DWORD kStackReservation = 256 * 1024;  // as the receiver's workers
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the minimal receiver cannot listen");
    const tarnel::Ipv4Endpoint at{tarnel::kLoopbackAddress, ntohs(address.sin_port)};

    struct Worker {
        SOCKET socket;
        WSAEVENT readable;
        HANDLE stop;
        HANDLE thread;
    };
    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<tarnel::Socket> clients;
    std::vector<Worker> workers(static_cast<std::size_t>(count));
    clients.reserve(workers.size());
    for (Worker& worker : workers) {
        clients.push_back(tarnel::test::connect_as_sender(at));
        worker = {accept(listener, nullptr, nullptr), WSACreateEvent(), stop, nullptr};
        WSAEventSelect(worker.socket, worker.readable, FD_READ | FD_CLOSE);
        worker.thread = CreateThread(
            nullptr, kStackReservation,
            [](void* data) -> DWORD {
                auto& w = *static_cast<Worker*>(data);
                const WSAEVENT events[] = {w.readable, w.stop};
                char bytes[4096];
                while (WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE) == WSA_WAIT_EVENT_0) {
                    WSANETWORKEVENTS happened{};
                    WSAEnumNetworkEvents(w.socket, w.readable, &happened);
                    const int got = recv(w.socket, bytes, sizeof bytes, 0);
                    if (got == 0 || (got < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) break;
                }
                closesocket(w.socket);
                WSACloseEvent(w.readable);
                return 0;
            },
            &worker, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!worker.thread) throw std::runtime_error("the minimal receiver cannot start a thread");
    }
    closesocket(listener);

    const auto start = Clock::now();
    SetEvent(stop);
    for (Worker& worker : workers) {
        WaitForSingleObject(worker.thread, INFINITE);
        CloseHandle(worker.thread);
    }
    const double stop_ms = ms_between(start, Clock::now());
    CloseHandle(stop);
    WSACleanup();
    return stop_ms;
}

// One paced try at `rate` connections a second for one second, from a few sender threads; true
// when every message went out and arrived.
bool clean_at(int rate) {
    constexpr int kThreads = 4;
    constexpr auto kGiveUpLate = std::chrono::milliseconds(500);
    tarnel::bench::CountingReceiver receiver;
    const int port = receiver.server().BoundPort();
    std::atomic<int> sent{0}, failed{0};
    const auto start = Clock::now() + std::chrono::milliseconds(20);
    {
        std::vector<std::jthread> senders;
        for (int t = 0; t < kThreads; ++t)
            senders.emplace_back([&, t] {
                for (int i = t; i < rate; i += kThreads) {
                    const auto due = start + std::chrono::microseconds(1'000'000LL * i / rate);
                    std::this_thread::sleep_until(due);
                    if (Clock::now() - due > kGiveUpLate) return;  // fallen behind: not clean
                    try {
                        tarnel::TIdTCPClient client;
                        client.Host = "127.0.0.1";
                        client.Port = port;
                        client.Connect();
                        client.WriteLn("abc");
                        client.Disconnect();
                        ++sent;
                    } catch (const std::exception&) {
                        ++failed;
                        return;
                    }
                }
            });
    }
    const auto offered = static_cast<std::uint64_t>(rate);
    poll_until([&] { return receiver.lines() >= offered; }, std::chrono::seconds(2));  // as long as on Linux
    const bool clean = failed == 0 && sent == rate && receiver.lines() == offered;
    std::printf("paced %5d/s: sent %5d failed %d arrived %5llu  %s\n", rate, sent.load(), failed.load(),
                static_cast<unsigned long long>(receiver.lines()), clean ? "clean" : "not clean");
    std::fflush(stdout);
    return clean;
}

}  // namespace

int main() {
    try {
        // The receiver and the minimal one in turn, so that both meet the machine's same moments.
        std::vector<double> stops, ends, baselines;
        for (int run = 0; run < 5; ++run) {
            const StopOutcome outcome = stop_with_idle(1000);
            const double baseline = minimal_stop_with_idle(1000);
            std::printf("stop with 1000 idle connections: %.0f ms (last worker ended at %.0f ms), minimal receiver's "
                        "%.0f ms\n",
                        outcome.stop_ms, outcome.workers_ended_ms, baseline);
            std::fflush(stdout);
            stops.push_back(outcome.stop_ms);
            ends.push_back(outcome.workers_ended_ms);
            baselines.push_back(baseline);
        }
        std::printf("win_receiver_stop_1k_ms %.1f\nwin_receiver_stop_1k_workers_ended_ms %.1f\n"
                    "win_receiver_stop_1k_baseline_ms %.1f\nwin_receiver_stop_1k_ratio %.2f\n",
                    median(stops), median(ends), median(baselines), median(stops) / median(baselines));

        // Each rate twice at most: one unlucky try (a retransmitted SYN) does not end the climb.
        int highest = 0;
        for (int rate : {100, 200, 400, 800, 1600, 3200}) {
            if (!clean_at(rate) && !clean_at(rate)) break;
            highest = rate;
        }
        std::printf("win_receiver_lines_s %d\n", highest);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// The received lines' queue between the receiver's workers and the user-interface thread, alone:
// what workers waiting for room cost while nothing is delivered, and how long a delivery holds
// the user-interface thread while thousands of producers flood it.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <list>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "app/core/line_queue.h"
#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/timing.h"
#include "messaging/posix/posix_thread.h"

namespace tarnel::bench {
namespace {

// The window's hand-off holds this many lines.
constexpr std::size_t kCapacity = 1024;
constexpr std::size_t kWorkerStack = 64 * 1024;

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A worker's push, given up once `stop` is requested.
bool push_line(LineQueue& queue, std::string line, const std::stop_token& stop) {
    return queue.push(std::move(line), stop, [] {});
}

// Threads of the run's own, each doing `body`; every one is joined when this goes.
class Workers {
public:
    void start(int count, const std::function<void()>& body) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back();
            if (!threads_.back().start(body, kWorkerStack)) throw std::runtime_error("no thread for a worker");
        }
    }

private:
    std::list<PosixThread> threads_;
};

// 1,000 workers wait for room in a full queue for 2 s while nothing is delivered.
double waiting_cpu_cores() {
    constexpr int kWaiting = 1000;
    constexpr auto kWatched = std::chrono::seconds(2);
    LineQueue queue(kCapacity);
    std::stop_source stop;
    for (std::size_t i = 0; i < kCapacity; ++i) push_line(queue, "full", stop.get_token());
    {
        Workers workers;
        workers.start(kWaiting, [&] {
            push_line(queue, "waits", stop.get_token());
        });
        if (!poll_until([&] { return queue.waiting_for_room() == kWaiting; }, std::chrono::seconds(30)))
            throw std::runtime_error("the workers did not all come to wait");
        const double cpu_before = process_cpu_seconds();
        const auto began = Clock::now();
        std::this_thread::sleep_for(kWatched);
        const double cores = (process_cpu_seconds() - cpu_before) / (ms_between(began, Clock::now()) / 1000);
        stop.request_stop();  // what a stop does to every connection
        return cores;
    }
}

// 5,000 producers push lines as fast as they can for 2 s; the consumer takes a batch every 1 ms.
double deliver_worst_ms() {
    constexpr int kProducers = 5000;
    constexpr auto kFlood = std::chrono::seconds(2);
    LineQueue queue(kCapacity);
    std::stop_source stop;
    double worst = 0;
    long long delivered = 0;
    {
        Workers producers;
        producers.start(kProducers, [&] {
            while (push_line(queue, "a line of a flood", stop.get_token()) && !stop.stop_requested()) {
            }
        });
        const auto until = Clock::now() + kFlood;
        while (Clock::now() < until) {
            const auto began = Clock::now();
            queue.deliver([&](const LineQueue::Batch& lines) { delivered += static_cast<long long>(lines.size()); });
            worst = std::max(worst, ms_between(began, Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop.request_stop();  // producers still waiting for room give up
    }
    std::printf("%lld lines delivered in %lld s\n", delivered, static_cast<long long>(kFlood.count()));
    return worst;
}

}  // namespace

void run_line_queue_bench() {
    std::printf("\n== received lines' queue: 1,000 workers waiting for room; 5,000 producers flooding ==\n");
    report("line_queue_waiting_cpu_cores", waiting_cpu_cores(), Target{Better::Lower, 0.05});
    report("line_queue_deliver_worst_ms", deliver_worst_ms(), Target{Better::Lower, 2});
}

}  // namespace tarnel::bench

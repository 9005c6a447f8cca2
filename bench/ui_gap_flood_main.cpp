// The window program with a 10 ms timer on its user-interface thread, for the benchmark of how
// long a flood of long received lines keeps that thread from its other work. It starts as the
// program does, the greeting answered with OK, then is turned on with 127.0.0.1 in the address
// box. Events on stdout:
//   on | off            the turn-on command has ended, the receiver running or not
//   error <text>        a box other than the greeting and the address box showed <text>
// Commands on stdin:
//   measure             the timer's gaps count from now  -> "measuring"
//   report              since "measure": "worst_gap_ms X", "ticks N", and "busy X", the user-
//                       interface thread's CPU time over the time gone by
// The end of stdin closes the main window as its close button does.

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "tests/support/program_probe.h"
#include "tests/support/started_program.h"

namespace {

using namespace tarnel::test;
using Clock = std::chrono::steady_clock;

constexpr auto kTimerInterval = std::chrono::milliseconds(10);

std::chrono::nanoseconds this_threads_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The gaps between the ticks of a timer on the user-interface thread.
class TickGaps {
public:
    TickGaps() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
        timer_.start(kTimerInterval);
    }

    void measure() {
        worst_ = {};
        ticks_ = 0;
        started_ = last_ = Clock::now();
        cpu_at_start_ = this_threads_cpu_time();
    }

    void report() const {
        const auto now = Clock::now();
        const std::chrono::duration<double> wall = now - started_;
        const std::chrono::duration<double> cpu = this_threads_cpu_time() - cpu_at_start_;
        // The time since the last tick is a gap too: a thread held up to the end has one.
        const auto worst = std::max(worst_, now - last_);
        say("worst_gap_ms " + std::to_string(std::chrono::duration<double, std::milli>(worst).count()));
        say("ticks " + std::to_string(ticks_));
        say("busy " + std::to_string(cpu / wall));
    }

private:
    void tick() {
        const auto now = Clock::now();
        worst_ = std::max(worst_, now - last_);
        last_ = now;
        ++ticks_;
    }

    QTimer timer_;
    Clock::time_point started_ = Clock::now();
    Clock::time_point last_ = started_;
    Clock::duration worst_{};
    long long ticks_ = 0;
    std::chrono::nanoseconds cpu_at_start_{};
};

}  // namespace

int main(int argc, char** argv) {
    StartedProgram program(argc, argv);
    tarnel::TTarnel& window = program.create_window(answer_as_turned_on_to_loopback);

    TickGaps gaps;
    const InputLines input(
        [&gaps](const QByteArray& line) {
            if (line == "measure") {
                gaps.measure();
                say("measuring");
            } else if (line == "report") {
                gaps.report();
            }
            return true;
        },
        [&window] { window.close(); });
    turn_on_once_running(window);
    return program.run();
}

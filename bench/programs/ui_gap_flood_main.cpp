// The window program with a 10 ms timer on its user-interface thread, for the benchmarks of how
// long a flood of long received lines, or a burst of lines shown in desktop notifications, keeps
// that thread from its other work. It starts as the
// program does, the greeting answered with OK, then is turned on with 127.0.0.1 in the address
// box. Events on stdout:
//   on | off            the turn-on command has ended, the receiver running or not
//   error <text>        a box other than the greeting and the address box showed <text>
// Commands on stdin:
//   behind              another window of the program's is made the active one  -> "behind"
//   measure             the timer's gaps count from now  -> "measuring"
//   report              since "measure": "worst_gap_ms X", "ticks N", and "busy X", the user-
//                       interface thread's CPU time over the time gone by
// The end of stdin closes the main window as its close button does.

#include <chrono>
#include <ctime>
#include <string>

#include <QTimer>
#include <QWidget>

#include "tests/support/driven_window.h"
#include "tests/support/started_program.h"

namespace {

using namespace tarnel::test;

std::chrono::nanoseconds this_threads_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The timer's gaps, and the user-interface thread's CPU time over the same stretch.
class GapsAndBusyness {
public:
    void measure() {
        gaps_.restart();
        cpu_at_start_ = this_threads_cpu_time();
    }

    void report() const {
        const std::chrono::duration<double> cpu = this_threads_cpu_time() - cpu_at_start_;
        say("worst_gap_ms " + std::to_string(gaps_.worst_gap().count()));
        say("ticks " + std::to_string(gaps_.ticks()));
        say("busy " + std::to_string(cpu / gaps_.elapsed()));
    }

private:
    TimerGaps gaps_;
    std::chrono::nanoseconds cpu_at_start_{};
};

}  // namespace

int main(int argc, char** argv) {
    StartedProgram program(argc, argv);
    tarnel::TTarnel& window = program.create_window(answer_as_turned_on_to_loopback);

    GapsAndBusyness gaps;
    QWidget other;
    QTimer behind_yet;
    behind_yet.setInterval(10);
    QObject::connect(&behind_yet, &QTimer::timeout, [&] {
        if (window.isActiveWindow()) return;
        behind_yet.stop();
        say("behind");
    });
    const InputLines input(
        [&](const QByteArray& line) {
            if (line == "behind") {
                other.resize(200, 100);
                other.show();
                other.activateWindow();
                behind_yet.start();
            } else if (line == "measure") {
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

// The window program sending to a peer that never answers, for the send benchmark. Arguments: the
// way the send runs ("window", the send command as the program has it; "blocking", the lookup
// and connect on the user-interface thread, as the program did before), the silent peer's
// address, and the connect wait in milliseconds. A 10 ms timer on the user-interface thread runs
// all the while. Events on stdout, once the send has failed:
//   waited_ms T       from the choice of the command until its error box showed
//   worst_gap_ms G    the longest stretch without a tick of the timer in that time
//   ticks N           the timer's ticks in that time

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "messaging/cp1251.h"
#include "tests/support/program_probe.h"
#include "tests/support/started_program.h"

namespace {

using namespace tarnel::test;

// Ticks of a timer, and the longest time between two of them, from start() until stop().
class TickGaps {
public:
    TickGaps() {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }

    void start() {
        clock_.start();
        last_ = 0;
        worst_ = 0;
        ticks_ = 0;
        running_ = true;
    }

    void stop() {
        if (!running_) return;
        tick();
        running_ = false;
        say("waited_ms " + std::to_string(clock_.elapsed()));
        say("worst_gap_ms " + std::to_string(worst_));
        say("ticks " + std::to_string(ticks_ - 1));
    }

private:
    void tick() {
        if (!running_) return;
        const qint64 now = clock_.elapsed();
        worst_ = std::max(worst_, now - last_);
        last_ = now;
        ++ticks_;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
    long ticks_ = 0;
    bool running_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s window|blocking <silent peer address> <connect wait ms>\n", argv[0]);
        return 2;
    }
    const std::string way = argv[1];
    const std::string peer = argv[2];
    const auto connect_wait = std::chrono::milliseconds(std::stol(argv[3]));

    StartedProgram program(argc, argv);
    TickGaps gaps;
    // The greeting and the send's error box, answered as Enter would; the error box ends the
    // measured time, so answering it counts for nothing.
    tarnel::TTarnel& window = program.create_window([&gaps](QDialog& box) {
        if (qobject_cast<QMessageBox*>(&box) && static_cast<QMessageBox&>(box).icon() == QMessageBox::Critical) gaps.stop();
        QTimer::singleShot(0, &box, [&box] { press_default_button(box); });
    });
    window.IdTCPClient1.ConnectTimeout = connect_wait;
    tarnel::server_ip = peer;
    window.sms_send->setText(QStringLiteral("x"));
    window.N4->setEnabled(true);  // as once turned on; the receiver plays no part here

    QTimer::singleShot(0, &window, [&] {
        gaps.start();
        if (way == "window") {
            window.N4->trigger();
        } else {
            tarnel::run_event_handler([&] {
                tarnel::deliver_sms(window.IdTCPClient1, tarnel::server_ip,
                                    tarnel::to_cp1251(window.sms_send->text().toStdU16String()));
            });
        }
        say("done");
        window.N9->trigger();
    });
    return program.run();
}

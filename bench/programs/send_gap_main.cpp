// The window program sending to a peer that never answers, for the send benchmark. Arguments: the
// way the send runs ("window", the send command as the program has it; "blocking", the lookup
// and connect on the user-interface thread, as the program did before), the silent peer's
// address, and the connect wait in milliseconds. A 10 ms timer on the user-interface thread runs
// all the while. Events on stdout, once the send has failed:
//   waited_ms T       from the choice of the command until its error box showed
//   worst_gap_ms G    the longest stretch without a tick of the timer in that time
//   ticks N           the timer's ticks in that time
//   busy_cursor_ms B  from the choice until the busy cursor showed; -1 when it never did

#include <QAction>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "messaging/cp1251.h"
#include "tests/support/driven_window.h"
#include "tests/support/started_program.h"

namespace {

using namespace tarnel::test;

// The timer's figures for one send, said once, when the send's error box shows.
class SendGaps {
public:
    SendGaps() {
        cursor_check_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&cursor_check_, &QTimer::timeout, [this] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            if (busy_cursor_ms_ < 0 && cursor && cursor->shape() == Qt::WaitCursor) busy_cursor_ms_ = since_start_.elapsed();
        });
    }

    void start() {
        gaps_.restart();
        since_start_.start();
        busy_cursor_ms_ = -1;
        cursor_check_.start(1);
        running_ = true;
    }

    void stop() {
        if (!std::exchange(running_, false)) return;
        cursor_check_.stop();
        say("waited_ms " + std::to_string(gaps_.elapsed().count()));
        say("worst_gap_ms " + std::to_string(gaps_.worst_gap().count()));
        say("ticks " + std::to_string(gaps_.ticks()));
        say("busy_cursor_ms " + std::to_string(busy_cursor_ms_));
    }

private:
    TimerGaps gaps_;
    // Looks for the busy cursor every millisecond while the send waits.
    QTimer cursor_check_;
    QElapsedTimer since_start_;
    qint64 busy_cursor_ms_ = -1;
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
    SendGaps gaps;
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

// The window program under a flood of received lines, for the hand-off benchmark. It starts as
// the program does, the greeting answered with OK, then is turned on with 127.0.0.1 in the
// address box; the benchmark's clients then flood port 8080. Lines are "<connection>:<seq>".
// Events on stdout:
//   on | off            the turn-on command has ended, the receiver running or not
//   error <text>        a box other than the greeting and the address box showed <text>
// On the command "drain" (once the clients have closed), when every worker has ended and every
// line handed over has been applied:
//   applied N           lines handed to the received field
//   shown N             texts the field took: the last line of each batch
//   out_of_order N      texts shown whose seq was not above the last one of their connection
//   malformed N         texts shown not of the form above
//   last_ns T           CLOCK_MONOTONIC of the last line applied
//   workers_left N      workers still alive at the drain's time-out (0 when it did not time out)
//   final <text>        what the field shows
//   done
// The end of stdin closes the main window as its close button does.

#include <QLineEdit>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/driven_window.h"
#include "tests/support/started_program.h"

namespace {

using namespace tarnel::test;
using Clock = std::chrono::steady_clock;

// What the clients sent waits in the sockets' buffers; the workers read it all after the clients
// have closed, which takes seconds, tens of them under a thread sanitizer.
constexpr auto kDrainTimeout = std::chrono::seconds(60);
constexpr int kDrainPollMs = 5;
// Far above the benchmark's connection count; a larger index is a malformed line.
constexpr int kMaxConnections = 4096;

std::int64_t monotonic_ns(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// Every text the received field takes, checked against the order of its connection.
class FieldWatch {
public:
    explicit FieldWatch(QLineEdit& field) {
        QObject::connect(&field, &QLineEdit::textChanged, &field, [this](const QString& text) { on_text(text); });
    }

    // `delivered`: the lines handed to the field, of which it shows the last of each batch.
    void report(std::uint64_t delivered) const {
        say("applied " + std::to_string(delivered));
        say("shown " + std::to_string(shown_));
        say("out_of_order " + std::to_string(out_of_order_));
        say("malformed " + std::to_string(malformed_));
        say("last_ns " + std::to_string(monotonic_ns(last_)));
    }

private:
    void on_text(const QString& text) {
        last_ = Clock::now();
        ++shown_;
        const qsizetype colon = text.indexOf(u':');
        bool connection_ok = false;
        bool seq_ok = false;
        const int connection = QStringView(text).left(colon).toInt(&connection_ok);
        const long long seq = QStringView(text).mid(colon + 1).toLongLong(&seq_ok);
        if (colon < 0 || !connection_ok || !seq_ok || connection < 0 || connection >= kMaxConnections) {
            ++malformed_;
            return;
        }
        if (last_seq_.size() <= static_cast<std::size_t>(connection)) last_seq_.resize(connection + 1, 0);
        if (seq <= last_seq_[connection]) ++out_of_order_;
        last_seq_[connection] = seq;
    }

    long long shown_ = 0;
    long long out_of_order_ = 0;
    long long malformed_ = 0;
    Clock::time_point last_{};
    std::vector<long long> last_seq_;
};

// Waits, on the event loop, until the receiver has no worker left and every line they handed over
// has been applied, then reports.
void drain(tarnel::TTarnel& window, const FieldWatch& watch) {
    const auto deadline = Clock::now() + kDrainTimeout;
    auto* poll = new QTimer(&window);  // owned by the window; deleted once the drain has ended
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, &window, &watch] {
        const std::size_t workers = window.IdTCPServer1.WorkerCount();
        // Every line was queued before its worker left the list. A delivery may be held back
        // after a long one, so the lines are all applied only once none waits any more: this
        // runs on the thread that applies them, and takes each batch whole.
        const bool drained = workers == 0 && window.ReceivedLines().waiting() == 0;
        if (!drained && Clock::now() < deadline) return;
        poll->stop();
        poll->deleteLater();
        watch.report(window.ReceivedLines().delivered());
        say("workers_left " + std::to_string(workers));
        say("final " + window.sms_recieve->text().toStdString());
        say("done");
    });
    poll->start(kDrainPollMs);
}

}  // namespace

int main(int argc, char** argv) {
    StartedProgram program(argc, argv);
    tarnel::TTarnel& window = program.create_window(answer_as_turned_on_to_loopback);

    const FieldWatch watch(*window.sms_recieve);
    const InputLines input(
        [&window, &watch](const QByteArray& line) {
            if (line == "drain") drain(window, watch);
            return true;
        },
        [&window] { window.close(); });
    turn_on_once_running(window);
    return program.run();
}

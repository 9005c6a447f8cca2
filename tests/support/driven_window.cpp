/*
 * Reports a window program's events on stdout and takes its commands from stdin, all on Qt's event
 * loop. Work that has to wait for a box or a paint is posted as a zero timer or a queued call, so
 * it runs after the function that posted it has returned. InputLines cuts stdin into whole lines
 * and keeps its notifier off while they are handled, and TimerGaps measures how late its own ticks
 * come.
 */
#include "tests/support/driven_window.h"

#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>

namespace tarnel::test {
namespace {

// Owned by the window it watches, so it goes with it.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget& window, std::function<void()> then) : QObject(&window), then_(std::move(then)) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Paint) {
            // Removed at the first paint, so later paints cannot queue a second call.
            watched->removeEventFilter(this);
            // Queued: it runs once this paint, and the flush that follows it, are done.
            QMetaObject::invokeMethod(this, [this] { std::exchange(then_, {})(); }, Qt::QueuedConnection);
        }
        // False lets the paint event go on to the window, which still has to draw itself.
        return false;
    }

private:
    std::function<void()> then_;
};

}  // namespace

void say(QAnyStringView line) {
    const QByteArray utf8 = line.toString().toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stdout);
    std::fflush(stdout);
}

void press_default_button(QDialog& box) {
    auto* message_box = qobject_cast<QMessageBox*>(&box);
    if (QPushButton* ok = message_box ? message_box->defaultButton() : nullptr)
        ok->click();
    else
        box.reject();
}

void answer_as_turned_on_to_loopback(QDialog& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        if (box->icon() != QMessageBox::NoIcon) say("error " + box->text().toStdString());
        // The click waits for the event loop to turn, after this function has returned; with the
        // box as context, it is dropped if the box is destroyed first.
        QTimer::singleShot(0, box, [box] { press_default_button(*box); });
        return;
    }
    QTimer::singleShot(0, &dialog, [&dialog] {
        if (auto* field = dialog.findChild<QLineEdit*>()) field->setText(QStringLiteral("127.0.0.1"));
        dialog.accept();
    });
}

void say_shown() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    say("shown " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

void after_first_paint(QWidget& window, std::function<void()> then) {
    new FirstPaintWatch(window, std::move(then));  // owned by `window`
}

InputLines::InputLines(std::function<bool(const QByteArray&)> on_line, std::function<void()> on_end)
    : on_line_(std::move(on_line)), on_end_(std::move(on_end)), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { read_input(); });
}

void InputLines::read_input() {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return;
    if (got <= 0) {
        notifier_.setEnabled(false);  // nothing more will come
        on_end_();
        return;
    }
    unread_.append(buffer, got);
    // Off before any line is handled: a nested event loop inside on_line_ could otherwise enter
    // read_input() again and change unread_ under this loop.
    notifier_.setEnabled(false);
    for (qsizetype end = unread_.indexOf('\n'); end >= 0; end = unread_.indexOf('\n')) {
        const QByteArray line = unread_.left(end);
        // Taken out before the call. A part line stays for the next read: "a\nb" hands over "a"
        // and keeps "b".
        unread_.remove(0, end + 1);
        if (!on_line_(line)) return;  // the notifier stays off
    }
    notifier_.setEnabled(true);
}

TimerGaps::TimerGaps() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
    timer_.start(std::chrono::milliseconds(10));
}

void TimerGaps::restart() {
    worst_ = {};
    ticks_ = 0;
    started_ = last_ = Clock::now();
}

// The gap still open counts: with a worst of 12 ms and the last tick 60 ms ago, this gives 60 ms.
TimerGaps::Milliseconds TimerGaps::worst_gap() const { return std::max(worst_, Clock::now() - last_); }

TimerGaps::Milliseconds TimerGaps::elapsed() const { return Clock::now() - started_; }

void TimerGaps::tick() {
    const auto now = Clock::now();
    worst_ = std::max(worst_, now - last_);
    last_ = now;
    ++ticks_;
}

}  // namespace tarnel::test

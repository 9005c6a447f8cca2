#pragma once
// The side of a window program driven by another process (a benchmark, the two-host test) that
// talks to it: events as lines on stdout, commands as lines on stdin, boxes answered as a user
// would, and the moment a window has first been drawn.

#include <QByteArray>
#include <QSocketNotifier>
#include <QAnyStringView>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

class QDialog;
class QWidget;

namespace tarnel::test {

// How long a program sits idle, its window drawn, before it says "idle".
inline constexpr int kIdleSettleMs = 500;

// Writes one event line to stdout, in UTF-8, at once: the driving process waits for each.
void say(QAnyStringView line);

// Answers a box as Enter would: its default button, or a rejection when it has none.
void press_default_button(QDialog& box);

// Answers the greeting with OK and the address box with 127.0.0.1 and OK, once each is up; any
// other box is reported as "error <text>" and answered with OK.
void answer_as_turned_on_to_loopback(QDialog& dialog);

// "shown <ns>": CLOCK_MONOTONIC now, in nanoseconds, the clock the benchmark's spawn time is on.
void say_shown();

// Runs `then` once, on the first turn of the event loop after `window` was first painted, so the
// whole paint is behind it.
void after_first_paint(QWidget& window, std::function<void()> then);

// Lines from stdin, read by the event loop (modal loops included) without blocking it, and the
// end of stdin, which is how the driving process asks a program to end. No line is read while
// `on_line` runs, so a box it opens does not take the next one; once `on_line` returns false, no
// more are read.
class InputLines {
public:
    InputLines(std::function<bool(const QByteArray& line)> on_line, std::function<void()> on_end);

private:
    void read_input();

    std::function<bool(const QByteArray&)> on_line_;
    std::function<void()> on_end_;
    QSocketNotifier notifier_;
    QByteArray unread_;
};

// A 10 ms timer on the user-interface thread and the gaps between its ticks: how long that
// thread is kept from its other work.
class TimerGaps {
public:
    using Milliseconds = std::chrono::duration<double, std::milli>;

    TimerGaps();

    // Counts from now.
    void restart();

    // Since restart(): the longest time without a tick, where the time since the last tick is a
    // gap too (a thread held up until now has one); the ticks; the time gone by.
    Milliseconds worst_gap() const;
    long long ticks() const noexcept { return ticks_; }
    Milliseconds elapsed() const;

private:
    using Clock = std::chrono::steady_clock;
    void tick();

    QTimer timer_;
    Clock::time_point started_ = Clock::now();
    Clock::time_point last_ = started_;
    Clock::duration worst_{};
    long long ticks_ = 0;
};

}  // namespace tarnel::test

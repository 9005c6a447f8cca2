#pragma once
// The side of a benchmarked window program that talks to the benchmark: events as lines on
// stdout, commands as lines on stdin, and the moment a window has first been drawn.

#include <QByteArray>
#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <string_view>

class QWidget;

namespace tarnel::bench {

// How long a program sits idle, its window drawn, before it says "idle".
inline constexpr int kIdleSettleMs = 500;

// Writes one event line to stdout at once: the benchmark waits for each.
void say(std::string_view line);

// "shown <ns>": CLOCK_MONOTONIC now, in nanoseconds, the clock the benchmark's spawn time is on.
void say_shown();

// Runs `then` once, on the first turn of the event loop after `window` was first painted, so the
// whole paint is behind it.
void after_first_paint(QWidget& window, std::function<void()> then);

// Lines from stdin, read by the event loop (modal loops included) without blocking it, and the
// end of stdin, which is how the benchmark asks a program to end.
class InputLines {
public:
    InputLines(std::function<void(const QByteArray& line)> on_line, std::function<void()> on_end);

private:
    void read_input();

    std::function<void(const QByteArray&)> on_line_;
    std::function<void()> on_end_;
    QSocketNotifier notifier_;
    QByteArray unread_;
};

}  // namespace tarnel::bench

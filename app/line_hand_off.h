#pragma once
// Received lines on their way from the receiver's workers to the user-interface thread.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace tarnel {

class LineHandOff final : public QObject {
    Q_OBJECT
public:
    // The lines queued since the last delivery, oldest first; never empty.
    using Batch = std::deque<std::string>;
    using Sink = std::function<void(const Batch& lines)>;

    // At most `capacity` lines wait at once, so a flood cannot take the memory.
    explicit LineHandOff(std::size_t capacity = 1024);

    // What the user-interface thread does with each batch of lines, batches in the order queued.
    // Set it before any line can come.
    void set_sink(Sink sink) { sink_ = std::move(sink); }

    // From any thread: queues a line and returns without waiting for it to be shown. While the
    // queue is full it waits for room instead of dropping a line, which holds the flooding peer
    // back through TCP; but it looks at `keep_waiting` every few milliseconds and gives up once
    // that says no (a stop closed the connection), since a stop on the user-interface thread
    // must never wait on a worker that waits for that thread. False when the line was not queued.
    // Lines still waiting when this object goes are dropped.
    bool push(std::string line, const std::function<bool()>& keep_waiting = [] { return true; });

    // Lines queued and not yet delivered, and the most that may wait.
    std::size_t waiting() const;
    std::size_t capacity() const noexcept { return capacity_; }
    // Lines handed to the sink so far; on the user-interface thread.
    std::uint64_t delivered() const noexcept { return delivered_; }

protected:
    void customEvent(QEvent* event) override;

private:
    using Clock = std::chrono::steady_clock;

    // On the user-interface thread, from its event loop (modal loops included).
    void deliver();

    // For each unit of time a delivery takes, the next one waits this many.
    static constexpr int kPauseRatio = 3;

    const std::size_t capacity_;
    Sink sink_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::deque<std::string> waiting_;
    bool delivery_posted_ = false;
    // Only on the user-interface thread:
    std::uint64_t delivered_ = 0;
    Clock::time_point next_delivery_{};
    QTimer held_back_;
};

}  // namespace tarnel

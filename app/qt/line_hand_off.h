#pragma once
// Received lines on their way from the receiver's workers to the user-interface thread, which
// hears of them by an event posted on Qt's loop (modal loops deliver it too).

#include "app/core/line_queue.h"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarnel {

class LineHandOff final : public QObject {
    Q_OBJECT
public:
    using Batch = LineQueue::Batch;
    using Sink = LineQueue::Sink;

    // At most `capacity` lines wait at once, so a flood cannot take the memory.
    explicit LineHandOff(std::size_t capacity = 1024);

    // What the user-interface thread does with each batch of lines, batches in the order queued.
    // Set it before any line can come.
    void set_sink(Sink sink) { sink_ = std::move(sink); }

    // From any thread: queues a line (LineQueue::push). Lines still waiting when this object goes
    // are dropped.
    bool push(std::string line, const std::stop_token& stop = {});

    // Lines queued and not yet delivered, and the most that may wait.
    std::size_t waiting() const { return queue_.waiting(); }
    std::size_t capacity() const noexcept { return queue_.capacity(); }
    // Lines handed to the sink so far; on the user-interface thread.
    std::uint64_t delivered() const noexcept { return queue_.delivered(); }

protected:
    void customEvent(QEvent* event) override;

private:
    // On the user-interface thread, from its event loop (modal loops included).
    void deliver() { queue_.deliver(sink_); }

    LineQueue queue_;
    Sink sink_;
    QTimer held_back_;  // only on the user-interface thread
};

}  // namespace tarnel

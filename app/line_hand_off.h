#pragma once
// Received lines on their way from the receiver's workers to the user-interface thread.

#include <QObject>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace tarnel {

class LineHandOff final : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const std::string& line)>;

    // At most `capacity` lines wait; when more come, the oldest waiting ones are dropped, since
    // each line shown replaces the one before it anyway.
    explicit LineHandOff(std::size_t capacity = 1024);

    // What the user-interface thread does with each line, in the order queued. Set it before any
    // line can come.
    void set_sink(Sink sink) { sink_ = std::move(sink); }

    // From any thread: queues a line and returns at once, without waiting for it to be shown.
    // Lines still waiting when this object goes are dropped.
    void push(std::string line);

private:
    // On the user-interface thread, from its event loop (modal loops included).
    void deliver();

    const std::size_t capacity_;
    Sink sink_;
    std::mutex mutex_;
    std::deque<std::string> waiting_;
    bool delivery_posted_ = false;
};

}  // namespace tarnel

#pragma once
// Received lines waiting between the receiver's workers and the user-interface thread, and the
// pace at which that thread takes them. Each window's hand-off adds only how its user-interface
// thread hears that lines wait.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>

namespace tarnel {

class LineQueue {
public:
    // The lines queued since the last delivery, oldest first; never empty.
    using Batch = std::deque<std::string>;
    using Sink = std::function<void(const Batch& lines)>;
    using Clock = std::chrono::steady_clock;

    // At most `capacity` lines wait at once, so a flood cannot take the memory.
    explicit LineQueue(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    // From any thread: queues a line and returns without waiting for it to be shown. While the
    // queue is full it waits for room instead of dropping a line, which holds the flooding peer
    // back through TCP; but a stop requested on `stop` (a stop closed the connection) ends the
    // wait at once, since a stop on the user-interface thread must never wait on a worker that
    // waits for that thread. Waiting workers are woken one per freed place, in the order they
    // came, and only then; a worker that finds room as it comes takes it. For the first line queued since the last delivery,
    // `announce` runs under the queue's lock: there the window arranges the one delivery that
    // serves every line queued until it runs. False when the line was not queued.
    bool push(std::string line, const std::stop_token& stop, const std::function<void()>& announce);

    // On the user-interface thread: how long the next delivery is still held back (nothing when
    // not above zero). A delivery that took long holds the next one back, so that a flood of long
    // lines takes at most a share of that thread; meanwhile the lines gather into one batch.
    Clock::duration held_back() const { return next_delivery_ - Clock::now(); }

    // On the user-interface thread: hands every line waiting to `sink` as one batch, if any wait,
    // and makes room for more.
    void deliver(const Sink& sink);

    // Takes the queue's lock and lets it go: what push made under it is then ordered before
    // what this thread does next, also for the thread checkers.
    void synchronise() const { const std::lock_guard lock(mutex_); }

    std::size_t waiting() const;
    // Workers waiting for room now.
    std::size_t waiting_for_room() const;
    std::size_t capacity() const noexcept { return capacity_; }
    // Lines handed to the sink so far; on the user-interface thread.
    std::uint64_t delivered() const noexcept { return delivered_; }

private:
    // For each unit of time a delivery takes, the next one waits this many.
    static constexpr int kPauseRatio = 3;

    // A worker waiting for room, woken alone: when it is first in line and a place is free (a
    // worker that came meanwhile may have taken it: then it waits again), or by its own stop. Its place in the line of waiters is its own list's node, spliced in and
    // out, so nothing is allocated under the lock.
    struct Waiter;
    using Waiters = std::list<Waiter*>;
    struct Waiter {
        std::condition_variable wake;
        bool stopped = false;
        Waiters home;
    };

    bool push_when_room(std::string line, const std::stop_token& stop, const std::function<void()>& announce);
    // Under the lock.
    bool room() const noexcept { return waiting_.size() < capacity_; }
    void queue_line(std::string line, const std::function<void()>& announce);
    void wake_first_waiter_if_room() noexcept;

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    Batch waiting_;
    Waiters waiters_;  // oldest first
    bool delivery_announced_ = false;
    // Only on the user-interface thread:
    std::uint64_t delivered_ = 0;
    Clock::time_point next_delivery_{};
};

}  // namespace tarnel

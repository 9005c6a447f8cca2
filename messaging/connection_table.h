#pragma once
// The receiver's table of held connections: the cap on how many it holds, the choice of the one
// closed to make room for a newcomer, and the count of those still closing. The server keeps one
// and owns its workers through it; its rules need no socket, so tests drive it with connections
// of their own.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace tarnel {

// The cap on held connections: `max_held` when above 0; otherwise the open-files allowance
// (`open_files`, below 0 where there is no such limit) less `reserved` descriptors left to the
// rest of the program, but a quarter of a tiny allowance at least, and never above `most`.
int held_connection_cap(int max_held, int reserved, long long open_files, int most) noexcept;

// `Worker` owns one connection and gives it by Connection(), which tells Interrupted(),
// HoldsLine() and LastLineTime(), and takes InterruptForStop() and InterruptIfWaiting(), as
// TIdTCPConnection does. Every member takes the table's own lock.
template <class Worker>
class ConnectionTable {
public:
    using Entries = std::list<std::unique_ptr<Worker>>;
    using Place = typename Entries::iterator;

    // Set before any connection is added.
    void set_cap(std::size_t cap) noexcept { cap_ = cap; }

    // Connections held and not ended yet.
    std::size_t live() const {
        const std::lock_guard lock(mutex_);
        return live_.size();
    }

    // Takes in the one entry of `incoming`, made apart so that nothing allocates under the lock;
    // its place, for drop() and finished().
    Place add(Entries& incoming) noexcept {
        const std::lock_guard lock(mutex_);
        live_.splice(live_.begin(), incoming);
        return live_.begin();
    }

    // Takes out an entry whose worker never started, and frees it outside the lock.
    void drop(Place place) noexcept {
        Entries dropped;
        const std::lock_guard lock(mutex_);
        dropped.splice(dropped.end(), live_, place);
    }

    // The worker's end: off the live list, so no stop can interrupt its connection any more, and
    // on the finished one to be joined. Its fd counts against the cap until closed().
    void finished(Place place) noexcept {
        const std::lock_guard lock(mutex_);
        finished_.splice(finished_.end(), live_, place);
        ++closing_;
    }
    // That worker has closed its fd.
    void closed() noexcept {
        {
            const std::lock_guard lock(mutex_);
            --closing_;
        }
        changed_.notify_all();
    }

    // At a stop: interrupts every connection's reader, to be woken by the stop of all readers
    // where the system has one. Each closes its own socket as it ends, so no socket is closed
    // under a thread still using it.
    void interrupt_all() noexcept {
        const std::lock_guard lock(mutex_);
        for (auto& worker : live_) worker->Connection().InterruptForStop();
    }

    // Over the cap: closes the held connections that have gone longest without a complete
    // non-blank line, as many as are over, but none that passes a line on, nor `newcomer`.
    void make_room(const Worker* newcomer) noexcept {
        const std::lock_guard lock(mutex_);
        make_room_locked(newcomer);
    }

    // Waits until the fds held are within the cap, so one more may be taken, making room again
    // meanwhile; false once `stop_requested()` says so, which is looked at every few milliseconds.
    template <class StopRequested>
    bool wait_for_room(StopRequested stop_requested) noexcept {
        constexpr auto kStopCheck = std::chrono::milliseconds(10);
        std::unique_lock lock(mutex_);
        while (live_.size() + closing_ > cap_) {
            if (stop_requested()) return false;
            // Again, in case every one held was passing a line on when the last newcomer came.
            make_room_locked(nullptr);
            changed_.wait_for(lock, kStopCheck);
        }
        return !stop_requested();
    }

    // Waits for every live connection to end.
    void wait_until_empty() noexcept {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return live_.empty(); });
    }

    // The entries whose workers ended, handed out to be joined; put back the ones whose threads
    // have not quite exited.
    Entries take_finished() noexcept {
        Entries ended;
        const std::lock_guard lock(mutex_);
        ended.splice(ended.end(), finished_);
        return ended;
    }
    void put_back_finished(Entries& ended) noexcept {
        const std::lock_guard lock(mutex_);
        finished_.splice(finished_.end(), ended);
    }

private:
    void make_room_locked(const Worker* newcomer) noexcept {
        // Connections already closed to make room still hold their fds until their workers end:
        // they count, and are not chosen again. A sender's connection lives for milliseconds, so
        // the one chosen is one that holds a place without using it. One that passes a line on
        // is never chosen: its sender saw success, and the line would be lost.
        std::size_t closing = 0;
        for (const auto& worker : live_) closing += worker->Connection().Interrupted() ? 1 : 0;
        // Each round closes one, or finds that its choice has just taken a line and looks again.
        for (std::size_t round = 0; live_.size() > cap_ + closing && round < live_.size(); ++round) {
            Worker* longest_idle = nullptr;
            for (const auto& worker : live_) {
                const auto& connection = worker->Connection();
                if (worker.get() == newcomer || connection.Interrupted() || connection.HoldsLine()) continue;
                if (!longest_idle || connection.LastLineTime() < longest_idle->Connection().LastLineTime())
                    longest_idle = worker.get();
            }
            if (!longest_idle) return;  // every other one passes a line on; wait_for_room looks again
            if (longest_idle->Connection().InterruptIfWaiting()) ++closing;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;  // a connection ended, or closed its fd
    Entries live_;
    Entries finished_;
    std::size_t closing_ = 0;  // finished, fds not closed yet
    std::size_t cap_ = 0;
};

}  // namespace tarnel

// The receiver's table of live workers: the cap on held connections, eviction of the longest
// idle, the wait for them all at a stop, and the joining of those that ended.
#include "messaging/tcp_server.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tarnel {
namespace {

constexpr int kStopCheckPauseMs = 250;   // a stop pauses this long before each count of workers
constexpr int kRoomCheckMs = 10;         // at the cap, how late a stop request may be seen

}  // namespace

std::size_t TIdTCPServer::WorkerCount() const {
    std::lock_guard lock(workers_mutex_);
    return workers_.size();
}

void TIdTCPServer::add_worker(std::list<std::unique_ptr<TIdPeerThread>>& incoming) noexcept {
    TIdPeerThread* worker = incoming.front().get();
    std::lock_guard lock(workers_mutex_);
    workers_.splice(workers_.begin(), incoming);
    worker->self_ = workers_.begin();
}

void TIdTCPServer::drop_worker(TIdPeerThread& worker) noexcept {
    std::list<std::unique_ptr<TIdPeerThread>> dropped;
    {
        std::lock_guard lock(workers_mutex_);
        dropped.splice(dropped.end(), workers_, worker.self_);
    }
}

void TIdTCPServer::interrupt_workers() noexcept {
    // Each closes its own socket as it ends, so no socket is closed under a thread still using it.
    std::lock_guard lock(workers_mutex_);
    for (auto& worker : workers_) worker->connection_.Interrupt();
}

bool TIdTCPServer::wait_for_workers() noexcept {
    const int checks = std::max(1, TerminateWaitTime / kStopCheckPauseMs);
    for (int check = 0; check < checks; ++check) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckPauseMs));
        join_exited();
        if (WorkerCount() == 0) {
            join_all_finished();  // the last ones may still be closing their sockets
            return true;
        }
    }
    return false;
}

bool TIdTCPServer::wait_for_room() noexcept {
    std::unique_lock lock(workers_mutex_);
    while (workers_.size() + closing_ > static_cast<std::size_t>(held_cap_) && !stop_requested_) {
        // Again, in case every one held was passing a line on when the last newcomer came.
        make_room(nullptr);
        // A worker that has closed its fd notifies under this lock; the slice bounds how late a
        // stop request is seen.
        workers_done_.wait_for(lock, std::chrono::milliseconds(kRoomCheckMs));
    }
    return !stop_requested_;
}

void TIdTCPServer::make_room(const TIdPeerThread* newcomer) noexcept {
    // Under workers_mutex_. Connections already closed to make room still hold their fds until
    // their workers end: they count, and are not chosen again. A sender's connection lives for
    // milliseconds, so the one chosen is one that holds a place without using it. One that
    // passes a line on is never chosen: its sender saw success, and the line would be lost.
    const auto cap = static_cast<std::size_t>(held_cap_);
    std::size_t closing = 0;
    for (const auto& worker : workers_) closing += worker->connection_.Interrupted() ? 1 : 0;
    // Each round closes one, or finds that its choice has just taken a line and looks again.
    for (std::size_t round = 0; workers_.size() > cap + closing && round < workers_.size(); ++round) {
        TIdPeerThread* longest_idle = nullptr;
        for (const auto& worker : workers_) {
            const TIdTCPConnection& connection = worker->connection_;
            if (worker.get() == newcomer || connection.Interrupted() || connection.HoldsLine()) continue;
            if (!longest_idle || connection.LastLineTime() < longest_idle->connection_.LastLineTime())
                longest_idle = worker.get();
        }
        if (!longest_idle) return;  // every other one passes a line on; wait_for_room looks again
        if (longest_idle->connection_.InterruptIfWaiting()) ++closing;
    }
}

void TIdTCPServer::join_exited() noexcept {
    std::list<std::unique_ptr<TIdPeerThread>> ended;
    {
        std::lock_guard lock(workers_mutex_);
        ended.splice(ended.end(), finished_);
    }
    // Threads that have not quite exited yet go back for the next round.
    for (auto it = ended.begin(); it != ended.end();)
        it = (*it)->thread_.try_join() ? ended.erase(it) : std::next(it);
    if (ended.empty()) return;
    std::lock_guard lock(workers_mutex_);
    finished_.splice(finished_.end(), ended);
}

void TIdTCPServer::join_all_finished() noexcept {
    std::list<std::unique_ptr<TIdPeerThread>> ended;
    {
        std::lock_guard lock(workers_mutex_);
        ended.splice(ended.end(), finished_);
    }
    ended.clear();  // each worker's thread is joined as it goes
}

}  // namespace tarnel

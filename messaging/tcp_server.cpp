// The receiver's start and stop, and its accepting: the listener's loop, the new worker for each
// connection, the recovery when descriptors or threads run out, and the joining of workers that
// ended.
#include "messaging/tcp_server.h"

#include "messaging/host_address_rules.h"
#include "messaging/socket_error.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>

namespace tarnel {
namespace {

constexpr int kListenSliceMs = 100;      // the listener checks for a stop this often
constexpr int kResourceBackoffMs = 10;   // out of fds or threads: don't spin while it lasts
constexpr int kStopCheckPauseMs = 250;   // a stop pauses this long before each count of workers

Ipv4Endpoint endpoint_of(const TIdSocketHandle& binding) {
    const auto address = dotted_quad_address(binding.IP);
    if (!address) throw EIdSocketError(wsa::kInvalidArgument);
    return Ipv4Endpoint{*address, binding.Port};
}

}  // namespace

TIdTCPServer::TIdTCPServer() = default;

TIdTCPServer::~TIdTCPServer() {
    try {
        stop();
    } catch (const EIdTerminateThreadTimeout&) {
        // The stop has closed every connection already. Freeing the receiver under a worker
        // still alive would be worse than waiting for it, however long that takes.
    }
    connections_.wait_until_empty();
    join_all_finished();
}

void TIdTCPServer::SetActive(bool value) {
    if (value == active_) return;
    if (value)
        start();
    else
        stop();
}

int TIdTCPServer::BoundPort() const { return bound_port_; }

void TIdTCPServer::start() {
    if (bindings_.empty()) {
        TIdSocketHandle binding;
        binding.Port = DefaultPort;
        bindings_.push_back(std::move(binding));
    }
    TIdSocketHandle& binding = bindings_.front();
    held_cap_ = held_connection_cap(MaxHeldConnections, ReservedFileDescriptors, open_files_allowance(),
                                    kMostHeldConnections);
    connections_.set_cap(static_cast<std::size_t>(held_cap_));
    binding.Socket.reset();  // a socket left from an earlier failed start
    binding.Socket = std::make_unique<ListeningSocket>(endpoint_of(binding), ListenQueue);

    stop_requested_ = false;
    readers_stop_.rearm();  // no reader is left from the last run: its stop found none
    ListeningSocket& listener = *binding.Socket;
    if (!listener_.start([this, &listener] { listen_loop(listener); }, ListenerStackSize)) {
        const std::string why = last_thread_start_failure();
        binding.Socket.reset();
        throw EIdException("Cannot start the listener: " + why);
    }
    bound_port_ = listener.port();
    active_ = true;
}

void TIdTCPServer::stop() {
    if (!active_) return;

    if (listener_.joinable()) {
        {
            // Under the lock, so a backoff wait cannot miss it.
            std::lock_guard lock(listener_mutex_);
            stop_requested_ = true;
        }
        listener_wake_.notify_all();
        for (TIdSocketHandle& binding : bindings_)
            if (binding.Socket) binding.Socket->interrupt();
        listener_.join();
        for (TIdSocketHandle& binding : bindings_) binding.Socket.reset();
        bound_port_ = 0;
    }

    // No worker can be added now.
    connections_.interrupt_all();
    readers_stop_.wake_all();
    if (!wait_for_workers()) throw EIdTerminateThreadTimeout();
    active_ = false;
}

bool TIdTCPServer::wait_for_stop_request(int ms) {
    std::unique_lock lock(listener_mutex_);
    return listener_wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_requested_.load(); });
}

void TIdTCPServer::listen_loop(ListeningSocket& listener) noexcept {
    while (!stop_requested_) {
        join_exited();
        const bool pending = listener.wait_pending(std::chrono::milliseconds(kListenSliceMs));
        if (stop_requested_) return;
        if (pending) accept_pending(listener);
    }
}

void TIdTCPServer::accept_pending(ListeningSocket& listener) noexcept {
    // A burst can be larger than the backlog: empty the queue at each wake, but look for a
    // stop request now and then.
    constexpr int kMostPerWake = 64;
    const auto stop_requested = [this] { return stop_requested_.load(); };
    for (int taken = 0; taken < kMostPerWake && connections_.wait_for_room(stop_requested); ++taken)
        if (!accept_one(listener)) return;
}

bool TIdTCPServer::accept_one(ListeningSocket& listener) noexcept {
    int error = 0;
    tarnel::Socket accepted = listener.accept(error);
    if (!accepted) {
        if (error == wsa::kTooManyOpenFiles) {
            listener.drop_one_pending();
            wait_for_stop_request(kResourceBackoffMs);
        } else if (error == wsa::kNoBufferSpace) {
            wait_for_stop_request(kResourceBackoffMs);
        }
        // Nothing pending (10035), or any other failure: that attempt is dropped. A connection
        // that its peer gave up before it was taken leaves others behind it.
        return error == wsa::kConnectionAborted || error == wsa::kConnectionReset || error == wsa::kInterrupted;
    }

    // Best effort: a connection without keepalive is still served.
    set_keepalive(accepted, KeepAliveTimes{KeepAliveIdleSeconds, KeepAliveIntervalSeconds, KeepAliveProbes});

    // Made apart from the table and spliced in, so nothing allocates under its lock.
    ConnectionTable<TIdPeerThread>::Entries incoming;
    try {
        incoming.push_back(std::make_unique<TIdPeerThread>(*this, std::move(accepted)));
    } catch (const std::exception&) {  // no memory, or no means to wake its reader
        wait_for_stop_request(kResourceBackoffMs);
        return false;
    }
    TIdPeerThread* worker = incoming.front().get();
    worker->self_ = connections_.add(incoming);
    if (!worker->thread_.start([worker] { worker->run(); }, WorkerStackSize.load())) {
        // No thread to be had: drop this connection and let the limit pass.
        connections_.drop(worker->self_);
        wait_for_stop_request(kResourceBackoffMs);
        return false;
    }
    // Only now that the newcomer runs: a connection that could not be served closes no other.
    // Its worker may have ended already, but it is joined only by this thread, so the pointer
    // still names it.
    connections_.make_room(worker);
    return true;
}

std::size_t TIdTCPServer::WorkerCount() const { return connections_.live(); }

bool TIdTCPServer::wait_for_workers() noexcept {
    const int checks = std::max(1, TerminateWaitTime / kStopCheckPauseMs);
    for (int check = 0; check < checks; ++check) {
        join_finished_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopCheckPauseMs));
        if (WorkerCount() == 0) {
            join_all_finished();  // the last ones may still be closing their sockets
            return true;
        }
    }
    return false;
}

void TIdTCPServer::join_finished_until(std::chrono::steady_clock::time_point deadline) noexcept {
    // Joined while the pause lasts, so the check that finds none left has little to wait for.
    // Looked for now and then rather than woken by each end, which would cost a thousand
    // wake-ups of this thread at a stop of a thousand.
    constexpr auto kLookAgain = std::chrono::milliseconds(5);
    for (;;) {
        if (auto ended = connections_.take_finished(); !ended.empty()) {
            join_all(ended);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, kLookAgain));
    }
}

void TIdTCPServer::join_exited() noexcept {
    auto ended = connections_.take_finished();
    // Threads that have not quite exited yet go back for the next round.
    for (auto it = ended.begin(); it != ended.end();)
        it = (*it)->thread_.try_join() ? ended.erase(it) : std::next(it);
    if (!ended.empty()) connections_.put_back_finished(ended);
}

void TIdTCPServer::join_all_finished() noexcept {
    auto ended = connections_.take_finished();
    join_all(ended);
}

void TIdTCPServer::join_all(ConnectionTable<TIdPeerThread>::Entries& ended) noexcept {
    // A few dozen at a time, threads first, then the workers they ran: none is freed while it
    // runs, and nothing is allocated on the way.
    constexpr std::size_t kJoinedTogether = 64;
    WorkerThread* threads[kJoinedTogether];
    while (!ended.empty()) {
        std::size_t count = 0;
        auto joined_end = ended.begin();
        for (; joined_end != ended.end() && count < kJoinedTogether; ++joined_end)
            threads[count++] = &(*joined_end)->thread_;
        WorkerThread::join_all(std::span(threads, count));
        ended.erase(ended.begin(), joined_end);
    }
}

}  // namespace tarnel

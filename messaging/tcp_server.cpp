#include "messaging/tcp_server.h"

#include "messaging/socket_error.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

namespace tarnel {
namespace {

constexpr int kListenSliceMs = 100;      // the listener checks for a stop this often
constexpr int kStopCheckPauseMs = 250;   // a stop pauses this long before each count of workers
constexpr int kResourceBackoffMs = 10;   // out of fds or threads: don't spin while it lasts

sockaddr_in endpoint_address(const TIdSocketHandle& binding) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(binding.Port));
    if (::inet_pton(AF_INET, binding.IP.c_str(), &address.sin_addr) != 1)
        throw EIdSocketError(wsa_error_from_errno(EINVAL));
    return address;
}

void listen_on(TIdSocketHandle& binding, int backlog) {
    binding.Socket.reset();  // a socket left from an earlier failed start
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) throw EIdCannotAllocateSocket();

    // Linux needs this for what other systems do by default: bind again while connections of
    // the last run sit in TIME_WAIT. It does not let a second listener share the port.
    int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    const sockaddr_in address = endpoint_address(binding);
    check_bind_result(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
    check_socket_result(::listen(socket.get(), backlog));
    // Non-blocking, so the listener can take every pending connection at each wake.
    const int flags = ::fcntl(socket.get(), F_GETFL);
    check_socket_result(::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK));
    binding.Socket = std::move(socket);
}

// The cap on held connections for this process's open-files allowance.
int held_cap_for_file_limit(int reserved) {
    reserved = std::max(reserved, 0);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return TIdTCPServer::kMostHeldConnections;
    const rlim_t enough = static_cast<rlim_t>(TIdTCPServer::kMostHeldConnections) + static_cast<rlim_t>(reserved);
    if (files.rlim_cur >= enough) return TIdTCPServer::kMostHeldConnections;  // RLIM_INFINITY too
    const long long allowance = static_cast<long long>(files.rlim_cur);
    // A tiny table still leaves a quarter of itself to connections, so messages get through.
    return static_cast<int>(std::max({allowance - reserved, allowance / 4, 1LL}));
}

// The system's English text for `error`, whatever the locale, as every text of this layer is.
std::string error_text(int error) {
    const char* text = ::strerrordesc_np(error);
    return text ? text : "error " + std::to_string(error);
}

int bound_port_of(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

}  // namespace

TIdPeerThread::TIdPeerThread(TIdTCPServer& server, UniqueFd socket)
    : server_(server), connection_(std::move(socket)) {}

void TIdPeerThread::run() noexcept {
    // Any failure on the connection, a reset or a too-long line alike, ends only this worker.
    try {
        while (connection_.Connected()) {
            if (server_.OnExecute)
                server_.OnExecute(*this);
            else
                connection_.ReadLine();
        }
    } catch (...) {
    }
    server_.worker_finished(*this);
}

TIdTCPServer::TIdTCPServer() = default;

TIdTCPServer::~TIdTCPServer() {
    try {
        stop();
    } catch (const EIdTerminateThreadTimeout&) {
        // The stop has closed every connection already. Freeing the receiver under a worker
        // still alive would be worse than waiting for it, however long that takes.
    }
    std::unique_lock lock(workers_mutex_);
    workers_done_.wait(lock, [this] { return workers_.empty(); });
    lock.unlock();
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

std::size_t TIdTCPServer::WorkerCount() const {
    std::lock_guard lock(workers_mutex_);
    return workers_.size();
}

void TIdTCPServer::start() {
    if (bindings_.empty()) {
        TIdSocketHandle binding;
        binding.Port = DefaultPort;
        bindings_.push_back(std::move(binding));
    }
    TIdSocketHandle& binding = bindings_.front();
    held_cap_ = MaxHeldConnections > 0 ? MaxHeldConnections : held_cap_for_file_limit(ReservedFileDescriptors);
    listen_on(binding, ListenQueue);
    spare_fd_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    stop_requested_ = false;
    const int listening_socket = binding.Socket.get();
    if (!listener_.start([this, listening_socket] { listen_loop(listening_socket); }, ListenerStackSize)) {
        const int error = errno;
        binding.Socket.reset();
        spare_fd_.reset();
        throw EIdException("Cannot start the listener: " + error_text(error));
    }
    bound_port_ = bound_port_of(listening_socket);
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
        // Shutting the listening socket down wakes the listener's wait at once.
        for (TIdSocketHandle& binding : bindings_)
            if (binding.Socket) ::shutdown(binding.Socket.get(), SHUT_RDWR);
        listener_.join();
        for (TIdSocketHandle& binding : bindings_) binding.Socket.reset();
        spare_fd_.reset();
        bound_port_ = 0;
    }

    // No worker can be added now. Wake every worker blocked in reading; each closes its own
    // socket as it ends, so no fd is closed under a thread still using it.
    {
        std::lock_guard lock(workers_mutex_);
        for (auto& worker : workers_) worker->connection_.Interrupt();
    }

    const int checks = std::max(1, TerminateWaitTime / kStopCheckPauseMs);
    for (int check = 0; check < checks; ++check) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckPauseMs));
        join_exited();
        if (WorkerCount() == 0) {
            join_all_finished();  // the last ones may still be closing their sockets
            active_ = false;
            return;
        }
    }
    throw EIdTerminateThreadTimeout();
}

bool TIdTCPServer::wait_for_stop_request(int ms) {
    std::unique_lock lock(listener_mutex_);
    return listener_wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_requested_.load(); });
}

void TIdTCPServer::listen_loop(int listening_socket) noexcept {
    while (!stop_requested_) {
        join_exited();
        pollfd ready{listening_socket, POLLIN, 0};
        const int rc = ::poll(&ready, 1, kListenSliceMs);
        if (stop_requested_) return;
        if (rc > 0) accept_pending(listening_socket);
    }
}

void TIdTCPServer::accept_pending(int listening_socket) noexcept {
    // A burst can be larger than the backlog: empty the queue at each wake, but look for a
    // stop request now and then.
    constexpr int kMostPerWake = 64;
    for (int taken = 0; taken < kMostPerWake && wait_for_room(); ++taken)
        if (!accept_one(listening_socket)) return;
}

bool TIdTCPServer::wait_for_room() noexcept {
    std::unique_lock lock(workers_mutex_);
    while (workers_.size() + closing_ > static_cast<std::size_t>(held_cap_) && !stop_requested_) {
        // Again, in case every one held was passing a line on when the last newcomer came.
        make_room(nullptr);
        // A worker that has closed its fd notifies under this lock; the slice bounds how late a
        // stop request is seen.
        workers_done_.wait_for(lock, std::chrono::milliseconds(kResourceBackoffMs));
    }
    return !stop_requested_;
}

bool TIdTCPServer::accept_one(int listening_socket) noexcept {
    UniqueFd accepted(::accept4(listening_socket, nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted) {
        const int error = errno;
        if (error == EMFILE || error == ENFILE) {
            // Out of fds: the pending connection would keep the wait ready and the loop spinning.
            // Give up the spare fd for a moment to take that connection and drop it.
            spare_fd_.reset();
            UniqueFd dropped(::accept4(listening_socket, nullptr, nullptr, SOCK_CLOEXEC));
            dropped.reset();
            spare_fd_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            wait_for_stop_request(kResourceBackoffMs);
        } else if (error == ENOBUFS || error == ENOMEM) {
            wait_for_stop_request(kResourceBackoffMs);
        }
        // Nothing pending (EAGAIN), or any other failure: that attempt is dropped.
        return error == ECONNABORTED || error == EINTR;
    }

    set_keepalive(accepted.get());

    // Made apart from the list and spliced in, so nothing allocates under the lock.
    std::list<std::unique_ptr<TIdPeerThread>> incoming;
    try {
        incoming.push_back(std::make_unique<TIdPeerThread>(*this, std::move(accepted)));
    } catch (const std::bad_alloc&) {
        wait_for_stop_request(kResourceBackoffMs);
        return false;
    }
    TIdPeerThread* worker = incoming.front().get();
    {
        std::lock_guard lock(workers_mutex_);
        workers_.splice(workers_.begin(), incoming);
        worker->self_ = workers_.begin();
    }
    if (!worker->thread_.start([worker] { worker->run(); }, WorkerStackSize.load())) {
        // No thread to be had: drop this connection and let the limit pass.
        {
            std::lock_guard lock(workers_mutex_);
            incoming.splice(incoming.end(), workers_, worker->self_);
        }
        incoming.clear();
        wait_for_stop_request(kResourceBackoffMs);
        return false;
    }
    // Only now that the newcomer runs: a connection that could not be served closes no other.
    // Its worker may have ended already, but it is joined only by this thread, so the pointer
    // still names it.
    std::lock_guard lock(workers_mutex_);
    make_room(worker);
    return true;
}

void TIdTCPServer::set_keepalive(int socket) const noexcept {
    // Best effort: a connection without keepalive is still served.
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &KeepAliveIdleSeconds, sizeof KeepAliveIdleSeconds);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &KeepAliveIntervalSeconds, sizeof KeepAliveIntervalSeconds);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &KeepAliveProbes, sizeof KeepAliveProbes);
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

void TIdTCPServer::worker_finished(TIdPeerThread& worker) noexcept {
    {
        // Off the list first, so no stop can shut this socket down any more; on the finished
        // list, so it is joined (never freed while running) before the server can go.
        std::lock_guard lock(workers_mutex_);
        finished_.splice(finished_.end(), workers_, worker.self_);
        ++closing_;
    }
    // Closed outside the lock, so that thousands of workers ending at a stop close in parallel;
    // until then the connection still counts against the cap.
    worker.connection_.Disconnect();
    std::lock_guard lock(workers_mutex_);
    --closing_;
    workers_done_.notify_all();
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

// Stand-in until messaging/ runs on Winsock: just enough of the receiver and the sender for the
// window to be built and driven. Errors carry the native Winsock numbers and the shared texts.
#include "messaging/socket_error.h"
#include "messaging/tcp_client.h"
#include "messaging/tcp_server.h"

#include <utility>
#include <ws2tcpip.h>

namespace tarnel {
namespace {

struct WinsockSession {
    WinsockSession() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw EIdCannotAllocateSocket();
    }
    ~WinsockSession() { WSACleanup(); }
};

// The local static starts Winsock on the first call, once even with several threads, and cleans up
// at program exit. If the start throws, the next call tries again.
void need_winsock() { static WinsockSession session; }

[[noreturn]] void raise_last_error() { throw EIdSocketError(WSAGetLastError()); }

class OwnedSocket {
public:
    explicit OwnedSocket(SOCKET s) : s_(s) {}
    ~OwnedSocket() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    SOCKET get() const { return s_; }
    SOCKET release() { return std::exchange(s_, INVALID_SOCKET); }

private:
    SOCKET s_;
};

// IPv4 only. An empty host or "localhost" in any case gives the loopback address without asking
// the resolver; for other names the first address found is taken.
in_addr host_address(const std::string& host) {
    in_addr address{};
    if (host.empty() || _stricmp(host.c_str(), "localhost") == 0) {
        address.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0) throw EIdSocketError(rc);
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return address;
}

}  // namespace

TIdTCPConnection::TIdTCPConnection(SOCKET socket)
    : socket_(socket), readable_(WSACreateEvent()), interrupt_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // This also makes the socket non-blocking, which receive_more relies on, and replaces the
    // event selection an accepted socket inherits from the listener.
    WSAEventSelect(socket_, readable_, FD_READ | FD_CLOSE);
}

TIdTCPConnection::~TIdTCPConnection() {
    shutdown(socket_, SD_SEND);
    closesocket(socket_);
    WSACloseEvent(readable_);
    CloseHandle(interrupt_);
}

// Lines already buffered are handed out before the socket is read again.
std::string TIdTCPConnection::ReadLine() {
    std::string line;
    for (;;) {
        switch (cutter_.take_line(line)) {
        case LineCutter::Result::Line: return line;
        case LineCutter::Result::TooLong: throw EIdLineTooLong();
        case LineCutter::Result::NeedMore: break;
        }
        // When the peer ends in the middle of a line, the unfinished rest is dropped and an empty
        // string returned; the next call finds nothing buffered and throws EIdConnectionEnded.
        if (peer_ended_ || !receive_more()) {
            peer_ended_ = true;
            if (cutter_.empty()) throw EIdConnectionEnded();
            cutter_.clear();
            return std::string();
        }
    }
}

std::string TIdTCPConnection::ReadNonBlankLine(int attempts) {
    for (int read = 0; read < attempts; ++read) {
        std::string line = ReadLine();
        const std::string_view trimmed = trim_blank(line);
        // The trimmed view points into `line`, which ends with this pass of the loop, so it is
        // copied out.
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string();
}

// After the peer has ended, buffered bytes still count as connected, so that lines received
// earlier are read. An interrupt overrides that.
bool TIdTCPConnection::Connected() const noexcept { return !interrupted_ && !(peer_ended_ && cutter_.empty()); }

// Returns true once bytes have reached the cutter, false when the peer has closed or the socket
// failed; an interrupt during the wait throws.
bool TIdTCPConnection::receive_more() {
    // A blocked recv is not woken by another thread's shutdown under wine: wait on the socket's
    // event and the interrupt together instead.
    const HANDLE events[] = {interrupt_, readable_};
    for (;;) {
        char chunk[4096];
        const int got = recv(socket_, chunk, sizeof chunk, 0);
        if (got > 0) {
            cutter_.append(std::string_view(chunk, static_cast<std::size_t>(got)));
            return true;
        }
        if (got == 0) return false;
        if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
        // The wait reports the lowest signalled index, so with the interrupt listed first it wins
        // over data that is ready at the same time.
        if (WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE) == WSA_WAIT_EVENT_0 || interrupted_)
            throw EIdConnectionEnded();
        // Reset before the next recv, not after it: data that arrives in between is then either
        // read by that recv or signals the event again.
        WSAResetEvent(readable_);
    }
}

void TIdTCPConnection::Interrupt() noexcept {
    interrupted_ = true;
    SetEvent(interrupt_);
}

TIdTCPServer::TIdTCPServer() : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

TIdTCPServer::~TIdTCPServer() {
    // The listener thread waits on stop_, so it must have ended before the handle is closed.
    stop();
    CloseHandle(stop_);
}

void TIdTCPServer::SetActive(bool value) {
    if (value == active_) return;
    if (value) start();
    else stop();
}

void TIdTCPServer::start() {
    need_winsock();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw EIdCannotAllocateSocket();
    OwnedSocket owned(s);
    // Without it a second listener could take the port from this one.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(DefaultPort));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = WSAGetLastError();
        if (error == WSAEADDRINUSE || error == WSAEACCES) throw EIdCouldNotBindSocket();
        throw EIdSocketError(error);
    }
    if (listen(s, 15) != 0) raise_last_error();
    // stop_ is manual-reset and stays signalled after an earlier stop; without this a restarted
    // listener would end at once.
    ResetEvent(stop_);
    // Set before the thread starts, because listen_loop reads it. Until release() below, `owned`
    // still closes the socket if the thread cannot be made.
    listener_ = owned.get();
    try {
        listener_thread_ = std::thread([this] { listen_loop(); });
    } catch (...) {
        listener_ = INVALID_SOCKET;
        throw;
    }
    owned.release();  // closed by stop(), after the listener thread has ended
    active_ = true;
}

void TIdTCPServer::listen_loop() noexcept {
    const WSAEVENT acceptable = WSACreateEvent();
    WSAEventSelect(listener_, acceptable, FD_ACCEPT);
    const HANDLE events[] = {stop_, acceptable};
    while (WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE) != WSA_WAIT_EVENT_0) {
        WSAResetEvent(acceptable);
        // One signal may stand for several connections, so accept is repeated until it has none
        // left; the event selection made the listener non-blocking.
        for (;;) {
            const SOCKET accepted = accept(listener_, nullptr, nullptr);
            if (accepted == INVALID_SOCKET) break;
            join_ended();
            try {
                // Held until thread_ is assigned. serve needs the same lock to set ended_, so
                // join_ended cannot meet an ended worker whose thread_ is still empty.
                const std::lock_guard lock(workers_mutex_);
                auto worker = std::make_unique<TIdPeerThread>(accepted);
                TIdPeerThread& started = *worker;
                workers_.push_back(std::move(worker));
                started.thread_ = std::thread([this, &started] { serve(started); });
            } catch (...) {
                // No thread or no memory: that one connection is dropped.
            }
        }
    }
    WSACloseEvent(acceptable);
}

// Runs on the worker's own thread. It cannot join itself, so it only marks its end; join_ended, at
// the next accepted connection, or stop() does the joining.
void TIdTCPServer::serve(TIdPeerThread& worker) noexcept {
    try {
        while (worker.connection_.Connected())
            if (OnExecute) OnExecute(worker);
    } catch (...) {
        // A connection's errors end only its worker.
    }
    const std::lock_guard lock(workers_mutex_);
    worker.ended_ = true;
}

void TIdTCPServer::join_ended() noexcept {
    std::list<std::unique_ptr<TIdPeerThread>> ended;
    {
        const std::lock_guard lock(workers_mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            // Taken before the splice, after which `it` belongs to `ended` and would lead into
            // that list.
            auto next = std::next(it);
            if ((*it)->ended_) ended.splice(ended.end(), workers_, it);
            it = next;
        }
    }
    for (auto& worker : ended) worker->thread_.join();
}

// The order matters: once the listener thread is joined no new worker can appear, so the interrupt
// reaches every one there is. Must not be called from a worker, which would then join itself.
void TIdTCPServer::stop() noexcept {
    if (!active_) return;
    SetEvent(stop_);
    listener_thread_.join();
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    std::list<std::unique_ptr<TIdPeerThread>> all;
    {
        const std::lock_guard lock(workers_mutex_);
        for (auto& worker : workers_) worker->connection_.Interrupt();
        // The workers are moved out so that they can be joined without the lock, which serve takes
        // as its last step; joining under it would deadlock.
        all.swap(workers_);
    }
    for (auto& worker : all) worker->thread_.join();
    active_ = false;
}

void deliver_sms(TIdTCPClient& /*client*/, const std::string& server_ip, std::string_view text) {
    need_winsock();
    // Resolved before the socket is made; both this and connect block the calling thread.
    const in_addr peer = host_address(server_ip);
    OwnedSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (s.get() == INVALID_SOCKET) throw EIdCannotAllocateSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sms_port);
    address.sin_addr = peer;
    if (connect(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) raise_last_error();
    std::string line(text);
    line += "\r\n";
    const int sent = send(s.get(), line.data(), static_cast<int>(line.size()), 0);
    // Read at once, since the shutdown below may overwrite the last error.
    const int error = WSAGetLastError();
    shutdown(s.get(), SD_SEND);
    if (sent == SOCKET_ERROR) throw EIdSocketError(error);
}

}  // namespace tarnel

// The socket layer on Winsock. Its error numbers are the table's own, so they pass unchanged.
#include "messaging/socket_layer.h"

#include "messaging/socket_error.h"
#include "messaging/winsock/winsock_api.h"

#include <algorithm>
#include <climits>

namespace tarnel {
namespace {

// TCP_KEEPCNT, which Windows 10 (1703) and later take; MinGW's headers do not have it yet.
constexpr int kTcpKeepCount = 16;

SOCKET native(const Socket& socket) noexcept { return static_cast<SOCKET>(socket.get()); }

sockaddr_in socket_address(Ipv4Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(static_cast<u_short>(endpoint.port));
    return address;
}

[[noreturn]] void raise_last_error() { throw EIdSocketError(::WSAGetLastError()); }

// A manual-reset event, for a stop that every later wait must see too.
struct OwnedEvent {
    OwnedEvent() : handle(::WSACreateEvent()) {
        if (handle == WSA_INVALID_EVENT) raise_last_error();
    }
    ~OwnedEvent() { ::WSACloseEvent(handle); }
    OwnedEvent(const OwnedEvent&) = delete;
    OwnedEvent& operator=(const OwnedEvent&) = delete;
    WSAEVENT handle;
};

// Winsock under wine does not wake a recv() or accept() blocked in another thread on shutdown(),
// and on Windows closing a socket under a waiter races with handle reuse: a waiter waits instead
// on events, one its socket's network events set and one of a stop, and the socket stays open
// until its owner closes it. Selecting events also makes the socket non-blocking, so every wait
// happens there, never inside a call.
void select_network_events(SOCKET socket, WSAEVENT network, long network_events) {
    if (::WSAEventSelect(socket, network, network_events) != 0) raise_last_error();
}

enum class WaitOutcome { Ready, Stopped, TimedOut };

// Waits for `socket`'s network events on `network`, or for `stop` (none: WSA_INVALID_EVENT). When
// both are set, the stop wins; a failed wait counts as a stop.
WaitOutcome wait_network_or_stop(SOCKET socket, WSAEVENT network, WSAEVENT stop, DWORD timeout_ms) noexcept {
    const WSAEVENT events[2] = {stop, network};
    const bool stoppable = stop != WSA_INVALID_EVENT;
    const DWORD which =
        ::WSAWaitForMultipleEvents(stoppable ? 2 : 1, stoppable ? events : &network, FALSE, timeout_ms, FALSE);
    if (which == WSA_WAIT_TIMEOUT) return WaitOutcome::TimedOut;
    if (which != WSA_WAIT_EVENT_0 + (stoppable ? 1 : 0)) return WaitOutcome::Stopped;
    WSANETWORKEVENTS happened{};
    ::WSAEnumNetworkEvents(socket, network, &happened);  // resets the event
    return WaitOutcome::Ready;
}

// A listener is readable while a connection waits to be taken; asked without waiting.
bool has_pending_connection(SOCKET listener) noexcept {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval now{0, 0};
    return ::select(0, &readable, nullptr, nullptr, &now) > 0;
}

}  // namespace

void start_winsock() {
    struct Session {
        Session() : error(::WSAStartup(MAKEWORD(2, 2), &data)) {}
        ~Session() {
            if (error == 0) ::WSACleanup();
        }
        WSADATA data{};
        int error;
    };
    static const Session session;
    if (session.error != 0) throw EIdSocketError(session.error);
}

void Socket::reset(Handle handle) noexcept {
    if (handle == handle_) return;
    const Handle old = handle_;
    handle_ = handle;
    if (old != kNone) ::closesocket(static_cast<SOCKET>(old));
}

Socket open_stream_socket() {
    start_winsock();
    // Not inherited: a program started from here must not keep the port or a connection open.
    const SOCKET made = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (made == INVALID_SOCKET) throw EIdCannotAllocateSocket();
    return Socket(static_cast<Socket::Handle>(made));
}

void bind_to(const Socket& socket, Ipv4Endpoint local) {
    const sockaddr_in address = socket_address(local);
    check_bind_result(::bind(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int bound_port(const Socket& socket) noexcept {
    sockaddr_in address{};
    int length = sizeof address;
    if (!socket || ::getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

void connect_within(const Socket& socket, Ipv4Endpoint peer, std::chrono::milliseconds timeout) {
    u_long non_blocking = 1;
    check_socket_result(::ioctlsocket(native(socket), FIONBIO, &non_blocking));
    const sockaddr_in address = socket_address(peer);
    if (::connect(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK) raise_last_error();
        // Under way: writable once connected, "exceptional" once refused or unreachable.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(native(socket), &writable);
        FD_SET(native(socket), &failed);
        const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
        timeval limit{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
        const int ready = ::select(0, nullptr, &writable, &failed, &limit);
        check_socket_result(ready);
        if (ready == 0) throw EIdSocketError(wsa::kTimedOut);
        if (FD_ISSET(native(socket), &failed)) {
            int error = 0;
            int size = sizeof error;
            check_socket_result(::getsockopt(native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size));
            throw EIdSocketError(error != 0 ? error : wsa::kConnectionRefused);
        }
    }
    // The write blocks as it does on POSIX: until the system has taken the bytes.
    u_long blocking = 0;
    check_socket_result(::ioctlsocket(native(socket), FIONBIO, &blocking));
}

void send_all(const Socket& socket, std::string_view bytes, std::chrono::milliseconds timeout) {
    // A blocking send that runs out of this time fails with 10060 itself. It is one bound for the
    // whole write: each call is given what is left of it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw EIdSocketError(wsa::kTimedOut);
        const DWORD ms = static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
        check_socket_result(::setsockopt(native(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms));
        const int part = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int sent = ::send(native(socket), bytes.data(), part, 0);
        if (sent == SOCKET_ERROR) raise_last_error();
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void shut_and_close(Socket& socket) noexcept {
    if (!socket) return;
    ::shutdown(native(socket), SD_SEND);
    socket.reset();
}

void set_keepalive(const Socket& socket, KeepAliveTimes times) noexcept {
    const BOOL on = TRUE;
    ::setsockopt(native(socket), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(times.idle_seconds) * 1000;
    values.keepaliveinterval = static_cast<ULONG>(times.interval_seconds) * 1000;
    DWORD returned = 0;
    ::WSAIoctl(native(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
    // Older systems fix the count of probes at 10 and refuse this; the times above still hold.
    const DWORD probes = static_cast<DWORD>(times.probes);
    ::setsockopt(native(socket), IPPROTO_TCP, kTcpKeepCount, reinterpret_cast<const char*>(&probes), sizeof probes);
}

struct ReadersStop::Signal {
    OwnedEvent event;
};

ReadersStop::ReadersStop() : signal_(std::make_unique<Signal>()) {}
ReadersStop::~ReadersStop() = default;
void ReadersStop::wake_all() noexcept { ::WSASetEvent(signal_->event.handle); }
void ReadersStop::rearm() noexcept { ::WSAResetEvent(signal_->event.handle); }

// A reader waits on one event of its own, set by its socket's network events and by an interrupt
// of this reader alone, and on its ReadersStop's, if it has one. The interrupted flag is set
// before either event, and looked at after each wake, so an interrupt is never lost when a
// network event resets the event it set.
struct ReadingSocket::Wakeup {
    Wakeup(SOCKET socket, const ReadersStop* readers_stop)
        : stop(readers_stop ? readers_stop->signal_->event.handle : WSA_INVALID_EVENT) {
        select_network_events(socket, own.handle, FD_READ | FD_CLOSE);
    }

    // False once woken by the stop of all readers, or when the wait failed.
    bool wait(SOCKET socket) noexcept {
        return wait_network_or_stop(socket, own.handle, stop, WSA_INFINITE) == WaitOutcome::Ready;
    }

    OwnedEvent own;
    WSAEVENT stop;
    bool read_yet = false;
};

ReadingSocket::ReadingSocket(Socket socket, const ReadersStop* stop)
    : socket_(std::move(socket)), wakeup_(std::make_unique<Wakeup>(native(socket_), stop)) {}

ReadingSocket::~ReadingSocket() { socket_.reset(); }

std::ptrdiff_t ReadingSocket::receive(char* buffer, std::size_t size) noexcept {
    const int most = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    for (;;) {
        if (interrupted_.load(std::memory_order_acquire) || !socket_) return -1;
        // The first read waits first (the event is set at once for bytes already there): wine's
        // Winsock gives a thread an event of its own at its first recv(), so a worker whose peer
        // never sends has one handle less to close when a stop ends it.
        if (!wakeup_->read_yet) {
            if (!wakeup_->wait(native(socket_))) return -1;
            wakeup_->read_yet = true;
            continue;
        }
        const int got = ::recv(native(socket_), buffer, most, 0);
        if (got >= 0) return got;
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return -1;
        if (!wakeup_->wait(native(socket_))) return -1;
    }
}

void ReadingSocket::interrupt() noexcept {
    interrupted_.store(true, std::memory_order_release);
    ::WSASetEvent(wakeup_->own.handle);
}

void ReadingSocket::interrupt_for_stop() noexcept {
    if (wakeup_->stop == WSA_INVALID_EVENT) return interrupt();
    interrupted_.store(true, std::memory_order_release);
}

// closesocket() sends the FIN itself, after whatever is still queued, as a shutdown first would:
// the peer sees the same end, and a stop of a thousand connections makes a thousand fewer calls.
void ReadingSocket::close() noexcept { socket_.reset(); }

struct ListeningSocket::Wakeup {
    explicit Wakeup(SOCKET socket) { select_network_events(socket, network.handle, FD_ACCEPT); }

    OwnedEvent network;
    OwnedEvent stop;
};

ListeningSocket::ListeningSocket(Ipv4Endpoint local, int backlog) {
    Socket socket = open_stream_socket();
    // Windows' SO_REUSEADDR would let a second listener take the port from the first; this
    // makes the second one get the bind error. Binding while connections of the last run sit
    // in TIME_WAIT is the Windows default already.
    const BOOL on = TRUE;
    check_socket_result(::setsockopt(native(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                                     reinterpret_cast<const char*>(&on), sizeof on));
    bind_to(socket, local);
    check_socket_result(::listen(native(socket), backlog));
    wakeup_ = std::make_unique<Wakeup>(native(socket));
    socket_ = std::move(socket);
}

ListeningSocket::~ListeningSocket() { socket_.reset(); }

bool ListeningSocket::wait_pending(std::chrono::milliseconds slice) noexcept {
    if (interrupted_.load(std::memory_order_acquire)) return false;
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(slice.count(), 0, INT_MAX - 1);
    const auto outcome =
        wait_network_or_stop(native(socket_), wakeup_->network.handle, wakeup_->stop.handle, static_cast<DWORD>(ms));
    if (outcome == WaitOutcome::Ready) return true;
    // wine can announce FD_ACCEPT late, for a connection an accept has taken already, and
    // announces it again only after an accept that succeeds: the accept that finds nothing
    // leaves later connections queued unannounced for good. Looking at the queue itself at
    // each slice's end takes them within a slice.
    return outcome == WaitOutcome::TimedOut && has_pending_connection(native(socket_));
}

Socket ListeningSocket::accept(int& error) noexcept {
    error = 0;
    const SOCKET accepted = ::accept(native(socket_), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return Socket();
    }
    // The listener's event selection passes to the accepted socket; its reader makes its own.
    ::WSAEventSelect(accepted, nullptr, 0);
    ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
    return Socket(static_cast<Socket::Handle>(accepted));
}

void ListeningSocket::drop_one_pending() noexcept {
    // No descriptor table to run out of here; a pending connection is taken and dropped.
    int error = 0;
    Socket dropped = accept(error);
}

void ListeningSocket::interrupt() noexcept {
    interrupted_.store(true, std::memory_order_release);
    ::WSASetEvent(wakeup_->stop.handle);
}

const int kLargestListenQueue = SOMAXCONN;

long long open_files_allowance() noexcept { return -1; }

}  // namespace tarnel

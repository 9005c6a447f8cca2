#pragma once
// The sockets the receiver and the sender stand on. One network abstraction, implemented once per
// platform (messaging/posix/, messaging/winsock/) and chosen by the build; no OS header in here.
// Failures are raised as the socket errors the user sees, numbered as Windows Sockets numbers
// them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tarnel {

// An IPv4 address (host byte order) and a port.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    int port = 0;
};

inline constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

// Owns one socket and closes it once.
class Socket {
public:
    // A file descriptor on POSIX, a SOCKET on Windows.
    using Handle = std::intptr_t;
    static constexpr Handle kNone = -1;

    Socket() noexcept = default;
    explicit Socket(Handle handle) noexcept : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { reset(); }

    Handle get() const noexcept { return handle_; }
    bool valid() const noexcept { return handle_ != kNone; }
    explicit operator bool() const noexcept { return valid(); }
    Handle release() noexcept {
        const Handle handle = handle_;
        handle_ = kNone;
        return handle;
    }
    void reset(Handle handle = kNone) noexcept;

private:
    Handle handle_ = kNone;
};

// A TCP stream socket for IPv4. Raises EIdCannotAllocateSocket when the system gives none.
Socket open_stream_socket();

// Binds to `local`. Raises EIdCouldNotBindSocket when the address and port are in use, and a
// socket error for any other refusal.
void bind_to(const Socket& socket, Ipv4Endpoint local);

// The port `socket` is bound to; 0 when it is not.
int bound_port(const Socket& socket) noexcept;

// Connects, waiting until the system answers or `timeout` has passed (then 10060).
void connect_within(const Socket& socket, Ipv4Endpoint peer, std::chrono::milliseconds timeout);

// Hands all of `bytes` to the system, waiting up to `timeout` in all for a peer that takes
// nothing (then 10060). Raises a socket error with the failing call's number. On POSIX the first
// call is bounded by the time-out connect_within() set.
void send_all(const Socket& socket, std::string_view bytes, std::chrono::milliseconds timeout);

// Shuts down the sending direction, so the peer sees the end of the stream, and closes without
// waiting for anything. Never fails; does nothing on a socket already closed.
void shut_and_close(Socket& socket) noexcept;

// TCP keepalive, so a peer that vanished without a word is found. Best effort.
struct KeepAliveTimes {
    int idle_seconds = 60;
    int interval_seconds = 10;
    int probes = 6;
};
void set_keepalive(const Socket& socket, KeepAliveTimes times) noexcept;

// A stop of many readers at once: one wake_all() wakes every reader made with it that
// interrupt_for_stop() marked. Where the system can wake them all with one call (Winsock: an event
// they all wait on), a stop of a thousand readers costs one call instead of a thousand.
class ReadersStop {
public:
    ReadersStop();
    ~ReadersStop();
    ReadersStop(const ReadersStop&) = delete;
    ReadersStop& operator=(const ReadersStop&) = delete;

    void wake_all() noexcept;
    // Ready for a new set of readers; only once no reader waits any more.
    void rearm() noexcept;

private:
    friend class ReadingSocket;
    struct Signal;  // what the platform wakes them all with
    std::unique_ptr<Signal> signal_;
};

// The socket of an accepted connection as its worker reads it. Another thread may call
// interrupt() to wake a receive() blocked on it; the socket stays open until its owner closes
// it, so it cannot be reused under the reader.
class ReadingSocket {
public:
    // `stop`, when given, outlives the reader.
    explicit ReadingSocket(Socket socket, const ReadersStop* stop = nullptr);
    ~ReadingSocket();
    ReadingSocket(const ReadingSocket&) = delete;
    ReadingSocket& operator=(const ReadingSocket&) = delete;

    // Waits for bytes without a time limit: the count received, 0 when the peer ended the
    // stream, -1 when it failed or was interrupted.
    std::ptrdiff_t receive(char* buffer, std::size_t size) noexcept;
    // From any thread; every receive() after it returns -1 at once.
    void interrupt() noexcept;
    // The same, as part of a stop of all the readers made with the same ReadersStop: a reader
    // that its wake_all() can reach is only marked here, and woken by that.
    void interrupt_for_stop() noexcept;
    // The owner's close.
    void close() noexcept;
    const Socket& socket() const noexcept { return socket_; }

private:
    struct Wakeup;  // what the platform needs to wake a reader
    Socket socket_;
    std::unique_ptr<Wakeup> wakeup_;
    std::atomic<bool> interrupted_{false};
};

// The deepest queue of not-yet-accepted connections the system takes (SOMAXCONN).
extern const int kLargestListenQueue;

// The descriptors this process may hold open (POSIX: the soft open-files limit); below 0 where
// there is no such limit, as on Windows.
long long open_files_allowance() noexcept;

// A listening socket whose waits another thread can interrupt.
class ListeningSocket {
public:
    // Bound and listening with `backlog`. A second listener on the same endpoint gets the bind
    // error; a new one may bind while connections of the last run sit in TIME_WAIT.
    ListeningSocket(Ipv4Endpoint local, int backlog);
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    // Waits up to `slice` for a pending connection; false at the end of the slice or once
    // interrupted.
    bool wait_pending(std::chrono::milliseconds slice) noexcept;
    // Takes one pending connection; an invalid socket when there is none or it failed, with
    // the Windows Sockets number in `error`.
    Socket accept(int& error) noexcept;
    // Out of descriptors (10024): a pending connection would keep every wait ready and the loop
    // spinning. Takes one, with a descriptor kept in reserve for this, and drops it.
    void drop_one_pending() noexcept;
    // From any thread: wakes wait_pending() and makes every later one return false at once.
    void interrupt() noexcept;
    int port() const noexcept { return bound_port(socket_); }

private:
    struct Wakeup;
    Socket socket_;
    std::unique_ptr<Wakeup> wakeup_;
    std::atomic<bool> interrupted_{false};
};

}  // namespace tarnel

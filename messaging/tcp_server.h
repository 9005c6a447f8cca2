#pragma once
// The receiver: listens on one IPv4 endpoint, gives each accepted connection a worker thread of
// its own, and runs OnExecute on that worker for as long as the connection is open.

#include "messaging/connection_table.h"
#include "messaging/socket_layer.h"
#include "messaging/tcp_connection.h"

// The platform's threads (messaging/posix/ or messaging/winsock/, on the include path).
#include "worker_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnel {

class TIdTCPServer;

// One listening endpoint. It stays, with its port, after a stop or a failed start.
struct TIdSocketHandle {
    std::string IP = "0.0.0.0";
    int Port = 0;
    std::unique_ptr<ListeningSocket> Socket;  // while started
};

// The worker of one accepted connection. It owns the connection.
class TIdPeerThread {
public:
    TIdPeerThread(TIdTCPServer& server, tarnel::Socket socket);
    TIdPeerThread(const TIdPeerThread&) = delete;
    TIdPeerThread& operator=(const TIdPeerThread&) = delete;

    TIdTCPConnection& Connection() noexcept { return connection_; }

private:
    friend class TIdTCPServer;
    void run() noexcept;

    TIdTCPServer& server_;
    TIdTCPConnection connection_;
    WorkerThread thread_;
    ConnectionTable<TIdPeerThread>::Place self_;  // place in the server's table
};

using TIdServerThreadEvent = std::function<void(TIdPeerThread& AThread)>;

class TIdTCPServer {
public:
    TIdTCPServer();
    ~TIdTCPServer();
    TIdTCPServer(const TIdTCPServer&) = delete;
    TIdTCPServer& operator=(const TIdTCPServer&) = delete;

    // Settings; change them only while inactive.
    int DefaultPort = 0;
    // Connections not yet accepted. A full queue refuses new ones, and with SYN cookies (the
    // Linux default) a message whose sender saw its connect and write succeed can be lost or
    // cut; a burst of a few dozen connects must not do that, so the queue is deep.
    int ListenQueue = kLargestListenQueue;
    int TerminateWaitTime = 5000;  // ms
    // The most connections held at once. At the cap a new connection is still taken, and the
    // one that has gone longest without completing a non-blank line, and is not passing one on,
    // is closed to make room, so a peer holding many idle ones cannot shut others out. One
    // closed counts until its fd is closed, and no other is taken meanwhile, so the fds held
    // stay within the cap and one more. 0: worked out at each start as the open-files
    // allowance less ReservedFileDescriptors (Windows has no such limit), never above
    // kMostHeldConnections.
    int MaxHeldConnections = 0;
    // Fds the receiver leaves to the rest of the program: the window and its display
    // connection, dialogs, sends.
    int ReservedFileDescriptors = 128;
    // TCP keepalive on every accepted connection, so a peer that vanished without a word (power
    // or cable lost) is found and its worker ends. A live peer answers the probes unseen; there
    // is still no read time-out.
    int KeepAliveIdleSeconds = 60;
    int KeepAliveIntervalSeconds = 10;
    int KeepAliveProbes = 6;
    TIdServerThreadEvent OnExecute;
    // Small stacks: thread creation cost and idle memory grow with the stack size. Read at each
    // accept, so it may change while active.
    std::atomic<std::size_t> WorkerStackSize{256 * 1024};
    // The listener's stack, read at each start; 0 takes the system's default.
    std::size_t ListenerStackSize = 0;

    std::vector<TIdSocketHandle>& Bindings() noexcept { return bindings_; }

    bool Active() const noexcept { return active_; }
    // true starts, false stops; the value it already has does nothing. Failures are raised.
    void SetActive(bool value);

    // The port the first endpoint listens on (useful when DefaultPort is 0); 0 while it does not.
    int BoundPort() const;
    // Workers alive now.
    std::size_t WorkerCount() const;
    // The cap on held connections in effect since the last start; 0 before any.
    int HeldConnectionCap() const noexcept { return held_cap_; }

    static constexpr int kMostHeldConnections = 10000;

private:
    friend class TIdPeerThread;

    // Accepting (tcp_server.cpp).
    void start();
    void stop();
    void listen_loop(ListeningSocket& listener) noexcept;
    void accept_pending(ListeningSocket& listener) noexcept;
    bool accept_one(ListeningSocket& listener) noexcept;
    // Waits up to `ms` for a stop request; true when one came.
    bool wait_for_stop_request(int ms);

    // Waits, in the stop's checks, for every worker to end; false when some are still alive.
    bool wait_for_workers() noexcept;
    // The worker's end (peer_thread.cpp has the rest of its life).
    void worker_finished(TIdPeerThread& worker) noexcept;
    // Joins the workers that have ended; those whose threads are still on their way out stay.
    void join_exited() noexcept;
    // Joins every worker that has ended, waiting for each thread to exit.
    void join_all_finished() noexcept;
    // A stop's pause before a check: joins the workers as they end, until `deadline`.
    void join_finished_until(std::chrono::steady_clock::time_point deadline) noexcept;
    // Joins the threads of `ended`, then frees them.
    static void join_all(ConnectionTable<TIdPeerThread>::Entries& ended) noexcept;
    std::vector<TIdSocketHandle> bindings_;
    bool active_ = false;
    int bound_port_ = 0;
    int held_cap_ = 0;

    // Listener (one endpoint, one listener).
    WorkerThread listener_;
    std::mutex listener_mutex_;
    std::condition_variable listener_wake_;
    std::atomic<bool> stop_requested_{false};

    // Wakes every worker's reader at a stop; outlives them all.
    ReadersStop readers_stop_;
    // The workers alive, and those that ended and wait to be joined. A worker moves between
    // them by splicing, which cannot fail, so the noexcept paths allocate nothing.
    ConnectionTable<TIdPeerThread> connections_;
};

}  // namespace tarnel

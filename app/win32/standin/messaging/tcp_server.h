#pragma once
// Stand-in until messaging/ runs on Winsock: the receiver with the interface the window uses.
// One listener thread, one worker thread per connection.

#include "messaging/tcp_connection.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnel {

class TIdTCPServer;

class TIdPeerThread {
public:
    explicit TIdPeerThread(SOCKET socket) : connection_(socket) {}
    TIdTCPConnection& Connection() noexcept { return connection_; }

private:
    friend class TIdTCPServer;
    TIdTCPConnection connection_;
    std::thread thread_;
    bool ended_ = false;
};

using TIdServerThreadEvent = std::function<void(TIdPeerThread& AThread)>;

class TIdTCPServer {
public:
    TIdTCPServer();
    ~TIdTCPServer();
    TIdTCPServer(const TIdTCPServer&) = delete;
    TIdTCPServer& operator=(const TIdTCPServer&) = delete;

    int DefaultPort = 0;
    TIdServerThreadEvent OnExecute;

    bool Active() const noexcept { return active_; }
    // true starts, false stops; the value it already has does nothing. Failures are raised.
    void SetActive(bool value);

private:
    void start();
    void stop() noexcept;
    void listen_loop() noexcept;
    void serve(TIdPeerThread& worker) noexcept;
    void join_ended() noexcept;

    bool active_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    HANDLE stop_;
    std::thread listener_thread_;
    std::mutex workers_mutex_;
    std::list<std::unique_ptr<TIdPeerThread>> workers_;
};

}  // namespace tarnel

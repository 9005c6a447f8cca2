// The worker's life: from its accepted connection, through the handler's runs, to its end.
#include "messaging/tcp_server.h"

namespace tarnel {

TIdPeerThread::TIdPeerThread(TIdTCPServer& server, tarnel::Socket socket)
    : server_(server), connection_(std::move(socket), MaxLineLength, &server.readers_stop_) {}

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

void TIdTCPServer::worker_finished(TIdPeerThread& worker) noexcept {
    // Off the live list first, so no stop can shut this socket down any more; on the finished
    // list, so it is joined (never freed while running) before the server can go.
    connections_.finished(worker.self_);
    // Closed outside the table's lock, so that thousands of workers ending at a stop close in
    // parallel; until then the connection still counts against the cap.
    worker.connection_.Disconnect();
    connections_.closed();
}

}  // namespace tarnel

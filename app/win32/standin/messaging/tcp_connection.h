#pragma once
// Stand-in until messaging/ runs on Winsock: one accepted connection and its line reader, with
// the same interface the window uses.

#include "messaging/line_cutter.h"

#include <atomic>
#include <string>
#include <winsock2.h>

namespace tarnel {

class TIdTCPConnection {
public:
    explicit TIdTCPConnection(SOCKET socket);
    ~TIdTCPConnection();
    TIdTCPConnection(const TIdTCPConnection&) = delete;
    TIdTCPConnection& operator=(const TIdTCPConnection&) = delete;

    // The next line, CR LF or LF cut off. Throws EIdLineTooLong or EIdConnectionEnded.
    std::string ReadLine();
    // The next line that is not blank once trimmed, trimmed; empty after `attempts` blank lines.
    std::string ReadNonBlankLine(int attempts);
    bool Connected() const noexcept;
    // From another thread: wakes a reader waiting on this connection and ends its reading.
    void Interrupt() noexcept;
    bool Interrupted() const noexcept { return interrupted_.load(); }

private:
    bool receive_more();

    SOCKET socket_;
    WSAEVENT readable_;
    HANDLE interrupt_;  // manual-reset: a stop or an interrupt
    LineCutter cutter_;
    bool peer_ended_ = false;
    std::atomic<bool> interrupted_{false};
};

}  // namespace tarnel

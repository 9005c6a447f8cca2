#include "messaging/tcp_connection.h"

#include "messaging/socket_error.h"

#include <cerrno>
#include <sys/socket.h>

namespace tarnel {
namespace {
// One read takes at most this much; an idle connection holds no buffer at all.
constexpr std::size_t kReadChunk = 4096;
}  // namespace

TIdTCPConnection::TIdTCPConnection(UniqueFd socket, std::size_t max_line_length)
    : socket_(std::move(socket)), cutter_(max_line_length) {}

std::string TIdTCPConnection::ReadLine() {
    std::string line;
    for (;;) {
        switch (cutter_.take_line(line)) {
        case LineCutter::Result::Line:
            return line;
        case LineCutter::Result::TooLong:
            throw EIdLineTooLong();
        case LineCutter::Result::NeedMore:
            break;
        }
        if (peer_ended_) {
            cutter_.clear();  // an incomplete last line is never delivered
            throw EIdConnectionEnded();
        }
        if (!receive_more()) {
            peer_ended_ = true;
            if (cutter_.empty()) throw EIdConnectionEnded();
            return std::string();  // the incomplete line reads as blank; the next call ends
        }
    }
}

std::string TIdTCPConnection::ReadNonBlankLine(int attempts) {
    for (int read = 0; read < attempts; ++read) {
        std::string line = ReadLine();
        std::string_view trimmed = trim_blank(line);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string();
}

bool TIdTCPConnection::Connected() const noexcept {
    if (closed_.load(std::memory_order_acquire) || !socket_) return false;
    return !(peer_ended_ && cutter_.empty());
}

bool TIdTCPConnection::receive_more() {
    auto closed_here = [this] { return closed_.load(std::memory_order_acquire); };
    if (closed_here()) throw EIdConnectionEnded();
    char* tail = cutter_.reserve_tail(kReadChunk);
    ssize_t got;
    do {
        got = ::recv(socket_.get(), tail, kReadChunk, 0);
    } while (got < 0 && errno == EINTR);
    cutter_.commit_tail(got > 0 ? static_cast<std::size_t>(got) : 0);
    // Closed here while reading: what came with it is not read as lines any more.
    if (closed_here()) {
        cutter_.clear();
        throw EIdConnectionEnded();
    }
    return got > 0;
}

void TIdTCPConnection::Interrupt() noexcept {
    closed_.store(true, std::memory_order_release);
    if (socket_) ::shutdown(socket_.get(), SHUT_RDWR);
}

void TIdTCPConnection::Disconnect() noexcept {
    closed_.store(true, std::memory_order_release);
    if (!socket_) return;
    ::shutdown(socket_.get(), SHUT_WR);
    socket_.reset();
}

}  // namespace tarnel

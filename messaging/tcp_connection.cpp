#include "messaging/tcp_connection.h"

#include "messaging/socket_error.h"

namespace tarnel {
namespace {
// One read takes at most this much, into the worker's stack; only what arrived is copied into
// the line buffer, which an idle connection holds only up to a few KiB of.
constexpr std::size_t kReadChunk = 4096;

std::chrono::steady_clock::rep now_ticks() noexcept {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}
}  // namespace

TIdTCPConnection::TIdTCPConnection(tarnel::Socket socket, std::size_t max_line_length, const ReadersStop* stop)
    : socket_(std::move(socket), stop), cutter_(max_line_length), last_line_time_(now_ticks()) {}

std::chrono::steady_clock::time_point TIdTCPConnection::LastLineTime() const noexcept {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(last_line_time_.load(std::memory_order_relaxed)));
}

std::string TIdTCPConnection::ReadLine() {
    // Whatever the handler did with the last line, it is done with it now.
    Use held = Use::HoldingLine;
    use_.compare_exchange_strong(held, Use::WaitingForLine, std::memory_order_acq_rel);
    std::string line;
    for (;;) {
        switch (cutter_.take_line(line)) {
        case LineCutter::Result::Line:
            if (!trim_blank(line).empty()) hold_line();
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
    if (closed_.load(std::memory_order_acquire) || !socket_.socket()) return false;
    return !(peer_ended_ && cutter_.empty());
}

bool TIdTCPConnection::receive_more() {
    auto closed_here = [this] { return closed_.load(std::memory_order_acquire); };
    if (closed_here()) throw EIdConnectionEnded();
    char chunk[kReadChunk];
    const std::ptrdiff_t got = socket_.receive(chunk, sizeof chunk);
    if (got > 0) cutter_.append(std::string_view(chunk, static_cast<std::size_t>(got)));
    // Closed here while reading: what came with it is not read as lines any more.
    if (closed_here()) {
        cutter_.clear();
        throw EIdConnectionEnded();
    }
    return got > 0;
}

void TIdTCPConnection::hold_line() {
    Use waiting = Use::WaitingForLine;
    if (!use_.compare_exchange_strong(waiting, Use::HoldingLine, std::memory_order_acq_rel)) {
        cutter_.clear();
        throw EIdConnectionEnded();
    }
    last_line_time_.store(now_ticks(), std::memory_order_relaxed);
}

bool TIdTCPConnection::InterruptIfWaiting() noexcept {
    Use waiting = Use::WaitingForLine;
    if (!use_.compare_exchange_strong(waiting, Use::ClosedWhileWaiting, std::memory_order_acq_rel)) return false;
    Interrupt();
    return true;
}

void TIdTCPConnection::Interrupt() noexcept {
    mark_interrupted();
    socket_.interrupt();
}

void TIdTCPConnection::InterruptForStop() noexcept {
    mark_interrupted();
    socket_.interrupt_for_stop();
}

void TIdTCPConnection::mark_interrupted() noexcept {
    interrupted_.store(true, std::memory_order_release);
    closed_.store(true, std::memory_order_release);
    stop_.request_stop();
}

void TIdTCPConnection::Disconnect() noexcept {
    closed_.store(true, std::memory_order_release);
    socket_.close();
}

}  // namespace tarnel

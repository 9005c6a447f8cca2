#pragma once
// One accepted connection on the receiving side: its socket and its line reader.

#include "messaging/line_cutter.h"
#include "messaging/socket_layer.h"

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>

namespace tarnel {

class TIdTCPConnection {
public:
    // `stop`, when given, outlives the connection: InterruptForStop() leaves the wake to it.
    explicit TIdTCPConnection(tarnel::Socket socket, std::size_t max_line_length = MaxLineLength,
                              const ReadersStop* stop = nullptr);
    TIdTCPConnection(const TIdTCPConnection&) = delete;
    TIdTCPConnection& operator=(const TIdTCPConnection&) = delete;

    // The next line, CR LF or LF cut off. Throws EIdLineTooLong or EIdConnectionEnded.
    std::string ReadLine();

    // The next line that is not blank once trimmed, trimmed; empty after `attempts` blank lines
    // in a row. Failures of ReadLine pass through.
    std::string ReadNonBlankLine(int attempts);

    // False once the connection was closed here, or the peer ended it and nothing is left.
    bool Connected() const noexcept;

    // From another thread: marks the connection closed and wakes a reader blocked on it. The fd
    // stays open until its owner calls Disconnect(), so it cannot be reused under the reader.
    void Interrupt() noexcept;
    // The same, as part of a stop of every connection made with the same ReadersStop, whose
    // wake_all() then wakes the readers that this only marked.
    void InterruptForStop() noexcept;
    // The same, but only while the connection waits for its next line: not once it has taken a
    // line that its handler may still be passing on, until the next read begins. True when it
    // did; no line is taken after it, so none is lost half-way to the window.
    bool InterruptIfWaiting() noexcept;
    // True once Interrupt() was called (a stop, or the receiver making room), unlike
    // Connected(), which also turns false when the peer simply ended its stream.
    bool Interrupted() const noexcept { return interrupted_.load(std::memory_order_acquire); }
    // Requested by Interrupt(), so that whatever the handler waits for with it ends at once.
    std::stop_token StopToken() const noexcept { return stop_.get_token(); }

    // When the last complete non-blank line was taken, or the connection was made if none was
    // yet: blank lines are no sign of use.
    std::chrono::steady_clock::time_point LastLineTime() const noexcept;
    // True between taking a non-blank line and the next read.
    bool HoldsLine() const noexcept { return use_.load(std::memory_order_acquire) == Use::HoldingLine; }

    // The owner's close: shut down the sending direction, then close. Never fails.
    void Disconnect() noexcept;

    tarnel::Socket::Handle Socket() const noexcept { return socket_.socket().get(); }

private:
    // Waits for more bytes; false when the peer ended the stream or it failed. Throws
    // EIdConnectionEnded once the connection was closed here.
    bool receive_more();

    // Marks a non-blank line as taken; throws EIdConnectionEnded instead when the connection was
    // closed while it waited for that line, which is then never passed on.
    void hold_line();
    void mark_interrupted() noexcept;

    enum class Use : unsigned char { WaitingForLine, HoldingLine, ClosedWhileWaiting };

    ReadingSocket socket_;
    LineCutter cutter_;
    std::atomic<Use> use_{Use::WaitingForLine};
    bool peer_ended_ = false;
    std::atomic<bool> closed_{false};
    std::atomic<bool> interrupted_{false};
    std::stop_source stop_;
    std::atomic<std::chrono::steady_clock::rep> last_line_time_;
};

}  // namespace tarnel

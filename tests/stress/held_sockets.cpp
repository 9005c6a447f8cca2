/*
 * Polls a whole set of client sockets together, keeping a shrinking list of those still open,
 * until the far end has finished with all of them or the time is up.
 */
#include "tests/stress/held_sockets.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace tarnel::stress {

std::size_t wait_for_ends(const std::vector<UniqueFd>& sockets, std::chrono::milliseconds timeout,
                          std::size_t* bytes_received) {
    using Clock = std::chrono::steady_clock;
    std::vector<pollfd> open;
    for (const UniqueFd& s : sockets) open.push_back({s.get(), POLLIN, 0});
    std::size_t ended = 0;
    const auto deadline = Clock::now() + timeout;
    while (!open.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // A timeout or an interrupted poll goes back to the loop head, where the deadline decides.
        if (::poll(open.data(), open.size(), static_cast<int>(left.count())) <= 0) continue;
        std::vector<pollfd> still;
        for (const pollfd& p : open) {
            bool open_still = p.revents == 0;
            if (!open_still) {
                char buffer[512];
                const ssize_t got = ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                // Zero bytes is the end of the stream, and an error such as a reset ends the
                // socket too. Bytes beyond one buffer wait for the next round.
                open_still = got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
                if (got > 0 && bytes_received) *bytes_received += static_cast<std::size_t>(got);
            }
            if (open_still)
                still.push_back({p.fd, POLLIN, 0});
            else
                ++ended;
        }
        open.swap(still);
    }
    return ended;
}

}  // namespace tarnel::stress

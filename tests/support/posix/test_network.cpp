/*
 * Answers the tests' questions about their network and sockets with POSIX calls, drawing on the
 * private network set up before the tests run.
 */
#include "tests/support/test_network.h"

#include <arpa/inet.h>
#include <stdexcept>
#include <sys/socket.h>

#include "tests/support/file_limit.h"
#include "tests/support/private_network.h"

namespace tarnel::test {

bool in_tests_own_network() { return in_private_network(); }

bool tests_hosts_file_in_use() { return hosts_file_of_private_network(); }

std::uint32_t silent_peer_ipv4() {
    in_addr address{};
    if (::inet_pton(AF_INET, silent_peer_address().c_str(), &address) != 1) throw std::runtime_error("silent peer");
    return ntohl(address.s_addr);
}

bool keepalive_on(const Socket& socket) {
    int on = 0;
    socklen_t size = sizeof on;
    return ::getsockopt(static_cast<int>(socket.get()), SOL_SOCKET, SO_KEEPALIVE, &on, &size) == 0 && on != 0;
}

// Ends only the sending half: the peer reads the end of the stream, while this side can still
// receive.
void shut_sending(const Socket& socket) { ::shutdown(static_cast<int>(socket.get()), SHUT_WR); }

bool running_under_wine() { return false; }

struct SocketAllowance::Limit {
    // Room for the test's sockets beside what the process holds already.
    explicit Limit(std::size_t sockets) : soft(sockets + 256) {}
    // Asking for 100 sockets sets the soft limit to 356.
    SoftFileLimit soft;
};

SocketAllowance::SocketAllowance(std::size_t sockets) : limit_(std::make_unique<Limit>(sockets)) {}

// Defaulted here because destroying limit_ needs the complete Limit type.
SocketAllowance::~SocketAllowance() = default;

bool SocketAllowance::granted() const noexcept { return limit_->soft.set(); }

}  // namespace tarnel::test

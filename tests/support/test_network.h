#pragma once
// The tests' own network, as both platforms' socket-layer tests see it: made by the test entry
// on POSIX (private_network.h), and around ctest by scripts/wine-ctest.sh under wine.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "messaging/socket_layer.h"

namespace tarnel::test {

// True in a network of the tests' own, where nothing outside can be reached.
bool in_tests_own_network();

// A peer that takes every packet and answers none (198.18.0.2), so a connect to it waits.
std::uint32_t silent_peer_ipv4();

// A computer named in Cyrillic, as a user types it (UTF-8), that the tests' own hosts file
// (tests/support/hosts; under wine tests/support/winsock/hosts) maps to this address, where the
// tests listen.
inline constexpr char kCyrillicPeerName[] = "бухгалтерия";
inline constexpr std::uint32_t kCyrillicPeerIpv4 = 0x7F000003;  // 127.0.0.3

// Whether the tests' own hosts file stands for the system's here.
bool tests_hosts_file_in_use();

// An address with no route in that network.
inline constexpr std::uint32_t kUnroutableIpv4 = 0xC6130001;  // 198.19.0.1

// Whether `socket` has TCP keepalive on.
bool keepalive_on(const Socket& socket);

// Shuts down the sending direction of `socket`: its peer sees the end of the stream, while this
// side may still read.
void shut_sending(const Socket& socket);

// Lets this process hold `sockets` sockets for as long as it lives, beyond a desktop's soft
// open-files limit of 1024 (POSIX raises it within the hard limit; Windows has none).
class SocketAllowance {
public:
    explicit SocketAllowance(std::size_t sockets);
    ~SocketAllowance();
    SocketAllowance(const SocketAllowance&) = delete;
    SocketAllowance& operator=(const SocketAllowance&) = delete;
    bool granted() const noexcept;

private:
    struct Limit;
    std::unique_ptr<Limit> limit_;
};

// True under wine rather than on Windows or POSIX: where wine and Windows differ, a test states
// both and checks the one it runs on.
bool running_under_wine();

}  // namespace tarnel::test

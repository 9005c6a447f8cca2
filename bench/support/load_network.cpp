#include "bench/support/load_network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <system_error>

#include "messaging/tcp_client.h"

namespace tarnel::bench {
namespace {

void write_setting(const char* path, const std::string& value) {
    UniqueFd file(::open(path, O_WRONLY | O_CLOEXEC));
    if (!file || ::write(file.get(), value.data(), value.size()) != static_cast<ssize_t>(value.size()))
        throw std::system_error(errno, std::generic_category(), path);
}

}  // namespace

sockaddr_in loopback_endpoint(std::uint16_t port, std::uint8_t host) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl((127u << 24) | host);
    return address;
}

std::uint8_t spread_source_host(std::size_t n) { return static_cast<std::uint8_t>(2 + n % 254); }

UniqueFd client_socket_from(std::uint8_t host) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) throw std::system_error(errno, std::generic_category(), "socket");
    const int on = 1;
    ::setsockopt(socket.get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    const sockaddr_in source = loopback_endpoint(0, host);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0)
        throw std::system_error(errno, std::generic_category(), "bind");
    return socket;
}

void prepare_network_for_load() {
    write_setting("/proc/sys/net/ipv4/ip_local_port_range", std::to_string(sms_port + 1) + " 65535");
    write_setting("/proc/sys/net/ipv4/tcp_max_tw_buckets", "1000000");
}

}  // namespace tarnel::bench

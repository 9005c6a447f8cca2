/*
 * Makes plain blocking TCP sockets for tests, moves bytes over them, and reads process and network
 * counters from /proc. Failures come back as values (an invalid fd, false, 0 or -1) for the test
 * to judge. FdTableFilled builds on these: it sizes a lowered limit from open_fd_count() and then
 * takes the remaining descriptors itself.
 */
#include "tests/support/loopback.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>

namespace tarnel::test {

UniqueFd connect_loopback(int port, const char* address) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return socket;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &to.sin_addr);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) socket.reset();
    return socket;
}

UniqueFd listen_loopback(int port, std::optional<int> backlog, const char* address) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return socket;
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &at.sin_addr);
    // With an empty backlog the socket is bound but does not listen, so the port is taken while
    // connections to it are refused.
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        (backlog && ::listen(socket.get(), *backlog) != 0))
        socket.reset();
    return socket;
}

int local_port_of(int socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        // The kernel may take only part of the bytes: if 4 of 10 were sent, the next round offers
        // the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool wait_for_end(int socket, std::chrono::milliseconds timeout, std::string* received) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Worked out afresh each round, so neither a signal nor a trickle of data stretches the
        // time-out. Less than a whole millisecond rounds to 0 and counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        // An error other than an interruption, such as a reset, ends the stream too.
        if (got == 0 || (got < 0 && errno != EINTR)) return true;
        if (got > 0 && received) received->append(buffer, static_cast<std::size_t>(got));
    }
}

// Counts the entries of /proc/self/fd apart from "." and ".."; 0 when the directory cannot be
// opened.
std::size_t open_fd_count() {
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
        --count;  // the directory's own fd
    }
    return count;
}

std::size_t thread_count() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            std::size_t n = 0;
            status >> n;
            return n;
        }
    }
    return 0;
}

long listen_overflows() {
    // Pairs of lines: "TcpExt: name name ..." then "TcpExt: value value ...".
    std::ifstream netstat("/proc/net/netstat");
    std::string names, values;
    while (std::getline(netstat, names) && std::getline(netstat, values)) {
        if (names.rfind("TcpExt:", 0) != 0) continue;
        std::istringstream name_words(names), value_words(values);
        std::string name, value;
        // Both lines begin with the "TcpExt:" label, so reading one word from each in step keeps
        // every name beside its value.
        while (name_words >> name && value_words >> value)
            if (name == "ListenOverflows") return std::stol(value);
    }
    return -1;
}

FdTableFilled::FdTableFilled(std::size_t left_free) : source_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    // The 16 spare slots put the limit above the current count, leaving room for fillers. With 10
    // fds open, all numbered below the limit, and `left_free` 2, the limit is 28: 18 copies fit,
    // and closing 2 leaves 16 fillers and 2 free slots.
    limit_ = std::make_unique<SoftFileLimit>(open_fd_count() + 16 + left_free);
    if (!limit_->set()) return;
    // Each copy takes the lowest free number, so gaps among the open fds are filled as well; the
    // first failure ends the loop below.
    auto copy = [&] { return UniqueFd(::fcntl(source_.get(), F_DUPFD_CLOEXEC, 0)); };
    for (UniqueFd fd = copy(); fd; fd = copy()) fillers_.push_back(std::move(fd));
    fillers_.resize(fillers_.size() - std::min(left_free, fillers_.size()));
}

FdTableFilled::~FdTableFilled() {
    // The fillers are closed before the old limit returns, so the table is never full under the
    // restored limit on their account.
    fillers_.clear();
    limit_.reset();
}

}  // namespace tarnel::test

/*
 * Makes, accepts and drains connections for tests, each wait on a peer bounded by a time-out
 * except in read_to_end(). The reading functions take their socket by value and so use it up.
 */
#include "tests/support/peer_sockets.h"

#include <future>

namespace tarnel::test {

Socket connect_as_sender(Ipv4Endpoint peer, std::chrono::milliseconds timeout) {
    Socket socket = open_stream_socket();
    bind_to(socket, Ipv4Endpoint{0, 0});
    connect_within(socket, peer, timeout);
    return socket;
}

Socket accept_within(ListeningSocket& listener, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int error = 0;
        // Tried before the clock is looked at, so a connection already waiting is taken even with
        // a time-out of 0.
        if (Socket accepted = listener.accept(error)) return accepted;
        if (std::chrono::steady_clock::now() >= deadline) return Socket();
        listener.wait_pending(std::chrono::milliseconds(100));
    }
}

std::string read_to_end(Socket socket) {
    ReadingSocket reader(std::move(socket));
    std::string received;
    char buffer[4096];
    std::ptrdiff_t got;
    while ((got = reader.receive(buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
    return got == 0 ? received : received + "<failed>";
}

bool wait_for_end(Socket socket, std::chrono::milliseconds timeout, std::string* received) {
    // The socket layer's reads have no time-out: one is read on a thread of its own, and woken
    // when the time is up.
    ReadingSocket reader(std::move(socket));
    std::string bytes;
    auto ended = std::async(std::launch::async, [&reader, &bytes] {
        char buffer[4096];
        std::ptrdiff_t got;
        while ((got = reader.receive(buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    });
    const bool in_time = ended.wait_for(timeout) == std::future_status::ready;
    // Without this, the get() below would block for as long as the peer kept the stream open.
    if (!in_time) reader.interrupt();
    // The reading thread writes to `bytes`, so it must have finished before they are moved out.
    ended.get();
    if (received) *received = std::move(bytes);
    return in_time;
}

}  // namespace tarnel::test

#pragma once
// The test's side of a connection, over the program's own socket layer, so the same tests run on
// POSIX and under wine.

#include <chrono>
#include <string>

#include "messaging/socket_layer.h"

namespace tarnel::test {

// A connection made as the sender makes one: bound to any local port, then connected.
Socket connect_as_sender(Ipv4Endpoint peer, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Waits for and takes one connection; an invalid socket when none came within `timeout`.
Socket accept_within(ListeningSocket& listener, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Reads `socket` to the end of its stream: the bytes received, with "<failed>" after them when
// it failed instead.
std::string read_to_end(Socket socket);

// Reads `socket` until its peer ends the stream or resets it, for at most `timeout`: true when
// it did, with the bytes that came before in `received`.
bool wait_for_end(Socket socket, std::chrono::milliseconds timeout, std::string* received = nullptr);

}  // namespace tarnel::test

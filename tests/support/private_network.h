#pragma once
// Tests that listen on the fixed port run in a network of their own, so a busy port on the
// machine, or another test, cannot get in their way.

#include <string>

namespace tarnel::test {

// Moves this process into a new network namespace with only loopback, up, and where the system
// allows it a mount namespace in which the tests' own hosts file (tests/support/hosts) stands for
// /etc/hosts. Must run before any thread starts. Returns false (and changes nothing) where the
// system does not allow the network.
bool enter_private_network();

// Whether enter_private_network() succeeded in this process.
bool in_private_network();

// Whether the tests' own hosts file is in use in this process.
bool hosts_file_of_private_network();

// In the private network only: a link whose far end takes every packet and answers none, so a
// connect to the address returned (198.18.0.2) waits for ever, as when a firewall drops the SYN.
// Made once per process. Throws std::runtime_error with the reason where it cannot be made.
std::string silent_peer_address();

}  // namespace tarnel::test

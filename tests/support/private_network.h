#pragma once
// Tests that listen on the fixed port run in a network of their own, so a busy port on the
// machine, or another test, cannot get in their way.

namespace tarnel::test {

// Moves this process into a new network namespace with only loopback, up. Must run before any
// thread starts. Returns false (and changes nothing) where the system does not allow it.
bool enter_private_network();

// Whether enter_private_network() succeeded in this process.
bool in_private_network();

}  // namespace tarnel::test

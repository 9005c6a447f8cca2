#pragma once
// Sets the system's last socket error, as a failed call would leave it, for tests of the checks.

namespace tarnel::test {

// `wsa_number` is one of 10013 (access denied), 10048 (address in use), 10061 (refused): on
// POSIX the errno that stands for it, on Windows Winsock's own last error.
void set_last_socket_error(int wsa_number);

}  // namespace tarnel::test

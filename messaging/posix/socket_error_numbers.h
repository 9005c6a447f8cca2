#pragma once
// The POSIX side of the socket errors: errno and getaddrinfo() failures as Windows Sockets
// numbers, which the table's texts and the program's rules go by.

namespace tarnel {

// errno of a failed socket call -> Windows Sockets number. Errors with no counterpart there get
// 20000 + errno, a number of no known meaning, so the user still sees which errno it was.
int wsa_error_from_errno(int errno_value);

// getaddrinfo() failure (with errno for EAI_SYSTEM) -> Windows Sockets number.
int wsa_error_from_gai(int gai_error, int errno_value);

}  // namespace tarnel

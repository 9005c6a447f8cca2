/*
 * Maps three Winsock error numbers to their errno values and stores the match in errno, which the
 * test must read before another call overwrites it.
 */
#include "tests/support/last_socket_error.h"

#include <cerrno>
#include <stdexcept>
#include <string>

namespace tarnel::test {

void set_last_socket_error(int wsa_number) {
    switch (wsa_number) {
    case 10013: errno = EACCES; return;
    case 10048: errno = EADDRINUSE; return;
    case 10061: errno = ECONNREFUSED; return;
    // Throws, so that a test cannot go on with a stale errno.
    default: throw std::invalid_argument("no errno stands for " + std::to_string(wsa_number));
    }
}

}  // namespace tarnel::test

/*
 * Sets the calling thread's Winsock error, as WSAGetLastError then reports it.
 */
#include "tests/support/last_socket_error.h"

#include <winsock2.h>

namespace tarnel::test {

void set_last_socket_error(int wsa_number) { ::WSASetLastError(wsa_number); }

}  // namespace tarnel::test

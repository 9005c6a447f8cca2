// Winsock numbers its errors as the table does: the last error is the number shown.
#include "messaging/socket_error.h"
#include "messaging/winsock/winsock_api.h"

namespace tarnel {

int check_socket_result(int rc) {
    if (rc < 0) throw EIdSocketError(::WSAGetLastError());
    return rc;
}

void check_bind_result(int rc) {
    if (rc < 0 && ::WSAGetLastError() == WSAEADDRINUSE) throw EIdCouldNotBindSocket();
    check_socket_result(rc);
}

}  // namespace tarnel

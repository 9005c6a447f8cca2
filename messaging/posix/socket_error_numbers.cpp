/*
 * Turns errno values and getaddrinfo() codes into Windows Sockets numbers and raises failed socket
 * calls as exceptions carrying them. Both result checks read errno themselves, so they have to run
 * straight after the call they judge, before anything else can overwrite it. A bind result passes
 * through the general check once "address in use" has been singled out.
 */
#include "messaging/posix/socket_error_numbers.h"
#include "messaging/socket_error.h"

#include <cerrno>
#include <netdb.h>

namespace tarnel {

int wsa_error_from_errno(int e) {
    switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    // A separate EWOULDBLOCK label would be a duplicate case there and would not compile.
    case EAGAIN: return 10035;  // EWOULDBLOCK is the same value on Linux
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: case EPIPE: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    // Adding 20000 keeps these clear of the numbers above: EDOM, 33 on Linux, becomes 20033.
    default: return 20000 + e;
    }
}

int wsa_error_from_gai(int gai_error, int errno_value) {
    switch (gai_error) {
    case EAI_NONAME: return wsa::kHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return wsa::kNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return wsa::kNoData;
#endif
    case EAI_AGAIN: return wsa::kTryAgain;
    case EAI_FAIL: return wsa::kNoRecovery;
    case EAI_MEMORY: return 10055;
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SERVICE: return 10109;  // WSATYPE_NOT_FOUND
    // The one code for which errno_value is read; the caller must have saved errno right after
    // getaddrinfo() failed.
    case EAI_SYSTEM: return wsa_error_from_errno(errno_value);
    default: return wsa::kNoRecovery;
    }
}

int check_socket_result(int rc) {
    if (rc < 0) throw EIdSocketError(wsa_error_from_errno(errno));
    return rc;
}

void check_bind_result(int rc) {
    // Tested before the general check, which would raise the same errno as a plain 10048.
    if (rc < 0 && errno == EADDRINUSE) throw EIdCouldNotBindSocket();
    check_socket_result(rc);
}

}  // namespace tarnel

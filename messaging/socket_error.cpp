/*
 * Gives the messaging errors their texts and converts system failures into the numbers those texts
 * are looked up by. A failed call goes from errno through the number mapping into EIdSocketError,
 * whose constructor composes the message from the number. The other exceptions carry a fixed text
 * and no number. The result checks take errno as the failed call left it, so no other call may
 * come between.
 */
#include "messaging/socket_error.h"

#include <cerrno>
#include <netdb.h>
#include <unordered_map>

namespace tarnel {
namespace {

// The table is built on the first call, and the language makes that initialization safe when
// several threads raise errors at once. The returned pointers refer to string literals, so they
// stay valid for the whole run.
const char* socket_error_text(int number) {
    static const std::unordered_map<int, const char*> texts = {
        {10004, "Interrupted system call."},
        {10009, "Bad file number."},
        {10013, "Access denied."},
        {10014, "Bad address."},
        {10022, "Invalid argument."},
        {10024, "Too many open files."},
        {10035, "Operation would block. "},
        {10036, "Operation now in progress."},
        {10037, "Operation already in progress."},
        {10038, "Socket operation on non-socket."},
        {10039, "Destination address required."},
        {10040, "Message too long."},
        {10041, "Protocol wrong type for socket."},
        {10042, "Bad protocol option."},
        {10043, "Protocol not supported."},
        {10044, "Socket type not supported."},
        {10045, "Operation not supported on socket."},
        {10046, "Protocol family not supported."},
        {10047, "Address family not supported by protocol family."},
        {10048, "Address already in use."},
        {10049, "Cannot assign requested address."},
        {10050, "Network is down."},
        {10051, "Network is unreachable."},
        {10052, "Net dropped connection or reset."},
        {10053, "Software caused connection abort."},
        {10054, "Connection reset by peer."},
        {10055, "No buffer space available."},
        {10056, "Socket is already connected."},
        {10057, "Socket is not connected."},
        {10058, "Cannot send or receive after socket is closed."},
        {10059, "Too many references, cannot splice."},
        {10060, "Connection timed out."},
        {10061, "Connection refused."},
        {10062, "Too many levels of symbolic links."},
        {10063, "File name too long."},
        {10064, "Host is down."},
        {10065, "No route to host."},
        {10066, "Directory not empty"},
        {11001, "Host not found."},
    };
    auto it = texts.find(number);
    // A missing number gives an empty text, not a null pointer, so the caller can append it
    // unchecked. Of the resolver's numbers only 11001 has an entry; 11002, 11003, 11004 and 10109
    // end up here.
    return it == texts.end() ? "" : it->second;
}

}  // namespace

// The base is initialized before last_error_, so the message has to be built from the parameter,
// not the member.
EIdSocketError::EIdSocketError(int last_error)
    : EIdException(socket_error_message(last_error)), last_error_(last_error) {}

// Derives from EIdException directly, so a handler for EIdSocketError does not catch it.
EIdCouldNotBindSocket::EIdCouldNotBindSocket()
    : EIdException("Could not bind socket. Address and port are already in use.") {}

EIdCannotAllocateSocket::EIdCannotAllocateSocket() : EIdException("Cannot allocate socket.") {}

EIdTerminateThreadTimeout::EIdTerminateThreadTimeout() : EIdException("Terminate Thread Timeout") {}

EIdConnectionEnded::EIdConnectionEnded() : EIdException("Connection Closed Gracefully.") {}

EIdLineTooLong::EIdLineTooLong() : EIdException("Max line length exceeded.") {}

// 10061 gives "Socket Error # 10061", a line break and "Connection refused."; 20033 gives the
// first line and the break alone.
std::string socket_error_message(int wsa_number) {
    return "Socket Error # " + std::to_string(wsa_number) + "\r\n" + socket_error_text(wsa_number);
}

int wsa_error_from_errno(int e) {
    switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    // Several errno values can share one number, as here, so the mapping cannot be turned back
    // into an errno.
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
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
    // An errno of 0 would also land here and give 20000, so call this only after a real failure.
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
    // The same number that ENOMEM gets above, so running out of memory reads alike from either
    // source.
    case EAI_MEMORY: return 10055;
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SERVICE: return 10109;  // WSATYPE_NOT_FOUND
    // With ECONNREFUSED in errno_value this gives 10061; for the other codes errno_value is
    // ignored.
    case EAI_SYSTEM: return wsa_error_from_errno(errno_value);
    default: return wsa::kNoRecovery;
    }
}

// Zero and positive results come back unchanged, so a call's descriptor or count can be used
// straight from the return value.
int check_socket_result(int rc) {
    if (rc < 0) throw EIdSocketError(wsa_error_from_errno(errno));
    return rc;
}

void check_bind_result(int rc) {
    if (rc < 0 && errno == EADDRINUSE) throw EIdCouldNotBindSocket();
    // Reached on success too, where it does nothing; the returned rc is dropped because bind()
    // yields only success or failure.
    check_socket_result(rc);
}

}  // namespace tarnel

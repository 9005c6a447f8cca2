// The POSIX socket layer's errors as Windows Sockets numbers.
#include "messaging/posix/socket_error_numbers.h"
#include "messaging/socket_error.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <netdb.h>

namespace tarnel {
namespace {

TEST(SocketErrorMapping, ErrnoToWindowsSocketsNumbers) {
    struct Case { int errno_value; int wsa; };
    const Case cases[] = {
        {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
        {ECONNRESET, 10054},   {ECONNABORTED, 10053}, {EPIPE, 10058},     {ESHUTDOWN, 10058},
        {EADDRINUSE, 10048},   {EMFILE, 10024},    {ENFILE, 10024},      {EINTR, 10004},
        {EWOULDBLOCK, 10035},  {ENOTEMPTY, 10066}, {EADDRNOTAVAIL, 10049}, {ENOBUFS, 10055},
    };
    for (const Case& c : cases) EXPECT_EQ(wsa_error_from_errno(c.errno_value), c.wsa) << c.errno_value;
    // No counterpart: a number outside the Windows Sockets range, still naming the errno.
    EXPECT_EQ(wsa_error_from_errno(EDEADLK), 20000 + EDEADLK);
}

TEST(SocketErrorMapping, ResolverFailures) {
    EXPECT_EQ(wsa_error_from_gai(EAI_NONAME, 0), 11001);
    EXPECT_EQ(wsa_error_from_gai(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(wsa_error_from_gai(EAI_FAIL, 0), 11003);
    EXPECT_EQ(wsa_error_from_gai(EAI_SYSTEM, ECONNREFUSED), 10061);
}

}  // namespace
}  // namespace tarnel

#include "messaging/socket_error.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <netdb.h>

namespace tarnel {
namespace {

TEST(SocketErrorMessage, NumberThenTableTextOnSecondLine) {
    struct Case { int number; const char* message; };
    const Case cases[] = {
        {10061, "Socket Error # 10061\r\nConnection refused."},
        {10060, "Socket Error # 10060\r\nConnection timed out."},
        {10054, "Socket Error # 10054\r\nConnection reset by peer."},
        {10035, "Socket Error # 10035\r\nOperation would block. "},
        {10066, "Socket Error # 10066\r\nDirectory not empty"},
        {11001, "Socket Error # 11001\r\nHost not found."},
        {11002, "Socket Error # 11002\r\n"},  // no row: the break with nothing after it
        {20001, "Socket Error # 20001\r\n"},
    };
    for (const Case& c : cases) {
        EIdSocketError e(c.number);
        EXPECT_EQ(e.what(), std::string(c.message)) << c.number;
        EXPECT_EQ(e.LastError(), c.number);
    }
}

TEST(SocketErrorMessage, FixedTexts) {
    EXPECT_STREQ(EIdCouldNotBindSocket().what(),
                 "Could not bind socket. Address and port are already in use.");
    EXPECT_STREQ(EIdCannotAllocateSocket().what(), "Cannot allocate socket.");
    EXPECT_STREQ(EIdTerminateThreadTimeout().what(), "Terminate Thread Timeout");
}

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

TEST(SocketErrorCheck, RaisesForFailedCallWithLastError) {
    EXPECT_EQ(check_socket_result(3), 3);
    errno = ECONNREFUSED;
    try {
        check_socket_result(-1);
        FAIL() << "no error raised";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10061);
    }
}

TEST(SocketErrorCheck, ABindInUseIsTheBindErrorAndAnyOtherBindFailureASocketError) {
    EXPECT_NO_THROW(check_bind_result(0));
    errno = EADDRINUSE;
    EXPECT_THROW(check_bind_result(-1), EIdCouldNotBindSocket);
    errno = EACCES;
    try {
        check_bind_result(-1);
        FAIL() << "no error raised";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10013);
    }
}

}  // namespace
}  // namespace tarnel

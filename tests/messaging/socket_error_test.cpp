/*
 * Checks how socket error numbers become exceptions and texts. The first two tests build the
 * exceptions directly; the others plant a last-error number and pass -1 to the result checks,
 * which pick the exception from that number.
 */
#include "messaging/socket_error.h"

#include "tests/support/expect_raises.h"
#include "tests/support/last_socket_error.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(SocketErrorMessage, NumberThenTableTextOnSecondLine) {
    struct Case { int number; const char* message; };
    // Texts must match byte for byte, so the trailing space of 10035 and the missing full stop of
    // 10066 both count.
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

// The system's last error (errno, or Winsock's own) as the number shown.
TEST(SocketErrorCheck, RaisesForFailedCallWithLastError) {
    // A result that is not a failure comes back unchanged, here 3.
    EXPECT_EQ(check_socket_result(3), 3);
    // Planted right before the failing call, since -1 itself carries no reason.
    test::set_last_socket_error(10061);
    if (const auto e = test::expect_raises<EIdSocketError>([] { check_socket_result(-1); })) {
        EXPECT_EQ(e->LastError(), 10061);
        EXPECT_STREQ(e->what(), "Socket Error # 10061\r\nConnection refused.");
    }
}

TEST(SocketErrorCheck, ABindInUseIsTheBindErrorAndAnyOtherBindFailureASocketError) {
    EXPECT_NO_THROW(check_bind_result(0));
    // The same -1 gives two outcomes: 10048 raises the bind error with its fixed text, while 10013
    // stays readable through LastError().
    test::set_last_socket_error(10048);
    EXPECT_THROW(check_bind_result(-1), EIdCouldNotBindSocket);
    test::set_last_socket_error(10013);
    if (const auto e = test::expect_raises<EIdSocketError>([] { check_bind_result(-1); })) {
        EXPECT_EQ(e->LastError(), 10013);
    }
}

}  // namespace
}  // namespace tarnel

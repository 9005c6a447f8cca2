// What the receiver does differently on Windows.
#include "messaging/tcp_server.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

// No descriptor limit to leave a reserve of: the cap is the most held connections, whatever
// reserve is asked for, and eviction of the longest idle bounds it as on Linux.
TEST(WindowsReceiver, HoldsUpToTenThousandConnections) {
    TIdTCPServer receiver;
    receiver.ReservedFileDescriptors = 1 << 20;
    receiver.SetActive(true);
    EXPECT_EQ(receiver.HeldConnectionCap(), 10000);
    receiver.SetActive(false);
}

}  // namespace
}  // namespace tarnel

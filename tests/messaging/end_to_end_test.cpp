// One copy's sender to one copy's receiver, over loopback on the fixed port.
#include "messaging/cp1251.h"
#include "messaging/tcp_client.h"
#include "messaging/tcp_server.h"
#include "tests/support/loopback.h"
#include "tests/support/private_network.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(EndToEnd, ReceiverShowsExactlyWhatTheSenderSent) {
    if (!test::in_private_network()) GTEST_SKIP() << "needs port 8080 of its own";
    test::LineCollector shown;
    TIdTCPServer receiver;
    receiver.DefaultPort = sms_port;
    receiver.OnExecute = [&shown](TIdPeerThread& thread) {
        shown.add(thread.Connection().ReadNonBlankLine(2147483647));
    };
    receiver.SetActive(true);

    const std::string privet = to_cp1251(u"Привет");
    ASSERT_EQ(privet, "\xCF\xF0\xE8\xE2\xE5\xF2");
    const std::vector<std::string> sent = {"abc", privet, "  padded\t", "   ", "abc"};
    TIdTCPClient client;
    for (const std::string& text : sent) deliver_sms(client, "127.0.0.1", text);

    // Blank texts are skipped and the ends trimmed; every other send arrives once. Each is a
    // connection of its own with a worker of its own, so their order may vary.
    std::vector<std::string> expected = {"abc", privet, "padded", "abc"};
    std::vector<std::string> got = shown.wait_for(expected.size());
    receiver.SetActive(false);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace tarnel

/*
 * Checks how TIdTCPConnection cuts a byte stream into lines and how the reading ends: by the peer,
 * by a line that is too long or by an interrupt. ConnectionPair joins two loopback sockets; the
 * test writes raw bytes on one, and delivered() turns what is read on the other into a list closed
 * by a marker for the exception that ended it. Where the reading has to go on beside the test's
 * own steps, it runs on another thread.
 */
#include "messaging/tcp_connection.h"

#include "messaging/socket_error.h"
#include "tests/support/peer_sockets.h"

#include <future>
#include <stdexcept>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarnel {
namespace {

using namespace std::string_literals;

// A connected pair over loopback: the reader under test on one end, the test playing the peer
// on the other.
struct ConnectionPair {
    ConnectionPair() {
        // Needed only for this one connect. An established connection does not depend on its
        // listener, so it may go when the constructor ends.
        ListeningSocket listener({kLoopbackAddress, 0}, 1);
        peer = test::connect_as_sender({kLoopbackAddress, listener.port()});
        Socket accepted = test::accept_within(listener);
        // A throw, because googletest's ASSERT macros return from the function and cannot be used
        // in a constructor.
        if (!accepted) throw std::runtime_error("no connection to read");
        connection = std::make_unique<TIdTCPConnection>(std::move(accepted));
    }
    void send(const std::string& bytes) { send_all(peer, bytes, std::chrono::seconds(10)); }
    void close_peer() { peer.reset(); }

    // What the receiver's handler would deliver: non-blank lines until the reading fails.
    std::vector<std::string> delivered() {
        std::vector<std::string> out;
        try {
            // The loop has no other way out than an exception. The argument is the largest int, so
            // blank lines practically never use up the attempts.
            for (;;) out.push_back(connection->ReadNonBlankLine(2147483647));
        } catch (const EIdConnectionEnded&) {
            out.push_back("<ended>");
        } catch (const EIdLineTooLong&) {
            out.push_back("<too long>");
        }
        return out;
    }

    std::unique_ptr<TIdTCPConnection> connection;
    Socket peer;
};

TEST(ConnectionReading, DeliversNonBlankLinesTrimmedThenEnds) {
    struct Case { std::string bytes; std::vector<std::string> delivered; };
    // The length limit counts the bytes before the LF, with the CR among them: 16383 x and a CR
    // make 16384 and pass, 16384 x and a CR make 16385 and fail, 16384 x with a bare LF pass.
    // After a line that is too long, nothing more is delivered. The s suffix keeps the zero byte,
    // at which a plain literal would be cut.
    const Case cases[] = {
        {"abc\r\n", {"abc", "<ended>"}},
        {"abc\n", {"abc", "<ended>"}},
        {"abc\r\r\n", {"abc", "<ended>"}},
        {"  abc\t\r\n", {"abc", "<ended>"}},
        {"\r\n \r\na\r\n", {"a", "<ended>"}},
        {"a\r\nb\r\n", {"a", "b", "<ended>"}},
        {"abc", {"<ended>"}},                       // incomplete last line discarded
        {"a\r\nxyz", {"a", "<ended>"}},
        {"", {"<ended>"}},
        {"\r\n\r\n", {"<ended>"}},
        {std::string(16383, 'x') + "\r\n", {std::string(16383, 'x'), "<ended>"}},
        {std::string(16384, 'x') + "\r\n", {"<too long>"}},
        {std::string(16384, 'x') + "\n", {std::string(16384, 'x'), "<ended>"}},
        {"ok\r\n" + std::string(20000, 'y') + "\r\n", {"ok", "<too long>"}},
        {"\xCF\xF0\xE8\xE2\xE5\xF2\r\n", {"\xCF\xF0\xE8\xE2\xE5\xF2", "<ended>"}},
        {"a\0b\r\n"s, {"a\0b"s, "<ended>"}},
    };
    for (const Case& c : cases) {
        ConnectionPair pair;
        // Declared after the pair, so its destructor, which waits for the reader, runs before the
        // pair is destroyed.
        std::future<std::vector<std::string>> got = std::async(std::launch::async, [&] { return pair.delivered(); });
        pair.send(c.bytes);
        pair.close_peer();
        EXPECT_EQ(got.get(), c.delivered) << "bytes of size " << c.bytes.size();
    }
}

TEST(ConnectionReading, TooLongWithoutLfWhileTheConnectionStaysOpen) {
    ConnectionPair pair;
    pair.send(std::string(20000, 'z'));
    // The peer stays open: the reader must give up on the size alone.
    EXPECT_EQ(pair.delivered(), std::vector<std::string>{"<too long>"});
}

TEST(ConnectionReading, InterruptWakesABlockedReader) {
    ConnectionPair pair;
    pair.send("first\r\n");
    // Takes the only line there is, so the next read finds nothing buffered and has to wait.
    EXPECT_EQ(pair.connection->ReadNonBlankLine(2147483647), "first");
    EXPECT_FALSE(pair.connection->Interrupted());
    // Nothing more comes: the reader blocks (or, interrupted before it gets there, ends at once).
    std::future<std::vector<std::string>> got = std::async(std::launch::async, [&] { return pair.delivered(); });
    pair.connection->Interrupt();
    ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(got.get(), std::vector<std::string>{"<ended>"});
    EXPECT_FALSE(pair.connection->Connected());
    // The flag stays set after the reading has ended. It is what tells this end from the peer's,
    // since both come as EIdConnectionEnded.
    EXPECT_TRUE(pair.connection->Interrupted());
}

TEST(ConnectionReading, APeerThatEndsIsNotAnInterrupt) {
    ConnectionPair pair;
    pair.send("last\r\n");
    pair.close_peer();
    EXPECT_EQ(pair.delivered(), (std::vector<std::string>{"last", "<ended>"}));
    EXPECT_FALSE(pair.connection->Connected()) << "ended by the peer, nothing left";
    EXPECT_FALSE(pair.connection->Interrupted()) << "the receiver never closed it";
}

TEST(ConnectionReading, TheLastLineTimeMovesOnlyWhenANonBlankLineIsComplete) {
    ConnectionPair pair;
    const auto made = pair.connection->LastLineTime();
    EXPECT_LE(made, std::chrono::steady_clock::now());
    pair.send("\r\n \r\n");
    EXPECT_EQ(pair.connection->ReadLine(), "");
    // ReadLine takes off only the line end, so the space stays; the trimming seen above belongs to
    // ReadNonBlankLine.
    EXPECT_EQ(pair.connection->ReadLine(), " ");
    EXPECT_EQ(pair.connection->LastLineTime(), made) << "blank lines are no sign of use";
    // The first half has to be kept until the LF arrives, and "next" has to wait in the buffer for
    // a later read.
    pair.send("half");
    pair.send(" and the rest\r\nnext");
    // Taken after the bytes were sent, so the check below holds only if the time is set when the
    // line is read, not when it arrived.
    const auto before_line = std::chrono::steady_clock::now();
    EXPECT_EQ(pair.connection->ReadLine(), "half and the rest");
    const auto after_line = pair.connection->LastLineTime();
    EXPECT_GE(after_line, before_line);
    pair.close_peer();
    // ReadLine does not throw at the end here: the unfinished "next" is dropped and the result is
    // empty. ReadNonBlankLine would report the same end with an exception.
    EXPECT_EQ(pair.connection->ReadLine(), "") << "the cut line reads as blank";
    EXPECT_EQ(pair.connection->LastLineTime(), after_line) << "a cut line is no complete line";
}

TEST(ConnectionReading, BlankAttemptsRunOut) {
    ConnectionPair pair;
    pair.send("\r\n \r\n\t\r\nlate\r\n");
    // The three attempts go on the empty line, the space and the tab, and the result is empty. The
    // second call counts from the start again and finds "late".
    EXPECT_EQ(pair.connection->ReadNonBlankLine(3), "");
    EXPECT_EQ(pair.connection->ReadNonBlankLine(3), "late");
}

TEST(ConnectionReading, DisconnectEndsThePeersStream) {
    ConnectionPair pair;
    pair.connection->Disconnect();
    EXPECT_EQ(test::read_to_end(std::move(pair.peer)), "");
    EXPECT_FALSE(pair.connection->Connected());
}

}  // namespace
}  // namespace tarnel

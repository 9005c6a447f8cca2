// Connections pouring in while the process is out of fds, or cannot have another thread.

#include "tests/stress/receiver_stress.h"

#include "messaging/posix/posix_thread.h"

#include <algorithm>
#include <sstream>

namespace tarnel::stress {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far fewer pourers than the listen backlog holds, so none of them waits for a SYN retry.
constexpr int kPourers = 12;
constexpr auto kPourFor = 2000ms;
// A stack larger than the whole address space: no system can map it.
constexpr std::size_t kUnmappableStack = std::size_t{1} << 50;

struct PourResult {
    std::string answer;  // the peer's tally, read by count_of()
    std::chrono::milliseconds wall{0};
    std::chrono::microseconds cpu{0};  // of this process, the receiver's, over the pour
    long connections = -1, ended = -1, hung = -1, refused = -1;

    // Apart from the pour: with the fd table full, even a sanitizer's checks can fail.
    void count_of() {
        std::istringstream words(answer);
        std::string word;
        words >> word >> connections >> ended >> hung >> refused;
    }
};

// Has the peer pour connections for kPourFor, and measures this process's CPU time meanwhile.
PourResult pour(PeerProcess& peer, std::chrono::milliseconds patience) {
    PourResult result;
    const auto cpu_before = process_cpu_time();
    const auto began = Clock::now();
    result.answer = peer.ask("pour " + std::to_string(kPourers) + " " + std::to_string(kPourFor.count()), patience);
    result.wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    result.cpu = process_cpu_time() - cpu_before;
    return result;
}

std::string describe(const PourResult& r) {
    return std::to_string(r.connections) + " connections poured in " + std::to_string(r.wall.count()) + " ms, " +
           std::to_string(r.ended) + " dropped by the receiver, " + std::to_string(r.hung) + " left hanging, " +
           std::to_string(r.refused) + " refused; receiver CPU " + std::to_string(r.cpu.count() / 1000) + " ms";
}

long lines_starting(const std::vector<std::string>& lines, const std::string& start) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// While the limit lasts every connection is taken and dropped at once, without spinning.
void expect_dropped_without_spinning(const PourResult& r, const std::vector<std::string>& lines) {
    EXPECT_GT(r.connections, 0) << "the pour got connections through";
    EXPECT_EQ(r.ended, r.connections) << "every one was dropped";
    EXPECT_EQ(r.hung, 0);
    EXPECT_EQ(r.refused, 0) << "the receiver kept listening";
    EXPECT_GE(r.wall, kPourFor);
    EXPECT_LT(r.cpu * 4, r.wall) << "a spinning listener would use a whole core";
    EXPECT_EQ(lines_starting(lines, "pour"), 0) << "no line of a dropped connection is delivered";
}

TEST_F(ReceiverStress, OutOfFdsConnectionsAreDroppedWithoutSpinningAndDeliveryComesBack) {
    PeerProcess peer(port);  // before the limit: it needs fds to start
    ASSERT_TRUE(peer.running());
    PourResult result;
    {
        // All fds taken: the receiver can accept nothing until they are given back.
        const test::FdTableFilled filled;
        result = pour(peer, counts.patience);
    }
    result.count_of();
    expect_dropped_without_spinning(result, collector.lines());
    note("fd limit lowered and used up: " + describe(result));
}

TEST_F(ReceiverStress, NoThreadToBeHadConnectionsAreDroppedWithoutSpinningAndDeliveryComesBack) {
    PosixThread probe;
    if (probe.start([] {}, kUnmappableStack))
        GTEST_SKIP() << "this system gave a thread a stack larger than the address space";
    PeerProcess peer(port);
    ASSERT_TRUE(peer.running());
    const std::size_t usual_stack = server.WorkerStackSize;
    server.WorkerStackSize = kUnmappableStack;  // every worker's thread creation now fails
    PourResult result = pour(peer, counts.patience);
    server.WorkerStackSize = usual_stack;
    result.count_of();
    expect_dropped_without_spinning(result, collector.lines());
    EXPECT_EQ(server.WorkerCount(), 0u);
    note("thread creation refused: " + describe(result));
}

}  // namespace
}  // namespace tarnel::stress

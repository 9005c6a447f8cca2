#pragma once
// A benchmarked window program run as a child on Qt's offscreen platform, talking in lines: its
// events on its stdout, commands on its stdin, and the end of its stdin as the request to end.

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "bench/support/timing.h"
#include "tests/support/child_process.h"

namespace tarnel::bench {

// How long a window program may take to report an event, and to end once asked to.
inline constexpr auto kEventTimeout = std::chrono::seconds(30);
inline constexpr auto kEndTimeout = std::chrono::seconds(15);

class WindowPeer {
public:
    // Starts `argv` with QT_QPA_PLATFORM=offscreen; its stderr is the benchmark's.
    explicit WindowPeer(const std::vector<std::string>& argv);

    // When it was spawned, on the clock the programs report on.
    Clock::time_point spawned() const { return spawned_; }
    pid_t pid() const { return child_.pid(); }

    // Waits for its next event line, which must start with `event`; returns the rest after the
    // blank. Throws std::runtime_error on any other line, the end of its output or the time-out.
    std::string expect(std::string_view event, std::chrono::seconds timeout);

    void command(std::string_view line);

    // Ends its stdin and waits for it to end with exit code 0; throws when it does not.
    void end(std::chrono::seconds timeout);

private:
    std::string name_;
    Clock::time_point spawned_;
    test::ChildProcess child_;
};

// A time a program reported ("shown <ns>", ...) on the monotonic clock.
Clock::time_point reported_time(const std::string& nanoseconds);

}  // namespace tarnel::bench

#pragma once
// A program run as a child of the test, with a pipe to its stdin and one from its stdout. Every
// wait on it has a deadline.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "messaging/unique_fd.h"

namespace tarnel::test {

using Clock = std::chrono::steady_clock;

class ChildProcess {
public:
    enum class Stderr {
        shared,    // the test's own: what the child reports there shows in the test's log
        captured,  // into the same pipe as stdout
    };

    // Starts argv[0], looked up as tool_path() does. Throws std::system_error when it cannot be
    // started.
    ChildProcess(const std::vector<std::string>& argv, Stderr stderr_to);
    // Kills and reaps the child if it is still there.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes one line to its stdin; false when it no longer reads.
    bool write_line(std::string_view line);
    // Ends its stdin.
    void close_input();

    // The next line of its output, without the LF; none at the deadline or at the end of output.
    std::optional<std::string> read_line(Clock::time_point deadline);
    // All its output until it closes it; none when that has not happened by the deadline.
    std::optional<std::string> read_all(Clock::time_point deadline);

    // Waits for it to end and reaps it: its exit code, or 128 + the signal that ended it; none
    // when it is still running at the deadline.
    std::optional<int> wait_exit(Clock::time_point deadline);

    // Ends it at once and reaps it.
    void kill();

    // Its process id until it has been reaped, -1 after.
    pid_t pid() const { return pid_; }

private:
    // Waits until `fd` is readable; false at the deadline.
    static bool wait_readable(int fd, Clock::time_point deadline);
    // Reads what is there into unread_; false at the end of output.
    bool read_some();

    pid_t pid_ = -1;
    UniqueFd exited_;  // a pidfd: readable once the child has ended
    UniqueFd to_child_;
    UniqueFd from_child_;
    std::string unread_;
};

struct CommandResult {
    int exit_code = -1;  // as ChildProcess::wait_exit gives it; -1 when it did not end in time
    std::string output;  // stdout and stderr together
};

// Runs a command to its end, for at most `timeout`; killed after that.
CommandResult run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace tarnel::test

/*
 * Sends commands to a program and compares the event lines it prints with the one awaited.
 * Commands and events are kept in seen_ in the order they passed, and a failure prints them all.
 * The first word of an event is its kind, which decides whether an unexpected line is skipped or
 * fails the step.
 */
#include "tests/support/driven_program.h"

namespace tarnel::test {
namespace {

std::string kind_of(const std::string& event) { return event.substr(0, event.find(' ')); }

// Events that end a wait at once unless they are the one awaited.
bool is_failure(const std::string& event) {
    const std::string kind = kind_of(event);
    return kind == "error" || kind == "error-dialog" || kind == "box" || kind == "unknown";
}

}  // namespace

DrivenProgram::DrivenProgram(std::string name, const std::vector<std::string>& argv)
    : name_(std::move(name)), process_(argv, ChildProcess::Stderr::shared) {}

void DrivenProgram::command(const std::string& line) {
    seen_.push_back("> " + line);
    EXPECT_TRUE(process_.write_line(line)) << name_ << " no longer reads commands";
}

::testing::AssertionResult DrivenProgram::expect(const std::string& event) {
    // Set once for the whole step, so a stream of unrelated events cannot prolong it.
    const auto deadline = Clock::now() + kStepTimeout;
    for (;;) {
        const std::optional<std::string> line = process_.read_line(deadline);
        if (!line) return failure("no \"" + event + "\" in time (or the program ended)");
        seen_.push_back(*line);
        if (*line == event) return ::testing::AssertionSuccess();
        // While "title b" is awaited, "title a" fails at once, but "focus x" is passed over.
        if (kind_of(*line) == kind_of(event) || is_failure(*line)) return failure("awaited \"" + event + "\"");
    }
}

std::optional<int> DrivenProgram::quit() {
    seen_.push_back("> quit");
    // The result is ignored, so a program that has already ended still yields its exit code.
    process_.write_line("quit");
    return process_.wait_exit(Clock::now() + kStepTimeout);
}

::testing::AssertionResult DrivenProgram::failure(const std::string& why) const {
    auto result = ::testing::AssertionFailure() << name_ << ": " << why << "; its events:";
    for (const std::string& line : seen_) result << "\n  " << line;
    return result;
}

}  // namespace tarnel::test

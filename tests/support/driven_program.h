#pragma once
// The test's side of a window program driven over its stdin, which reports events as lines on
// its stdout (tests/support/program_probe.h is the program's side).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace tarnel::test {

class DrivenProgram {
public:
    // Generous: a copy built with the sanitizers takes seconds to bring its window up.
    static constexpr std::chrono::seconds kStepTimeout{30};

    // Starts argv; `name` tells it apart in failure messages.
    DrivenProgram(std::string name, const std::vector<std::string>& argv);

    void command(const std::string& line);

    // Waits for `event`. Fails at once on another event of the same kind, on a box that was not
    // awaited, or at the end of the program's output.
    ::testing::AssertionResult expect(const std::string& event);

    // The exit command; the exit code once the program has ended.
    std::optional<int> quit();

private:
    ::testing::AssertionResult failure(const std::string& why) const;

    std::string name_;
    ChildProcess process_;
    std::vector<std::string> seen_;
};

}  // namespace tarnel::test

// The uncaught-error box's wording and the boundary every event handler runs behind.
#include <gtest/gtest.h>

#include "app/core/uncaught_error.h"
#include "tests/core/full_stop_cases.h"

#include <stdexcept>
#include <string>

namespace tarnel::test {
namespace {

TEST(FullStopRule, AppendsAFullStopOnlyAfterACharacterAboveIt) {
    // The failure text narrows each UTF-16 unit to one byte, so only ASCII messages print
    // readably.
    for (const FullStopCase& c : kFullStopCases)
        EXPECT_EQ(with_full_stop(std::u16string(c.message)), c.shown) << std::string(c.message.begin(), c.message.end());
}

TEST(RunGuarded, AnErrorEndsTheHandlerAtTheFailingStepAndIsShownOnce) {
    int steps = 0;
    int shown = 0;
    std::string message;
    const bool ended_well = run_guarded(
        [&] {
            ++steps;
            throw std::runtime_error("Terminate Thread Timeout");
            ++steps;  // never reached
        },
        [&] {
            ++shown;
            try {
                // The bare throw picks up the exception in flight, so run_guarded has to call this
                // from inside its catch block; with none being handled, std::terminate would end
                // the test program.
                throw;
            } catch (const std::exception& e) {
                message = e.what();
            }
        });
    EXPECT_FALSE(ended_well);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(message, "Terminate Thread Timeout");

    // The counters carry over: a clean handler takes steps from 1 to 2, while shown staying at 1
    // proves the error callback was not run.
    EXPECT_TRUE(run_guarded([&] { ++steps; }, [&] { ++shown; }));
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace tarnel::test

// The uncaught-error box's wording and the boundary every event handler runs behind.
#include <gtest/gtest.h>

#include "app/core/uncaught_error.h"
#include "tests/app/core/full_stop_cases.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tarnel {
namespace test {
// What this test's uncaught-error box was given, message by message.
std::vector<std::string> shown_messages;
}  // namespace test

// The uncaught-error box of this test program: it writes the message down.
void show_current_exception() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        test::shown_messages.emplace_back(e.what());
    } catch (...) {
        test::shown_messages.emplace_back();
    }
}
}  // namespace tarnel

namespace tarnel::test {
namespace {

TEST(FullStopRule, AppendsAFullStopOnlyAfterACharacterAboveIt) {
    for (const FullStopCase& c : kFullStopCases)
        EXPECT_EQ(with_full_stop(std::u16string(c.message)), c.shown) << std::string(c.message.begin(), c.message.end());
}

TEST(RunEventHandler, AnErrorEndsTheHandlerAtTheFailingStepAndIsShownOnce) {
    int steps = 0;
    shown_messages.clear();
    const bool ended_well = run_event_handler([&] {
        ++steps;
        throw std::runtime_error("Terminate Thread Timeout");
        ++steps;  // never reached
    });
    EXPECT_FALSE(ended_well);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(shown_messages, (std::vector<std::string>{"Terminate Thread Timeout"}));

    EXPECT_TRUE(run_event_handler([&] { ++steps; }));
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(shown_messages.size(), 1u);
}

}  // namespace
}  // namespace tarnel::test

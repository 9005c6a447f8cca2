// When a received line is notified: the rules both windows follow, on a clock of the test's own.
#include <gtest/gtest.h>

#include "app/core/arrival_notices.h"

#include <string>
#include <vector>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using Clock = ArrivalNotices::Clock;

const Clock::time_point kStart = Clock::now();

struct Made {
    Clock::time_point at;
    std::u16string text;
};

// Takes every notification due at `now`, each answered at once, as the Windows one is.
void take_all_due(ArrivalNotices& notices, Clock::time_point now, std::vector<Made>& made) {
    while (const auto text = notices.take_due(now)) {
        made.push_back({now, *text});
        notices.answered();
    }
}

TEST(ArrivalNotices, NoneWhileTheUserIsAtTheProgramAndTheFirstLineBehindIsDueAtOnce) {
    ArrivalNotices notices;
    notices.line_shown(u"seen", true);
    EXPECT_FALSE(notices.due_at());
    EXPECT_FALSE(notices.take_due(kStart));
    EXPECT_FALSE(notices.active());
    notices.line_shown(u"missed", false);
    EXPECT_TRUE(notices.active());
    EXPECT_EQ(notices.take_due(kStart), u"missed");
    EXPECT_FALSE(notices.take_due(kStart + 10s)) << "taken twice";
}

// 50 lines a second for 5 s, the program behind: one notification a second at most, the last
// with the burst's last line, nothing after it.
TEST(ArrivalNotices, ABurstMakesAtMostOneASecondAndEndsOnItsLastLine) {
    ArrivalNotices notices;
    std::vector<Made> made;
    Clock::time_point now = kStart;
    std::u16string last;
    for (int n = 1; n <= 250; ++n, now += 20ms) {
        const std::string number = std::to_string(n);
        last = u"line " + std::u16string(number.begin(), number.end());
        notices.line_shown(last, false);
        take_all_due(notices, now, made);
        // A window wakes when the rules say: nothing is due before then.
        if (const auto due = notices.due_at(); due && *due <= now + 20ms) take_all_due(notices, *due, made);
    }
    for (int tick = 0; tick < 300; ++tick, now += 10ms) take_all_due(notices, now, made);
    ASSERT_FALSE(made.empty());
    EXPECT_LE(made.size(), 6u);
    EXPECT_EQ(made.back().text, last);
    for (std::size_t n = 1; n < made.size(); ++n) EXPECT_GE(made[n].at - made[n - 1].at, ArrivalNotices::kPause) << n;
    EXPECT_FALSE(notices.due_at());
}

TEST(ArrivalNotices, ComingBackDropsTheWaitingLineAndSaysWhetherOneIsShown) {
    ArrivalNotices notices;
    EXPECT_FALSE(notices.user_came_back()) << "nothing shown";
    notices.line_shown(u"first", false);
    ASSERT_TRUE(notices.take_due(kStart));
    notices.answered();
    notices.line_shown(u"second, still waiting", false);
    EXPECT_TRUE(notices.user_came_back());
    EXPECT_FALSE(notices.due_at()) << "the waiting line is seen now";
    EXPECT_FALSE(notices.active());
    EXPECT_FALSE(notices.user_came_back()) << "taken away once";
}

// The user comes back while a notification waits for its answer: taken away once answered;
// but when they leave again and a new line comes first, that line replaces it instead.
TEST(ArrivalNotices, ComingBackDuringACallWithdrawsOnceAnsweredUnlessANewLineCameMeanwhile) {
    ArrivalNotices away;
    away.line_shown(u"first", false);
    ASSERT_TRUE(away.take_due(kStart));
    EXPECT_FALSE(away.user_came_back()) << "no id to take away yet";
    EXPECT_EQ(away.answered(), ArrivalNotices::Then::withdraw);
    EXPECT_FALSE(away.active());

    ArrivalNotices back_and_away;
    back_and_away.line_shown(u"first", false);
    ASSERT_TRUE(back_and_away.take_due(kStart));
    back_and_away.user_came_back();
    back_and_away.line_shown(u"after a quick visit", false);
    EXPECT_EQ(back_and_away.answered(), ArrivalNotices::Then::nothing);
    EXPECT_EQ(back_and_away.take_due(kStart + ArrivalNotices::kPause), u"after a quick visit");
}

TEST(ArrivalNotices, ANotificationGoneByItselfLeavesNothingActive) {
    ArrivalNotices notices;
    notices.line_shown(u"timed out", false);
    ASSERT_TRUE(notices.take_due(kStart));
    notices.answered();
    notices.gone();
    EXPECT_FALSE(notices.active());
    EXPECT_FALSE(notices.user_came_back());
}

TEST(CutToFit, KeepsWhatFitsThenAnEllipsisNeverHalfASurrogatePair) {
    const std::u16string fits(255, u'а');
    const std::u16string longer(256, u'а');
    std::u16string pair_at_the_cut(253, u'x');
    pair_at_the_cut += u"\U0001F600tail";
    struct Case {
        std::u16string text, cut;
    } cases[] = {
        {u"", u""},
        {u"short", u"short"},
        {fits, fits},
        {longer, std::u16string(254, u'а') + u"…"},
        {pair_at_the_cut, std::u16string(253, u'x') + u"…"},
    };
    for (const Case& c : cases) {
        const std::u16string cut = cut_to_fit(c.text, 255);
        EXPECT_EQ(cut, c.cut) << "for a text of " << c.text.size() << " units";
        EXPECT_LE(cut.size(), 255u);
    }
}

}  // namespace
}  // namespace tarnel

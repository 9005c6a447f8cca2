// The program's own open-files limit at start.
#include <gtest/gtest.h>

#include "messaging/open_files_limit.h"

#include <sys/resource.h>

namespace tarnel::test {
namespace {

rlimit open_files_limit() {
    rlimit limit{};
    // EXPECT rather than ASSERT, since ASSERT returns from a void function only and this one hands
    // back a value.
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    return limit;
}

// Puts the limit back as the test found it.
class OpenFilesLimit : public ::testing::Test {
protected:
    void TearDown() override { ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &found_), 0); }

    // Read while the fixture object is built, before the test body lowers or raises the limit, so
    // that TearDown has the starting value.
    const rlimit found_ = open_files_limit();
};

TEST_F(OpenFilesLimit, ADesktopsSoftLimitIsRaisedToTheHardLimit) {
    for (const rlim_t soft : {rlim_t{1024}, found_.rlim_max / 2, found_.rlim_max - 1}) {
        // With a hard limit of 1024 the first value is skipped, and 512 and 1023 are tried.
        if (soft >= found_.rlim_max || soft < 64) continue;  // nothing below the hard limit to start from
        rlimit lowered = found_;
        // Only the soft limit moves: an unprivileged process cannot raise a lowered hard limit
        // again, and TearDown would then fail.
        lowered.rlim_cur = soft;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

        EXPECT_EQ(raise_open_files_limit(), found_.rlim_max) << "from a soft limit of " << soft;
        EXPECT_EQ(open_files_limit().rlim_cur, found_.rlim_max);
        EXPECT_EQ(open_files_limit().rlim_max, found_.rlim_max) << "the hard limit is not the program's to change";
    }
}

TEST_F(OpenFilesLimit, ALimitAlreadyAtTheHardLimitStaysAsItIs) {
    rlimit raised = found_;
    raised.rlim_cur = found_.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raise_open_files_limit(), found_.rlim_max);
    EXPECT_EQ(open_files_limit().rlim_cur, found_.rlim_max);
}

}  // namespace
}  // namespace tarnel::test

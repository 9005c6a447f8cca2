// The window's text rules and command line, as the Windows program has them.
#include "app/core/uncaught_error.h"
#include "app/win32/Tarnel_code.h"
#include "app/win32/command_line.h"
#include "app/win32/dialogs.h"
#include "app/win32/wide_text.h"
#include "messaging/received_text.h"
#include "tests/app/core/full_stop_cases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel {
namespace {

TEST(Win32Rules, FullStopRule) {
    for (const test::FullStopCase& c : test::kFullStopCases) {
        SCOPED_TRACE(utf8_from_wide(wide_from_u16(c.message)));
        EXPECT_EQ(with_full_stop(std::u16string(c.message)), c.shown);
    }
}

TEST(Win32Rules, ALoneCrBreaksTheLineInABox) {
    const struct {
        const wchar_t* text;
        const wchar_t* shown;
    } cases[] = {
        {L"Фенро, поехали!\r;-)", L"Фенро, поехали!\r\n;-)"},
        {L"a\r\nb", L"a\r\nb"},  // CR LF stays one break
        {L"a\r", L"a\r\n"},
        {L"a\nb", L"a\nb"},  // a lone LF is left
    };
    for (const auto& c : cases) EXPECT_EQ(with_line_breaks(c.text), c.shown) << utf8_from_wide(c.text);
}

TEST(Win32Rules, ReceivedTexts) {
    EXPECT_EQ(received_text("\xcf\xf0\xe8\xe2\xe5\xf2, \xb9\x31"), u"Привет, №1");  // Windows-1251
    EXPECT_EQ(received_text(std::string("ab\0cd", 5)), u"ab");                       // ends at a NUL
    EXPECT_EQ(received_text(""), u"");
    // UTF-8 from a Linux peer, as the Linux window shows it.
    EXPECT_EQ(received_text("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"), u"Привет");
}

CommandLineOutcome read(std::vector<std::wstring> arguments) {
    arguments.insert(arguments.begin(), L"tarnel.exe");
    return read_command_line(arguments);
}

TEST(Win32CommandLine, NoArgumentsRunTheProgram) {
    const CommandLineOutcome outcome = read({});
    EXPECT_TRUE(outcome.run_program);
    EXPECT_EQ(outcome.text, u"");
}

TEST(Win32CommandLine, HelpAndVersionArePrintedWithCode0) {
    for (const wchar_t* help : {L"--help", L"-h", L"-?", L"/?", L"/h", L"/help"}) {
        SCOPED_TRACE(utf8_from_wide(help));
        const CommandLineOutcome outcome = read({help});
        EXPECT_FALSE(outcome.run_program);
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.text.rfind(u"Usage: tarnel [options]\n", 0), 0u);
        EXPECT_NE(outcome.text.find(u"/?"), std::u16string::npos);
    }
    for (const wchar_t* version : {L"--version", L"-v", L"/v", L"/version"}) {
        SCOPED_TRACE(utf8_from_wide(version));
        const CommandLineOutcome outcome = read({version});
        EXPECT_FALSE(outcome.run_program);
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.text, u"tarnel " + u16_from_wide(TARNEL_VERSION_W) + u"\n");
    }
}

// Nothing aborts: whatever the program does not take gives the reason and the usage, code 2.
TEST(Win32CommandLine, AnythingElseGivesTheUsageAndCode2) {
    const struct {
        std::vector<std::wstring> arguments;
        std::u16string why;
    } cases[] = {
        {{L"---"}, u"tarnel: Unknown option '-'."},
        {{L"----"}, u"tarnel: Unknown option '--'."},
        {{L"-- ---"}, u"tarnel: Unknown option ' ---'."},  // one argument, quoted
        {{L"--", L"---"}, u"tarnel: unexpected argument '---'."},
        {{L"--", L"--help"}, u"tarnel: unexpected argument '--help'."},
        {{L""}, u"tarnel: unexpected argument ''."},
        {{L"-"}, u"tarnel: unexpected argument '-'."},
        {{L"/"}, u"tarnel: unexpected argument '/'."},
        {{L"--bogus"}, u"tarnel: Unknown option 'bogus'."},
        {{L"-platform"}, u"tarnel: Unknown option 'platform'."},
        {{L"/x"}, u"tarnel: Unknown option 'x'."},
        {{L"--привет"}, u"tarnel: Unknown option 'привет'."},
        {{L"192.168.0.1"}, u"tarnel: unexpected argument '192.168.0.1'."},
        // An error comes first even beside the help, so a script sees its mistake.
        {{L"/?", L"--bogus"}, u"tarnel: Unknown option 'bogus'."},
    };
    for (const auto& c : cases) {
        std::wstring joined;
        for (const std::wstring& a : c.arguments) joined += L"[" + a + L"]";
        SCOPED_TRACE(utf8_from_wide(joined));
        const CommandLineOutcome outcome = read(c.arguments);
        EXPECT_FALSE(outcome.run_program);
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.text.rfind(c.why + u"\nUsage: tarnel [options]\n", 0), 0u)
            << utf8_from_wide(wide_from_u16(outcome.text));
    }
}

}  // namespace
}  // namespace tarnel

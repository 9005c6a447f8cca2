// The program's command line, run as a user runs it: the built program as a child process, with
// no display unless a test gives it one.
#include <gtest/gtest.h>

#include "app/qt/command_line.h"
#include "tests/support/child_process.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunLimit = 30s;

// The program with no display of any kind: a window it tried to open would abort it.
std::vector<std::string> without_display(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                     TARNEL_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// One of the program's output streams alone, the other thrown away.
struct Streams {
    int exit_code;
    std::string out;
    std::string err;
};

Streams run_program(const std::vector<std::string>& arguments) {
    const auto one_stream = [&](const char* redirect) {
        std::vector<std::string> argv = {"sh", "-c", std::string("exec \"$@\" ") + redirect, "sh"};
        for (const std::string& a : without_display(arguments)) argv.push_back(a);
        return run_command(argv, kRunLimit);
    };
    const CommandResult out = one_stream("2>/dev/null");
    const CommandResult err = one_stream("2>&1 >/dev/null");
    EXPECT_EQ(out.exit_code, err.exit_code);
    return {out.exit_code, out.output, err.output};
}

TEST(CommandLine, VersionAndHelpWorkWithNoDisplayAndOpenNoWindow) {
    for (const char* version : {"--version", "-v"}) {
        SCOPED_TRACE(version);
        const Streams run = run_program({version});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, "tarnel 1.0.0\n");
        EXPECT_EQ(run.err, "");
    }
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const Streams run = run_program({help});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out.rfind("Usage: tarnel [options]\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--help"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("-platform"), std::string::npos) << run.out;  // Qt's options are named
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, AnythingElseTheProgramDoesNotTakeGivesTheUsageOnStderrAndCode2) {
    const struct {
        std::vector<std::string> arguments;
        const char* why;
    } cases[] = {
        {{"--bogus"}, "tarnel: Unknown option 'bogus'."},
        {{"-x"}, "tarnel: Unknown option 'x'."},
        {{"--help-all"}, "tarnel: Unknown option 'help-all'."},
        {{"-platform"}, "tarnel: Missing value after '-platform'."},
        {{"198.18.0.2"}, "tarnel: unexpected argument '198.18.0.2'."},
        // Qt would pass over these unseen: it takes -platform xcb, not -platform=xcb.
        {{"-platform=offscreen"}, "tarnel: Unknown option 'platform=offscreen'."},
        {{"--display=:0"}, "tarnel: Unknown option 'display=:0'."},
        // An error comes first even beside --version, so a script sees its mistake.
        {{"--version", "--bogus"}, "tarnel: Unknown option 'bogus'."},
        // Dashes alone, an empty argument and the Windows forms of the help end in the usage too,
        // never in an abort.
        {{"---"}, "tarnel: Unknown option '-'."},
        {{"----"}, "tarnel: Unknown option '--'."},
        {{"-- ---"}, "tarnel: Unknown option ' ---'."},  // one argument, quoted
        {{"--", "---"}, "tarnel: unexpected argument '---'."},
        {{""}, "tarnel: unexpected argument ''."},
        {{"-"}, "tarnel: unexpected argument '-'."},
        {{"/?"}, "tarnel: unexpected argument '/?'."},
        {{"/help"}, "tarnel: unexpected argument '/help'."},
        {{"--привет"}, "tarnel: Unknown option 'привет'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const Streams run = run_program(c.arguments);
        EXPECT_EQ(run.exit_code, 2);  // not 134: no application object was made, so no abort
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(std::string(c.why) + "\nUsage: tarnel [options]\n", 0), 0u) << run.err;
    }
}

TEST(CommandLine, QtsOwnOptionsAreLetThroughToTheProgram) {
    for (const QStringList& arguments : {
             QStringList{"tarnel"},
             QStringList{"tarnel", "-platform", "xcb", "-display", ":1"},
             QStringList{"tarnel", "--platform", "offscreen", "-style", "fusion", "-reverse"},
             QStringList{"tarnel", "-style=fusion", "-qwindowgeometry", "300x100+0+0", "-widgetcount"},
         }) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CommandLineOutcome outcome = read_command_line(arguments);
        EXPECT_TRUE(outcome.run_program) << QString::fromStdU16String(outcome.text).toStdString();
        EXPECT_EQ(outcome.text, u"");
    }
}

// The greeting of the real program appears on the X display named by -display, on the platform
// named by -platform, although the environment names neither that display nor xcb.
TEST(CommandLine, PlatformAndDisplayOptionsReachQt) {
    const char* display = std::getenv("DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!display || !platform || std::string(platform) != "xcb")
        GTEST_SKIP() << "runs on a virtual X display of its own (the xcb run of these tests)";

    ChildProcess program({"env", "-u", "DISPLAY", "QT_QPA_PLATFORM=offscreen", TARNEL_PROGRAM, "-platform", "xcb",
                          "-display", display},
                         ChildProcess::Stderr::shared);
    const CommandResult greeting = run_command({"xdotool", "search", "--sync", "--name", "^Tarnel$"}, kRunLimit);
    EXPECT_EQ(greeting.exit_code, 0) << "no greeting window on " << display << ": " << greeting.output;
    program.kill();
}

}  // namespace
}  // namespace tarnel::test

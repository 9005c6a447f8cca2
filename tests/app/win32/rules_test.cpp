// The window's text rules and command line, as the Windows program has them; a console program
// run under wine. Exit code 0 when every case held.
#include "app/core/uncaught_error.h"
#include "app/win32/Tarnel_code.h"
#include "app/win32/command_line.h"
#include "app/win32/dialogs.h"
#include "app/win32/wide_text.h"
#include "messaging/received_text.h"
#include "tests/core/full_stop_cases.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

// A failed case is counted and the run goes on, so one run reports every case that does not hold.
void expect(bool held, const std::wstring& what) {
    if (held) return;
    // printf takes narrow text, so the wide description is turned into UTF-8 first.
    std::printf("FAILED: %s\n", tarnel::utf8_from_wide(what).c_str());
    ++failures;
}

void full_stop_rule() {
    for (const tarnel::test::FullStopCase& c : tarnel::test::kFullStopCases) {
        const std::wstring message = tarnel::wide_from_u16(c.message);
        expect(tarnel::with_full_stop(std::u16string(c.message)) == c.shown, L"full stop rule for \"" + message + L"\"");
    }
}

void line_breaks() {
    expect(tarnel::with_line_breaks(L"Фенро, поехали!\r;-)") == L"Фенро, поехали!\r\n;-)", L"a lone CR breaks the line");
    expect(tarnel::with_line_breaks(L"a\r\nb") == L"a\r\nb", L"CR LF stays one break");
    // Here no character follows the CR, so the check for an LF after it meets the end of the text.
    expect(tarnel::with_line_breaks(L"a\r") == L"a\r\n", L"a CR at the end");
    expect(tarnel::with_line_breaks(L"a\nb") == L"a\nb", L"a lone LF is left");
}

void received_texts() {
    // The digit 1 is written \x31 because a hex escape takes every hex digit after it: \xb91 would
    // be read as one escape.
    expect(tarnel::received_text("\xcf\xf0\xe8\xe2\xe5\xf2, \xb9\x31") == u"Привет, №1", L"Windows-1251 to Unicode");
    // The length 5 is given because a string made from the literal alone would stop at the NUL and
    // hold just "ab".
    expect(tarnel::received_text(std::string("ab\0cd", 5)) == u"ab", L"the text ends at a NUL");
    expect(tarnel::received_text("") == u"", L"an empty line");
    // The same function must tell the encodings apart: read as Windows-1251, these 12 bytes would
    // give 12 characters, not 6.
    expect(tarnel::received_text("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82") == u"Привет",
           L"UTF-8 from a Linux peer, as the Linux window shows it");
}

void command_lines() {
    using tarnel::read_command_line;
    const auto run = [](std::vector<std::wstring> arguments) {
        // The program's name goes first, as in argv, so the cases below list just what a user
        // would type.
        arguments.insert(arguments.begin(), L"tarnel.exe");
        return read_command_line(arguments);
    };
    expect(run({}).run_program, L"no arguments: the program runs");
    for (const wchar_t* help : {L"--help", L"-h"}) {
        const auto outcome = run({help});
        expect(!outcome.run_program && outcome.exit_code == 0 && outcome.text.rfind(L"Usage: tarnel", 0) == 0,
               std::wstring(help) + L" prints the usage");
    }
    for (const wchar_t* version : {L"--version", L"-v"}) {
        const auto outcome = run({version});
        expect(!outcome.run_program && outcome.exit_code == 0 && outcome.text == L"tarnel " TARNEL_VERSION_W L"\n",
               std::wstring(version) + L" prints the version");
    }
    struct Refused {
        std::vector<std::wstring> arguments;
        std::wstring starts;
    };
    // In the last row "--" ends the options, so "--help" after it is a plain argument and is
    // refused.
    const Refused refused[] = {
        {{L"--bogus"}, L"tarnel: Unknown option 'bogus'."},
        {{L"-platform"}, L"tarnel: Unknown option 'platform'."},
        {{L"192.168.0.1"}, L"tarnel: unexpected argument '192.168.0.1'."},
        {{L"--", L"--help"}, L"tarnel: unexpected argument '--help'."},
    };
    for (const Refused& r : refused) {
        const auto outcome = run(r.arguments);
        // rfind from position 0 can match only at the start, so this is a prefix test: the error
        // line, then the usage directly below.
        expect(!outcome.run_program && outcome.exit_code == 2 && outcome.text.rfind(r.starts + L"\nUsage:", 0) == 0,
               L"refused: " + r.arguments.back());
    }
}

}  // namespace

int wmain() {
    full_stop_rule();
    line_breaks();
    received_texts();
    command_lines();
    // With no failures the format has no conversion, and printf ignores the extra argument.
    std::printf(failures ? "%d cases failed\n" : "all cases held\n", failures);
    return failures ? 1 : 0;
}

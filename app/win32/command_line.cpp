/*
 * Turns the process's arguments into a decision: run the program, or print a text and end with a
 * code. process_arguments supplies the list, read_command_line judges it without printing
 * anything, and report does the output and hands the code back. They share no state; the
 * CommandLineOutcome alone ties them together.
 */
#include "app/win32/command_line.h"

#include "app/win32/wide_text.h"

#include <cstdlib>
#include <windows.h>

namespace tarnel {
namespace {

constexpr int kUsageError = 2;

const std::wstring kHelp =
    L"Usage: tarnel [options]\n"
    L"One-line messages between two computers on the local network, over TCP port 8080.\n"
    L"\n"
    L"Options:\n"
    L"  -h, --help     Displays help on commandline options.\n"
    L"  -v, --version  Displays version information.\n";

CommandLineOutcome usage_error(const std::wstring& why) {
    return {false, kUsageError, L"tarnel: " + why + L"\n" + kHelp};
}

// A handle that can be written to, or none.
HANDLE usable(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

}  // namespace

// The first argument it cannot take ends the scan, and the two flags are acted on only after the
// loop. So `-h foo` is a usage error with code 2, not help; with both flags set, help wins.
CommandLineOutcome read_command_line(const std::vector<std::wstring>& arguments) {
    bool help = false;
    bool version = false;
    bool options_ended = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        // Only the first `--` is swallowed. What follows it, even `-h` or another `--`, falls to
        // the unexpected-argument branch, as does a lone `-`.
        if (!options_ended && argument == L"--") {
            options_ended = true;
        } else if (!options_ended && argument.size() > 1 && argument[0] == L'-') {
            if (argument == L"-h" || argument == L"--help" || argument == L"-?") help = true;
            else if (argument == L"-v" || argument == L"--version") version = true;
            else return usage_error(L"Unknown option '" + argument.substr(argument.find_first_not_of(L'-')) + L"'.");
        } else {
            return usage_error(L"unexpected argument '" + argument + L"'.");
        }
    }
    if (help) return {false, 0, kHelp};
    if (version) return {false, 0, L"tarnel " TARNEL_VERSION_W L"\n"};
    return {};
}

std::vector<std::wstring> process_arguments() {
    // The C runtime's split of the command line: the shell's own (CommandLineToArgvW) would load
    // the shell's DLL, which costs a window program's start more than all the rest.
    std::vector<std::wstring> arguments;
    // Without a wide argument array the list stays empty; read_command_line starts at index 1, so
    // it then lets the program run.
    if (__wargv) arguments.assign(__wargv, __wargv + __argc);
    return arguments;
}

int report(const CommandLineOutcome& outcome) {
    const DWORD which = outcome.exit_code == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    HANDLE out = usable(GetStdHandle(which));
    HANDLE console_output = nullptr;
    // Started from a console without redirection, a window program has no standard handles.
    if (!out && AttachConsole(ATTACH_PARENT_PROCESS)) {
        console_output = usable(CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        out = console_output;
    }
    if (out) {
        DWORD mode = 0;
        DWORD written = 0;
        // GetConsoleMode succeeds only on a console, which takes UTF-16 directly; a file or pipe
        // gets UTF-8 bytes.
        if (GetConsoleMode(out, &mode)) {
            WriteConsoleW(out, outcome.text.data(), static_cast<DWORD>(outcome.text.size()), &written, nullptr);
        } else {
            const std::string bytes = utf8_from_wide(outcome.text);
            WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
    }
    // Only the handle opened here is closed; a standard handle is the process's own.
    if (console_output) CloseHandle(console_output);
    return outcome.exit_code;
}

}  // namespace tarnel

#include "app/win32/command_line.h"

#include "app/win32/wide_text.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <windows.h>

namespace tarnel {
namespace {

const std::u16string kHelp =
    u"Usage: tarnel [options]\n"
    u"One-line messages between two computers on the local network, over TCP port 8080.\n"
    u"\n"
    u"Options:\n"
    u"  -h, --help, /?  Displays help on commandline options.\n"
    u"  -v, --version   Displays version information.\n";

bool is_any_of(const std::wstring& argument, std::initializer_list<const wchar_t*> forms) {
    return std::any_of(forms.begin(), forms.end(), [&](const wchar_t* form) { return argument == form; });
}

// An option's name as written after its two dashes, its dash or its slash; the whole argument
// where nothing but those follows ("---" is the option "-", as Qt's reader has it).
std::u16string option_name(const std::wstring& argument) {
    const std::size_t prefix = argument.starts_with(L"--") ? 2 : 1;
    return u16_from_wide(argument.size() > prefix ? argument.substr(prefix) : argument);
}

// A handle that can be written to, or none.
HANDLE usable(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

}  // namespace

CommandLineOutcome read_command_line(const std::vector<std::wstring>& arguments) {
    bool help = false;
    bool version = false;
    bool options_ended = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (!options_ended && argument == L"--") {
            options_ended = true;
        } else if (!options_ended && argument.size() > 1 && (argument[0] == L'-' || argument[0] == L'/')) {
            if (is_any_of(argument, {L"-h", L"--help", L"-?", L"/?", L"/h", L"/help"})) help = true;
            else if (is_any_of(argument, {L"-v", L"--version", L"/v", L"/version"})) version = true;
            else return usage_error(u"Unknown option '" + option_name(argument) + u"'.", kHelp);
        } else {
            return usage_error(u"unexpected argument '" + u16_from_wide(argument) + u"'.", kHelp);
        }
    }
    if (help) return printed(kHelp);
    if (version) return printed(u"tarnel " + u16_from_wide(TARNEL_VERSION_W) + u"\n");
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
    // Started from a console without redirection, a window program has no standard handles. Read
    // access too: GetConsoleMode() needs it, and without it the text would go out as bytes that
    // the console reads in its own code page.
    if (!out && AttachConsole(ATTACH_PARENT_PROCESS)) {
        console_output = usable(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
        out = console_output;
    }
    if (out) {
        // A console takes Unicode text; a pipe or a file gets UTF-8.
        DWORD mode = 0;
        DWORD written = 0;
        if (GetConsoleMode(out, &mode)) {
            WriteConsoleW(out, wide(outcome.text.c_str()), static_cast<DWORD>(outcome.text.size()), &written, nullptr);
        } else {
            const std::string bytes = utf8_from_wide(wide_from_u16(outcome.text));
            WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
    }
    if (console_output) CloseHandle(console_output);
    return outcome.exit_code;
}

}  // namespace tarnel

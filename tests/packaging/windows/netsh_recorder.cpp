// Stands in for netsh.exe in the install test (wine's own does nothing): appends the path it was
// started from and the command line it was given, less its program name, as one UTF-8 line to
// the file named by TARNEL_NETSH_LOG, and succeeds. The path tells which copy ran.
#include "app/win32/wide_text.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// What follows the program's name on a command line, as CreateProcess was handed it.
std::wstring arguments_of(const wchar_t* command_line) {
    const wchar_t* rest = command_line;
    if (*rest == L'"') {
        for (++rest; *rest && *rest != L'"'; ++rest) {}
        if (*rest) ++rest;
    } else {
        while (*rest && *rest != L' ' && *rest != L'\t') ++rest;
    }
    while (*rest == L' ' || *rest == L'\t') ++rest;
    return rest;
}

}  // namespace

int wmain() {
    wchar_t log_path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TARNEL_NETSH_LOG", log_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    wchar_t own_path[MAX_PATH];
    const DWORD path_length = GetModuleFileNameW(nullptr, own_path, MAX_PATH);
    if (path_length == 0 || path_length >= MAX_PATH) return 1;
    const std::string bytes =
        tarnel::utf8_from_wide(std::wstring(own_path, path_length) + L" " + arguments_of(GetCommandLineW()) + L"\n");
    FILE* log = _wfopen(log_path, L"ab");
    if (!log) return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), log) == bytes.size();
    return std::fclose(log) == 0 && written ? 0 : 1;
}

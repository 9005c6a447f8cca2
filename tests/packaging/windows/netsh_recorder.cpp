// Stands in for netsh.exe in the install test (wine's own does nothing): appends the command
// line it was started with, exactly as its caller wrote it, as one UTF-8 line to the file named
// by TARNEL_NETSH_LOG, and succeeds.
#include "app/win32/wide_text.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
    wchar_t log_path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TARNEL_NETSH_LOG", log_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    const std::string bytes = tarnel::utf8_from_wide(std::wstring(GetCommandLineW()) + L"\n");
    FILE* log = _wfopen(log_path, L"ab");
    if (!log) return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), log) == bytes.size();
    return std::fclose(log) == 0 && written ? 0 : 1;
}

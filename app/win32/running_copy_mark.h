#pragma once
// The sign that a copy of Tarnel runs: a named mutex that the program holds for its whole life.
// A running tarnel.exe cannot be replaced or deleted, so the installer and the uninstaller look
// for this before they touch a file (packaging/windows/tarnel.nsi reads the name from here).

#include <windows.h>

namespace tarnel {

// In the global namespace: the installer works on the one Program Files folder for every user,
// and a copy running in any session (another user's, a remote desktop) holds the same exe.
inline constexpr wchar_t kRunningCopyMarkName[] = L"Global\\Tarnel.Running";

class RunningCopyMark {
public:
    // Best effort: without the mark the program runs all the same. Where another user's copy
    // made it first, ours may not open it; the mark is there anyway, and the installer also
    // finds the exe in use.
    RunningCopyMark() noexcept;
    ~RunningCopyMark();
    RunningCopyMark(const RunningCopyMark&) = delete;
    RunningCopyMark& operator=(const RunningCopyMark&) = delete;

private:
    HANDLE mutex_;
};

}  // namespace tarnel

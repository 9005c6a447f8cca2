// Start-up and memory of a Windows window program against a baseline, side by side, run after
// run in turn, under the same (wine)server:
//   win_bench RUNS SUBJECT.exe BASELINE.exe
// Each run starts the program and waits for its greeting, a box captioned "Tarnel": the time to
// it, and the program's working set once it is up and idle. The box is then answered, and the
// program closed. Prints the medians of each and their ratios, subject over baseline.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(30);

struct Sample {
    double startup_ms = 0;
    double working_set_kib = 0;
};

struct BoxSearch {
    DWORD process;
    HWND box;
};

HWND greeting_of(DWORD process) {
    BoxSearch search{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<BoxSearch*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t kind[16] = {}, caption[16] = {};
            GetClassNameW(window, kind, 16);
            GetWindowTextW(window, caption, 16);
            if (owner == s.process && IsWindowVisible(window) && std::wstring(kind) == L"#32770" &&
                std::wstring(caption) == L"Tarnel") {
                s.box = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.box;
}

// Every top-level window of the process is asked to close.
void close_windows_of(DWORD process) {
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == static_cast<DWORD>(data) && IsWindowVisible(window)) PostMessageW(window, WM_CLOSE, 0, 0);
            return TRUE;
        },
        static_cast<LPARAM>(process));
}

bool run_once(const std::wstring& program, Sample& sample) {
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION started{};
    std::wstring command = L"\"" + program + L"\"";
    const auto t0 = Clock::now();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &started))
        return false;
    HWND box = nullptr;
    while (!(box = greeting_of(started.dwProcessId)) && Clock::now() - t0 < kPatience)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    const auto t1 = Clock::now();
    bool ok = box != nullptr;
    if (ok) {
        sample.startup_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        WaitForInputIdle(started.hProcess, 5000);
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        GetProcessMemoryInfo(started.hProcess, &counters, sizeof counters);
        sample.working_set_kib = static_cast<double>(counters.WorkingSetSize) / 1024.0;
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    }
    // The greeting answered, the program ends by closing its windows as they come.
    while (WaitForSingleObject(started.hProcess, 50) == WAIT_TIMEOUT) {
        if (Clock::now() - t0 > 2 * kPatience) {
            TerminateProcess(started.hProcess, 1);
            ok = false;
            break;
        }
        close_windows_of(started.dwProcessId);
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return ok;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: win_bench RUNS SUBJECT.exe BASELINE.exe\n");
        return 2;
    }
    const int runs = std::max(1, _wtoi(argv[1]));
    std::vector<double> startup[2], memory[2];
    for (int run = 0; run < runs; ++run)
        for (int which = 0; which < 2; ++which) {
            Sample sample;
            if (!run_once(argv[2 + which], sample)) {
                std::fprintf(stderr, "run %d of %ls: no greeting\n", run, argv[2 + which]);
                return 1;
            }
            startup[which].push_back(sample.startup_ms);
            memory[which].push_back(sample.working_set_kib);
        }
    const double start_subject = median(startup[0]), start_base = median(startup[1]);
    const double mem_subject = median(memory[0]), mem_base = median(memory[1]);
    std::printf("win_startup_ms %.1f\nwin_startup_baseline_ms %.1f\nwin_startup_ratio %.2f\n", start_subject,
                start_base, start_subject / start_base);
    std::printf("win_idle_rss_kib %.0f\nwin_idle_rss_baseline_kib %.0f\nwin_idle_rss_ratio %.2f\n", mem_subject,
                mem_base, mem_subject / mem_base);
    return 0;
}

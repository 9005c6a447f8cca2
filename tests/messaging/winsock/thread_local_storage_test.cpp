// The Windows build's thread-locals: each thread's own copies, their first values and alignment,
// destructors at a thread's exit, no handle held for them, and their memory given back.
#include "messaging/winsock/win32_thread.h"
#include "tests/support/poll_until.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

std::string first_name() { return "first"; }

thread_local int counter = 7;
thread_local std::array<unsigned char, 100> zeroed;
struct alignas(64) Aligned {
    unsigned char bytes[64];
};
thread_local Aligned aligned;
thread_local std::string name = first_name();  // set by code at each thread's first use

// What one thread saw of its copies, first as it found them, then after all had changed theirs.
struct Seen {
    bool first_values = false;
    bool aligned = false;
    bool kept_own = false;
};

Seen use_thread_locals(int own, std::atomic<int>& changed, int threads) {
    Seen seen;
    seen.first_values = counter == 7 && name == "first" && zeroed == std::array<unsigned char, 100>{};
    seen.aligned = reinterpret_cast<std::uintptr_t>(&aligned) % 64 == 0;
    counter = own;
    zeroed.fill(static_cast<unsigned char>(own));
    name = std::to_string(own);
    ++changed;
    test::poll_until([&] { return changed.load() == threads; }, 10s);
    seen.kept_own = counter == own && name == std::to_string(own) &&
                    zeroed == [&] {
                        std::array<unsigned char, 100> expected;
                        expected.fill(static_cast<unsigned char>(own));
                        return expected;
                    }();
    return seen;
}

TEST(ThreadLocals, EachThreadStartsFromTheFirstValuesAndKeepsItsOwn) {
    counter = 1000;  // the main thread's copy: no other thread sees it
    constexpr int kThreads = 16;
    // The workers' own threads, then the standard library's (winpthreads') threads.
    for (const bool own_threads : {true, false}) {
        SCOPED_TRACE(own_threads ? "workers' threads" : "standard threads");
        std::atomic<int> changed{0};
        std::vector<Seen> seen(kThreads);
        {
            std::vector<std::unique_ptr<Win32Thread>> workers;
            std::vector<std::jthread> standard;
            for (int i = 0; i < kThreads; ++i) {
                const auto body = [&, i] { seen[i] = use_thread_locals(i + 1, changed, kThreads); };
                if (!own_threads) {
                    standard.emplace_back(body);
                    continue;
                }
                workers.push_back(std::make_unique<Win32Thread>());
                ASSERT_TRUE(workers.back()->start(body));
            }
        }
        for (int i = 0; i < kThreads; ++i) {
            SCOPED_TRACE("thread " + std::to_string(i));
            EXPECT_TRUE(seen[i].first_values);
            EXPECT_TRUE(seen[i].aligned);
            EXPECT_TRUE(seen[i].kept_own);
        }
    }
    EXPECT_EQ(counter, 1000);
}

TEST(ThreadLocals, AUseLeavesTheThreadsLastErrorAsItWas) {
    // A failed call's number is read after it, and a thread-local may be used in between.
    DWORD at_first_use = 0, at_later_use = 0;
    Win32Thread thread;
    ASSERT_TRUE(thread.start([&] {
        ::SetLastError(WSAECONNRESET);
        counter += 1;
        at_first_use = ::GetLastError();
        ::SetLastError(WSAETIMEDOUT);
        counter += 1;
        at_later_use = ::GetLastError();
    }));
    thread.join();
    EXPECT_EQ(at_first_use, static_cast<DWORD>(WSAECONNRESET));
    EXPECT_EQ(at_later_use, static_cast<DWORD>(WSAETIMEDOUT));
}

// Run as its thread exits; reads another thread-local of that thread.
std::atomic<int> counter_at_exit{0};
struct ReadsCounterAtExit {
    ~ReadsCounterAtExit() { counter_at_exit = counter; }
};
thread_local ReadsCounterAtExit reads_counter_at_exit;

TEST(ThreadLocals, ADestructorRunAtAThreadsExitStillFindsItsOtherThreadLocals) {
    for (const bool own_thread : {true, false}) {
        SCOPED_TRACE(own_thread ? "a worker's thread" : "a standard thread");
        counter_at_exit = 0;
        const auto body = [] {
            counter = 42;
            (void)&reads_counter_at_exit;  // constructed here, so destroyed at this thread's exit
        };
        if (own_thread) {
            Win32Thread thread;
            ASSERT_TRUE(thread.start(body));
            thread.join();
        } else {
            std::thread(body).join();
        }
        EXPECT_EQ(counter_at_exit.load(), 42) << "7: the thread's copies were freed before its destructors ran";
    }
}

// The next handle the process would be given. Windows and wine both give the one just closed
// again, so an unchanged answer means no handle was taken in between and kept.
HANDLE next_handle() {
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::CloseHandle(event);
    return event;
}

TEST(ThreadLocals, AThrowInAWorkersThreadTakesNoHandle) {
    // A stop ends a thousand workers with their first throw at once: a handle taken there would
    // be a thousand handles to close as they exit.
    HANDLE before = nullptr, after = nullptr;
    Win32Thread thread;
    ASSERT_TRUE(thread.start([&] {
        before = next_handle();
        try {
            throw std::runtime_error("connection ended");
        } catch (const std::runtime_error&) {
        }
        after = next_handle();
    }));
    thread.join();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(after, before);
}

thread_local std::array<unsigned char, 1024 * 1024> large;

// The memory committed to the process (wine leaves PrivateUsage at 0; this is the same figure).
SIZE_T committed_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

TEST(ThreadLocals, AThreadsCopiesAreFreedAsItEnds) {
    constexpr int kThreads = 200;  // 200 MiB if none were freed
    const auto use_large = [] { large.fill(1); };
    {
        Win32Thread warm_up;  // the heap's first growth is not a leak
        ASSERT_TRUE(warm_up.start(use_large));
    }
    const SIZE_T before = committed_bytes();
    ASSERT_GT(before, 0u);
    for (int i = 0; i < kThreads; ++i) {
        Win32Thread thread;
        ASSERT_TRUE(thread.start(use_large));
    }
    const SIZE_T after = committed_bytes();
    const SIZE_T grown = after > before ? after - before : 0;
    EXPECT_LT(grown, SIZE_T{32} * 1024 * 1024);
}

}  // namespace
}  // namespace tarnel

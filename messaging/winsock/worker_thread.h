#pragma once
// The receiver's threads on Windows: Win32 threads with small reserved stacks.

#include "messaging/winsock/win32_thread.h"

#include <string>

namespace tarnel {

using WorkerThread = Win32Thread;

// Why the last thread start failed, in English whatever the system's language.
std::string last_thread_start_failure();

}  // namespace tarnel

#pragma once
// The receiver's threads on POSIX: pthreads with small stacks.

#include "messaging/posix/posix_thread.h"

#include <string>

namespace tarnel {

using WorkerThread = PosixThread;

// The system's English text for why the last thread start failed.
std::string last_thread_start_failure();

}  // namespace tarnel

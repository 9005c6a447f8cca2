#include "app/win32/running_copy_mark.h"

namespace tarnel {

// Never owned, only held open: the object lives while any copy keeps a handle to it.
RunningCopyMark::RunningCopyMark() noexcept
    : mutex_(CreateMutexExW(nullptr, kRunningCopyMarkName, 0, SYNCHRONIZE)) {}

RunningCopyMark::~RunningCopyMark() {
    if (mutex_) CloseHandle(mutex_);
}

}  // namespace tarnel

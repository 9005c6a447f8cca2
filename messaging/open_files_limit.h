#pragma once
// The open-files limit the program runs with. No OS header here; POSIX implements it
// (posix/open_files_limit.cpp). Windows has no such limit, and its window has nothing to raise.

#include <cstdint>

namespace tarnel {

// Raises this process's soft limit of open files to its hard limit. A desktop session starts
// programs at a soft limit of 1024, which the receiver's connections, the display connection and
// the dialogs share; the hard limit is what the system lets this process have. Returns the soft
// limit in effect afterwards: the old one where it cannot be raised.
std::uint64_t raise_open_files_limit() noexcept;

}  // namespace tarnel

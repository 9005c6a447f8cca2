#pragma once
// Figures of this process and of its children from /proc.

#include <string_view>
#include <sys/types.h>

namespace tarnel::bench {

// A memory field of /proc/<pid>/status ("VmRSS", "VmHWM", ...) in KiB; throws
// std::runtime_error when it cannot be read.
long status_kib(pid_t pid, std::string_view field);

// VmRSS of process `pid` once it has stopped changing between samples 50 ms apart, or after
// `most_samples` of them; throws std::runtime_error when it cannot be read.
long settled_resident_kib(pid_t pid, int most_samples);

// Restarts the peak (VmHWM) of process `pid` from its resident size now; false when not allowed.
bool reset_peak_resident(pid_t pid);

}  // namespace tarnel::bench

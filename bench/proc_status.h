#pragma once
// Figures of this process, of its children and of its network from /proc.

#include <string_view>
#include <sys/types.h>

namespace tarnel::bench {

// A memory field of /proc/<pid>/status ("VmRSS", "VmHWM", ...) in KiB; throws
// std::runtime_error when it cannot be read.
long status_kib(pid_t pid, std::string_view field);

// VmRSS of this process in KiB; throws std::runtime_error when it cannot be read.
long resident_kib();

// Restarts the peak (VmHWM) of process `pid` from its resident size now; false when not allowed.
bool reset_peak_resident(pid_t pid);

// Connections this network dropped so far because a listen backlog was full (TcpExt
// ListenOverflows); each costs the connecting side a retransmit. -1 when it cannot be read.
long listen_overflows();

}  // namespace tarnel::bench

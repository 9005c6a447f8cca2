#pragma once
// Figures of this process and of its network from /proc.

namespace tarnel::bench {

// VmRSS of this process in KiB; throws std::runtime_error when it cannot be read.
long resident_kib();

// Connections this network dropped so far because a listen backlog was full (TcpExt
// ListenOverflows); each costs the connecting side a retransmit. -1 when it cannot be read.
long listen_overflows();

}  // namespace tarnel::bench

#pragma once
// Waits on many client sockets at once.

#include <chrono>
#include <cstddef>
#include <vector>

#include "messaging/unique_fd.h"

namespace tarnel::stress {

// Waits up to `timeout` for the receiver to end each socket (end of stream or reset); returns how
// many it ended. Bytes that arrive are read, counted into `bytes_received` when given, and dropped.
std::size_t wait_for_ends(const std::vector<UniqueFd>& sockets, std::chrono::milliseconds timeout,
                          std::size_t* bytes_received = nullptr);

}  // namespace tarnel::stress

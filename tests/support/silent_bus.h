#pragma once
// A session bus that never answers: a socket that takes connections (the kernel queues them) and
// never reads or writes, as a stopped daemon's or a socket-activated bus's whose service failed.

#include "messaging/unique_fd.h"

#include <filesystem>
#include <string>

namespace tarnel::test {

class SilentBus {
public:
    // Throws std::runtime_error when the socket cannot be made.
    SilentBus();
    ~SilentBus();
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    // As DBUS_SESSION_BUS_ADDRESS gives it.
    const std::string& address() const { return address_; }

private:
    std::filesystem::path directory_;
    UniqueFd listening_;
    std::string address_;
};

}  // namespace tarnel::test

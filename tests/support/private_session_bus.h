#pragma once
// A session bus of the test's own: a dbus-daemon started here with no services to start on
// demand, so no desktop service of the machine's (a notification server, the accessibility bus)
// comes up on it, and ended with this object.

#include <filesystem>
#include <memory>
#include <string>

namespace tarnel::test {

class ChildProcess;

class PrivateSessionBus {
public:
    // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it, for this process and the
    // children it starts after. Throws std::runtime_error when it cannot start.
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    std::filesystem::path directory_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

}  // namespace tarnel::test

#include "tests/support/private_session_bus.h"

#include "tests/support/child_process.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace tarnel::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);

std::filesystem::path make_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory for the session bus");
    return pattern;
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() : directory_(make_directory()) {
    const std::filesystem::path config = directory_ / "session.conf";
    // The session bus's own settings, less the folders of services it would start on demand.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><keep_umask/>\n"
                             "<listen>unix:dir=" << directory_.string() << "</listen><auth>EXTERNAL</auth>\n"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // Under a shell that ends the daemon at the end of its stdin, which comes when this object
    // closes it or when this process dies, however it dies: no daemon outlives the test.
    const std::vector<std::string> argv{
        "sh", "-c",
        "dbus-daemon --config-file=\"$0\" --nofork --nopidfile --print-address=1 <&- & daemon=$!; "
        "while read -r _; do :; done; kill $daemon; wait $daemon",
        config.string()};
    try {
        daemon_ = std::make_unique<ChildProcess>(argv, ChildProcess::Stderr::shared);
    } catch (const std::exception& e) {
        std::filesystem::remove_all(directory_);
        throw std::runtime_error(std::string("no dbus-daemon: ") + e.what());
    }
    const auto line = daemon_->read_line(Clock::now() + kStartTimeout);
    if (!line || !line->starts_with("unix:")) {
        daemon_.reset();
        std::filesystem::remove_all(directory_);
        throw std::runtime_error("dbus-daemon did not start");
    }
    address_ = *line;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    daemon_->close_input();
    daemon_->wait_exit(Clock::now() + kStartTimeout);
    daemon_.reset();  // killed and reaped if it is still there
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace tarnel::test

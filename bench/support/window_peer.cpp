#include "bench/support/window_peer.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace tarnel::bench {
namespace {

// Before the spawn, so the child inherits it; a display of the machine's is never used. A child
// that has died must make a command fail, not end the benchmark with SIGPIPE.
const std::vector<std::string>& on_offscreen_platform(const std::vector<std::string>& argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::signal(SIGPIPE, SIG_IGN);
    return argv;
}

}  // namespace

WindowPeer::WindowPeer(const std::vector<std::string>& argv)
    : name_(argv.at(0).substr(argv.at(0).rfind('/') + 1)),
      spawned_(Clock::now()),
      child_(on_offscreen_platform(argv), test::ChildProcess::Stderr::shared) {}

std::string WindowPeer::expect(std::string_view event, std::chrono::seconds timeout) {
    const auto line = child_.read_line(Clock::now() + timeout);
    if (!line) throw std::runtime_error(name_ + ": no \"" + std::string(event) + "\" in time");
    if (line->starts_with(event) && (line->size() == event.size() || (*line)[event.size()] == ' '))
        return line->size() == event.size() ? std::string() : line->substr(event.size() + 1);
    throw std::runtime_error(name_ + ": \"" + *line + "\" where \"" + std::string(event) + "\" was due");
}

void WindowPeer::command(std::string_view line) {
    if (!child_.write_line(line)) throw std::runtime_error(name_ + " takes no more commands");
}

void WindowPeer::end(std::chrono::seconds timeout) {
    child_.close_input();
    const auto code = child_.wait_exit(Clock::now() + timeout);
    if (!code) throw std::runtime_error(name_ + " did not end in time");
    if (*code != 0) throw std::runtime_error(name_ + " ended with code " + std::to_string(*code));
}

Clock::time_point reported_time(const std::string& nanoseconds) {
    return Clock::time_point(std::chrono::nanoseconds(std::stoll(nanoseconds)));
}

}  // namespace tarnel::bench

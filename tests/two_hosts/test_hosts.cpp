/*
 * Builds two network namespaces joined by a veth pair, all through the `ip` command, and deletes
 * them again on destruction. Failure to run ip, make a namespace or make the link throws
 * HostsUnavailable, while a later failure in configuring the link throws std::runtime_error. Names
 * carry the process id, so runs in different processes stay apart and a later run can tell whose
 * owner has died.
 */
#include "tests/two_hosts/test_hosts.h"

#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kIpTimeout = 20s;
constexpr std::string_view kNamePrefix = "tarnel2h-";

// `ip` with these arguments. Throws HostsUnavailable when iproute2 cannot be run at all.
CommandResult ip(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    try {
        // A non-zero exit code does not throw here; callers check it.
        return run_command(args, kIpTimeout);
    } catch (const std::system_error& e) {
        throw HostsUnavailable(std::string("iproute2's ip does not run: ") + e.what());
    }
}

std::string joined(const std::vector<std::string>& args) {
    std::string text = "ip";
    for (const std::string& arg : args) text += ' ' + arg;
    return text;
}

void ip_or_throw(const std::vector<std::string>& args) {
    const CommandResult result = ip(args);
    if (result.exit_code != 0) throw std::runtime_error(joined(args) + " failed: " + result.output);
}

// Named after this process: "tarnel2h-<pid>-<host>".
std::string namespace_name(char host) {
    return std::string(kNamePrefix) + std::to_string(::getpid()) + '-' + host;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but may not
// be signalled.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Deletes the namespaces of earlier runs that were killed before they could delete them.
void remove_left_over_namespaces() {
    std::error_code error;
    // With the error_code overload, a missing /run/netns gives an empty walk instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kNamePrefix)) continue;
        // For "tarnel2h-123-a" atol starts after the nine-character prefix and stops at the next
        // '-', giving 123. Without digits it gives 0, which the check below rejects.
        const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + kNamePrefix.size()));
        if (owner > 0 && !process_exists(owner)) ip({"netns", "delete", name});
    }
}

}  // namespace

NetworkNamespace::NetworkNamespace(std::string name) : name_(std::move(name)) {
    const CommandResult made = ip({"netns", "add", name_});
    if (made.exit_code != 0) throw HostsUnavailable("cannot make network namespace " + name_ + ": " + made.output);
}

// An exception leaving a destructor would end the process, so failures are only printed.
NetworkNamespace::~NetworkNamespace() {
    try {
        // Its veth end goes with it, and with that the other end too.
        const CommandResult deleted = ip({"netns", "delete", name_});
        if (deleted.exit_code != 0)
            std::fprintf(stderr, "could not delete network namespace %s: %s\n", name_.c_str(), deleted.output.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "could not delete network namespace %s: %s\n", name_.c_str(), e.what());
    }
}

// The comma expression runs the clean-up before a_ is made. If the body throws, both namespaces
// are already complete members and their destructors delete them.
TwoHosts::TwoHosts()
    : a_((remove_left_over_namespaces(), namespace_name('a'))), b_(namespace_name('b')) {
    const std::string pid = std::to_string(::getpid());
    // Linux allows 15 characters in an interface name; a seven-digit pid gives 3 + 7 + 1 = 11.
    const std::string link_a = "t2h" + pid + "a";
    const std::string link_b = "t2h" + pid + "b";
    // Made inside the two namespaces at once, so it never exists outside them.
    const CommandResult linked = ip({"link", "add", link_a, "netns", a_.name(), "type", "veth", "peer", "name",
                                     link_b, "netns", b_.name()});
    if (linked.exit_code != 0) throw HostsUnavailable("cannot make a veth pair: " + linked.output);

    // A /30 network has two usable addresses, one for each end of the link.
    for (const auto& [netns, link, address] : {std::tuple{&a_, link_a, a().address}, std::tuple{&b_, link_b, b().address}}) {
        ip_or_throw({"-n", netns->name(), "addr", "add", address + "/30", "dev", link});
        ip_or_throw({"-n", netns->name(), "link", "set", link, "up"});
        ip_or_throw({"-n", netns->name(), "link", "set", "lo", "up"});
    }
}

}  // namespace tarnel::test

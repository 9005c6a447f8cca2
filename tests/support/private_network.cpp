#include "tests/support/private_network.h"

#include <cstdio>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include "messaging/unique_fd.h"
#include "tests/support/child_process.h"

#include <chrono>
#include <stdexcept>
#include <vector>

namespace tarnel::test {
namespace {

bool private_network = false;
bool own_hosts_file = false;

// Succeeds only if one write() takes the whole text, which suits the id map files: the kernel
// accepts a map in a single write.
bool write_file(const char* path, const std::string& text) {
    UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
    return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A new network namespace starts with its loopback interface down. The datagram socket carries no
// data; it is only a handle for the ioctl calls.
bool bring_loopback_up() {
    UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) return false;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
    // The current flags are read first so that the others survive the change.
    if (::ioctl(s.get(), SIOCGIFFLAGS, &ifr) != 0) return false;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    return ::ioctl(s.get(), SIOCSIFFLAGS, &ifr) == 0;
}

// The tests' own hosts file in place of the system's, in a mount namespace of this process.
bool use_tests_hosts_file() {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Mounts made in here stay in here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return ::mount(TARNEL_TEST_HOSTS_FILE, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

bool enter_private_network() {
    if (private_network) return true;
    if (::unshare(CLONE_NEWNET) != 0) {
        // Not root: a user namespace of our own grants the right to make the network one.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
        write_file("/proc/self/setgroups", "deny");
        if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) return false;
        if (!write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) return false;
    }
    private_network = bring_loopback_up();
    if (private_network) own_hosts_file = use_tests_hosts_file();
    return private_network;
}

bool in_private_network() { return private_network; }

bool hosts_file_of_private_network() { return own_hosts_file; }

std::string silent_peer_address() {
    // The static initialiser runs the steps once, even if threads race for it; if it throws,
    // nothing is stored and the next call tries again.
    static const std::string address = [] {
        if (!private_network) throw std::runtime_error("no private network to make a silent peer in");
        // A veth pair: this end has the address and sends without ARP, the other end is up with no
        // address at all, so it drops whatever comes.
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "link", "add", "quiet0", "type", "veth", "peer", "name", "quiet1"},
            {"ip", "link", "set", "quiet0", "arp", "off", "up"},
            {"ip", "link", "set", "quiet1", "up"},
            {"ip", "addr", "add", "198.18.0.1/24", "dev", "quiet0"},
        };
        // The order matters: the pair must exist before its ends are set up.
        for (const auto& step : steps) {
            CommandResult result;
            try {
                result = run_command(step, std::chrono::seconds(20));
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string("iproute2's ip does not run: ") + e.what());
            }
            if (result.exit_code != 0) throw std::runtime_error("cannot make a silent peer: " + result.output);
        }
        // Lies in the /24 given to quiet0, so packets for it leave by that link; with ARP off, no
        // failed address lookup ends the connect early.
        return std::string("198.18.0.2");
    }();
    return address;
}

}  // namespace tarnel::test

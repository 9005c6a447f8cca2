#pragma once
// Two hosts made by the test itself: each a network namespace of its own, joined by a veth pair,
// with addresses from the range set aside for test networks (198.18.0.0/15). Nothing else can
// reach them, and they reach nothing else.

#include <stdexcept>
#include <string>

namespace tarnel::test {

// The system does not let this process make network namespaces (not root, no CAP_NET_ADMIN,
// no iproute2).
class HostsUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One named network namespace, deleted with everything in it when this goes.
class NetworkNamespace {
public:
    // Throws HostsUnavailable when it cannot be made.
    explicit NetworkNamespace(std::string name);
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
};

struct TestHost {
    const NetworkNamespace& netns;
    std::string address;  // its IPv4 address on the link between the two
};

class TwoHosts {
public:
    // Makes both hosts and the link, named after this process so that runs never share them.
    // Throws HostsUnavailable where that is not allowed, std::runtime_error on other failures.
    TwoHosts();

    TestHost a() const { return {a_, "198.18.0.1"}; }
    TestHost b() const { return {b_, "198.18.0.2"}; }

private:
    NetworkNamespace a_;
    NetworkNamespace b_;
};

}  // namespace tarnel::test

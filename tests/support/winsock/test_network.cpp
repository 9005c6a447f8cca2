#include "tests/support/test_network.h"

#include <winsock2.h>
#include <windows.h>

namespace tarnel::test {

bool in_tests_own_network() {
    // Set by scripts/wine-ctest.sh once it has made the network and started wine in it.
    return ::GetEnvironmentVariableW(L"TARNEL_WINE_NETWORK", nullptr, 0) > 0;
}

bool tests_hosts_file_in_use() {
    // Set by scripts/wine-ctest.sh once the tests' hosts file stands for the system's.
    return ::GetEnvironmentVariableW(L"TARNEL_WINE_HOSTS", nullptr, 0) > 0;
}

std::uint32_t silent_peer_ipv4() { return 0xC6120002; }  // 198.18.0.2, made by the script

bool keepalive_on(const Socket& socket) {
    BOOL on = FALSE;
    int size = sizeof on;
    return ::getsockopt(static_cast<SOCKET>(socket.get()), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on),
                        &size) == 0 && on;
}

void shut_sending(const Socket& socket) { ::shutdown(static_cast<SOCKET>(socket.get()), SD_SEND); }

struct SocketAllowance::Limit {};

SocketAllowance::SocketAllowance(std::size_t) {}

SocketAllowance::~SocketAllowance() = default;

bool SocketAllowance::granted() const noexcept { return true; }

bool running_under_wine() {
    // wine's ntdll has an export of its own that Windows' has not.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tarnel::test

/*
 * Listens on a Unix stream socket in a fresh temporary directory and never accepts, so a client
 * can connect but waits for ever for a reply. The address is set last, once listening has worked,
 * and the destructor closes the socket before it removes the directory.
 */
#include "tests/support/silent_bus.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>

namespace tarnel::test {

SilentBus::SilentBus() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-silent-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory for the silent bus");
    directory_ = pattern;
    const std::string path = (directory_ / "bus").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `>=` keeps room for the terminating zero, which the copy below includes.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("the silent bus's path is too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listening_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listening_ || ::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_.get(), 64) != 0) {
        // The destructor does not run for a constructor that throws, so the directory is removed
        // here.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
        throw std::runtime_error("cannot listen on the silent bus's socket");
    }
    address_ = "unix:path=" + path;
}

SilentBus::~SilentBus() {
    listening_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace tarnel::test

#pragma once
// Errors of the socket layer, with the texts the user sees.

#include <stdexcept>
#include <string>

namespace tarnel {

// Base of every error the messaging layer raises; what() is the exact text shown to the user.
class EIdException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of a socket call, numbered as Windows Sockets numbers it.
class EIdSocketError : public EIdException {
public:
    explicit EIdSocketError(int last_error);
    int LastError() const noexcept { return last_error_; }

private:
    int last_error_;
};

// The local address and port are taken by another listener.
class EIdCouldNotBindSocket : public EIdException {
public:
    EIdCouldNotBindSocket();
};

// The system gave no socket.
class EIdCannotAllocateSocket : public EIdException {
public:
    EIdCannotAllocateSocket();
};

// The receiver's stop gave up waiting for its workers.
class EIdTerminateThreadTimeout : public EIdException {
public:
    EIdTerminateThreadTimeout();
};

// Reading a connection: the peer ended it, reset it, or it was closed here. Never shown.
class EIdConnectionEnded : public EIdException {
public:
    EIdConnectionEnded();
};

// Reading a connection: a line longer than the limit. Never shown.
class EIdLineTooLong : public EIdException {
public:
    EIdLineTooLong();
};

// Windows Sockets numbers the program treats by name.
namespace wsa {
inline constexpr int kInterrupted = 10004;
inline constexpr int kInvalidArgument = 10022;
inline constexpr int kTooManyOpenFiles = 10024;
inline constexpr int kWouldBlock = 10035;
inline constexpr int kAddressInUse = 10048;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kNoBufferSpace = 10055;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kNotConnected = 10057;
inline constexpr int kShutdown = 10058;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kHostNotFound = 11001;
inline constexpr int kTryAgain = 11002;
inline constexpr int kNoRecovery = 11003;
inline constexpr int kNoData = 11004;
}  // namespace wsa

// "Socket Error # N\r\n" and the table's text for N (nothing after the break for an unknown N).
std::string socket_error_message(int wsa_number);

// Raises EIdSocketError for the system's last socket error (errno, or WSAGetLastError() on
// Windows) when rc is negative; returns rc otherwise.
int check_socket_result(int rc);

// The same for bind(), whose "address and port in use" is EIdCouldNotBindSocket instead.
void check_bind_result(int rc);

}  // namespace tarnel

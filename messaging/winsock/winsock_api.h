#pragma once
// Winsock for the files of this folder: the headers in the order they need, and the library
// started once per process.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

namespace tarnel {

// WSAStartup once, before the first socket call; WSACleanup when the process ends. Raises a
// socket error where Winsock cannot be started.
void start_winsock();

}  // namespace tarnel

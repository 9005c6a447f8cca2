#pragma once
// The peer address, program-wide data of the main window's unit in either window.

#include <string>

namespace tarnel {

// The peer address as the input box returned it, in UTF-8 (the name lookup takes Unicode text);
// empty until the first turn-on.
// Only the user-interface thread touches it.
extern std::string server_ip;

}  // namespace tarnel

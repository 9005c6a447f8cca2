#pragma once
// The tests' system tools (ip, nft and the like) live in /usr/sbin and /sbin, which a user's PATH
// usually lacks; a test finds them there whatever its PATH.

#include <optional>
#include <string>
#include <string_view>

namespace tarnel::test {

// The file that running `name` starts: a name with a slash as it stands; otherwise the first
// executable of that name on PATH, then in /usr/local/sbin, /usr/sbin and /sbin. None where
// there is no such file.
std::optional<std::string> tool_path(std::string_view name);

}  // namespace tarnel::test

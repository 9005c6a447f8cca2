/*
 * Resolves a tool name by walking a colon-separated list of folders, PATH first and three system
 * folders after it, so an entry on PATH wins. A name with a slash is returned without a check.
 */
#include "tests/support/tool_path.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel::test {

std::optional<std::string> tool_path(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) return std::string(name);
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
    std::string_view rest = dirs;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // With no colon left this was the last entry, and the empty rest ends the loop.
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // An empty entry is the current folder, as for the shell.
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += name;
        struct stat file {};
        // Folders can carry execute permission too, so only regular files count.
        if (::stat(candidate.c_str(), &file) == 0 && S_ISREG(file.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace tarnel::test

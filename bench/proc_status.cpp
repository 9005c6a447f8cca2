#include "bench/proc_status.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tarnel::bench {

namespace {

long status_file_kib(const std::string& path, std::string_view field) {
    std::ifstream status(path);
    const std::string label = std::string(field) + ":";
    std::string word;
    while (status >> word) {
        if (word == label) {
            long kib = 0;
            if (status >> kib) return kib;
            break;
        }
        // Skips the rest, so only a line's first word is compared with the label.
        status.ignore(1 << 16, '\n');
    }
    throw std::runtime_error("no " + std::string(field) + " in " + path);
}

}  // namespace

long status_kib(pid_t pid, std::string_view field) {
    return status_file_kib("/proc/" + std::to_string(pid) + "/status", field);
}

long resident_kib() { return status_file_kib("/proc/self/status", "VmRSS"); }

bool reset_peak_resident(pid_t pid) {
    std::ofstream clear_refs("/proc/" + std::to_string(pid) + "/clear_refs");
    clear_refs << "5";  // 5: reset the peak resident size
    // The write is buffered, so a refusal shows in the stream's state only after this.
    clear_refs.flush();
    return static_cast<bool>(clear_refs);
}

long listen_overflows() {
    // Pairs of lines: "TcpExt: name name ..." then "TcpExt: value value ...".
    std::ifstream netstat("/proc/net/netstat");
    std::string names;
    std::string values;
    while (std::getline(netstat, names) && std::getline(netstat, values)) {
        std::istringstream name_words(names);
        std::istringstream value_words(values);
        std::string name;
        std::string value;
        while (name_words >> name && value_words >> value)
            if (name == "ListenOverflows") return std::stol(value);
    }
    return -1;
}

}  // namespace tarnel::bench

#include "bench/proc_status.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tarnel::bench {

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "VmRSS:") {
            long kib = 0;
            if (status >> kib) return kib;
            break;
        }
        status.ignore(1 << 16, '\n');
    }
    throw std::runtime_error("no VmRSS in /proc/self/status");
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

#include "bench/support/proc_status.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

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
        status.ignore(1 << 16, '\n');
    }
    throw std::runtime_error("no " + std::string(field) + " in " + path);
}

}  // namespace

long status_kib(pid_t pid, std::string_view field) {
    return status_file_kib("/proc/" + std::to_string(pid) + "/status", field);
}

long settled_resident_kib(pid_t pid, int most_samples) {
    long last = status_kib(pid, "VmRSS");
    for (int sample = 0; sample < most_samples; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long now = status_kib(pid, "VmRSS");
        if (now == last) break;
        last = now;
    }
    return last;
}

bool reset_peak_resident(pid_t pid) {
    std::ofstream clear_refs("/proc/" + std::to_string(pid) + "/clear_refs");
    clear_refs << "5";  // 5: reset the peak resident size
    clear_refs.flush();
    return static_cast<bool>(clear_refs);
}

}  // namespace tarnel::bench

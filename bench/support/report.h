#pragma once
// The figures a run prints: one "BENCH name value" line each, and a summary against the targets.

#include <optional>
#include <string_view>

namespace tarnel::bench {

enum class Better { Higher, Lower };

struct Target {
    Better better;
    double limit;
};

// Prints "BENCH name value" at once and keeps the figure for the summary.
void report(std::string_view name, double value, std::optional<Target> target = std::nullopt);

// The figures of this run against their targets; false when any missed.
bool print_summary();

}  // namespace tarnel::bench

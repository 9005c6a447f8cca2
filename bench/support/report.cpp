#include "bench/support/report.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tarnel::bench {
namespace {

struct Figure {
    std::string name;
    double value;
    std::optional<Target> target;

    bool met() const {
        if (!target) return true;
        return target->better == Better::Higher ? value >= target->limit : value <= target->limit;
    }
};

std::vector<Figure>& figures() {
    static std::vector<Figure> all;
    return all;
}

}  // namespace

void report(std::string_view name, double value, std::optional<Target> target) {
    figures().push_back({std::string(name), value, target});
    std::printf("BENCH %s %.2f\n", figures().back().name.c_str(), value);
    std::fflush(stdout);
}

bool print_summary() {
    bool all_met = true;
    // The name column as wide as the longest name, so the values stay in one column.
    std::size_t name_width = std::string_view("figure").size();
    for (const Figure& f : figures()) name_width = std::max(name_width, f.name.size());
    const int width = static_cast<int>(name_width);
    std::printf("\n%-*s %12s %12s  %s\n", width, "figure", "value", "target", "met");
    for (const Figure& f : figures()) {
        std::printf("%-*s %12.2f ", width, f.name.c_str(), f.value);
        if (f.target)
            std::printf("%s%10.2f  %s\n", f.target->better == Better::Higher ? ">=" : "<=", f.target->limit,
                        f.met() ? "yes" : "NO");
        else
            std::printf("%12s  -\n", "-");
        all_met = all_met && f.met();
    }
    std::fflush(stdout);
    return all_met;
}

}  // namespace tarnel::bench

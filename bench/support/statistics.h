#pragma once
// Small statistics over repeated measurements.

#include <algorithm>
#include <vector>

namespace tarnel::bench {

// The middle value (the upper one of the two middles for an even count); values must not be empty.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace tarnel::bench

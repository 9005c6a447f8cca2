#include "messaging/connection_table.h"

#include <algorithm>

namespace tarnel {

int held_connection_cap(int max_held, int reserved, long long open_files, int most) noexcept {
    if (max_held > 0) return max_held;
    reserved = std::max(reserved, 0);
    if (open_files < 0 || open_files >= static_cast<long long>(most) + reserved) return most;
    // A tiny table still leaves a quarter of itself to connections, so messages get through.
    return static_cast<int>(std::min<long long>(std::max({open_files - reserved, open_files / 4, 1LL}), most));
}

}  // namespace tarnel

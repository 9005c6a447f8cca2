#include "app/core/server_ip.h"

namespace tarnel {

std::string server_ip;

}  // namespace tarnel

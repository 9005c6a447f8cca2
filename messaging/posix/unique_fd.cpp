/*
 * Puts the POSIX close() behind a plain function.
 */
#include "messaging/unique_fd.h"

#include <unistd.h>

namespace tarnel {

// A failed close shows only in errno.
void close_fd(int fd) noexcept { ::close(fd); }

}  // namespace tarnel

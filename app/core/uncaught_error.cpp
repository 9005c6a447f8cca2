/*
 * Ends an error message's text with a full stop.
 */
#include "app/core/uncaught_error.h"

namespace tarnel {

std::u16string with_full_stop(std::u16string message) {
    // "No!" stays, "Why?" becomes "Why?."; back() needs a non-empty string.
    if (!message.empty() && message.back() > u'.') message += u'.';
    return message;
}

}  // namespace tarnel

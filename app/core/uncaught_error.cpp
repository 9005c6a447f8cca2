/*
 * Recovers an error's text by rethrowing it, and punctuates message text.
 */
#include "app/core/uncaught_error.h"

#include <stdexcept>

namespace tarnel {

std::string message_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

std::u16string with_full_stop(std::u16string message) {
    // back() needs a non-empty string; "Failed!" stays unchanged, as '!' is below '.'.
    if (!message.empty() && message.back() > u'.') message += u'.';
    return message;
}

}  // namespace tarnel

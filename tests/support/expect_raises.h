#pragma once
// A check that a call raises one kind of exception, which it hands back for checks of its text
// and number. Portable: the POSIX and the Winsock builds' tests share it.

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <source_location>

namespace tarnel::test {

// Runs `call`. The exception of type `E` it raised; nothing, with a failure recorded at the
// caller's line, when it raised nothing. Any other exception passes through, and the test fails
// with its text.
template <class E, class Call>
std::optional<E> expect_raises(Call&& call, std::source_location where = std::source_location::current()) {
    try {
        std::forward<Call>(call)();
    } catch (const E& raised) {
        return raised;
    }
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "the call raised nothing";
    return std::nullopt;
}

}  // namespace tarnel::test

#pragma once
// Cuts a byte stream into lines by the receiving side's rules. Pure: no socket in here, so it can
// be tested on byte strings and fuzzed.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

// The longest line accepted, counted before the LF (a CR before it counts).
inline constexpr std::size_t MaxLineLength = 16384;

class LineCutter {
public:
    enum class Result { Line, NeedMore, TooLong };

    explicit LineCutter(std::size_t max_line_length = MaxLineLength) : max_(max_line_length) {}

    // Appends bytes that arrived.
    void append(std::string_view bytes);

    // Takes the next complete line out of the buffer (LF dropped, then one CR before it).
    // Bytes already searched are not searched again by later calls.
    Result take_line(std::string& line);

    bool empty() const noexcept { return buffered() == 0; }
    std::size_t buffered() const noexcept { return buffer_.size() - head_; }
    // Memory held for the buffer, used or not.
    std::size_t capacity() const noexcept { return buffer_.capacity(); }
    // Drops what is buffered; a buffer grown past a few KiB is given back, so an idle
    // connection that once carried a long line does not keep its size.
    void clear() noexcept;

private:
    // | taken lines | searched, no LF | unsearched |
    // 0             head_             searched_    buffer_.size()
    // append() drops the taken lines; take_line() looks for an LF among the unsearched only.
    std::string buffer_;
    std::size_t head_ = 0;      // start of the bytes not yet taken as a line
    std::size_t searched_ = 0;  // end of the bytes known to hold no LF
    std::size_t max_;
};

// Removes bytes 0x00..0x20 from both ends; bytes from 0x80 up stay.
std::string_view trim_blank(std::string_view s) noexcept;

}  // namespace tarnel

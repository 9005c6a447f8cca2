#include "messaging/line_cutter.h"

#include <cstring>

namespace tarnel {

namespace {
// What an emptied buffer may keep: enough for the short lines of a busy connection, far less
// than a long line leaves behind.
constexpr std::size_t kKeptCapacity = 4096;
}  // namespace

void LineCutter::append(std::string_view bytes) {
    // Taken lines leave a gap at the front; drop it before the buffer grows.
    if (head_ > 0) {
        buffer_.erase(0, head_);
        searched_ -= head_;
        head_ = 0;
    }
    buffer_.append(bytes);
}

LineCutter::Result LineCutter::take_line(std::string& line) {
    const char* data = buffer_.data();
    const void* lf = std::memchr(data + searched_, '\n', buffer_.size() - searched_);
    if (lf == nullptr) {
        searched_ = buffer_.size();
        return buffered() > max_ ? Result::TooLong : Result::NeedMore;
    }
    const std::size_t lf_at = static_cast<const char*>(lf) - data;
    std::size_t length = lf_at - head_;
    if (length > max_) return Result::TooLong;

    if (length > 0 && buffer_[lf_at - 1] == '\r') --length;
    line.assign(data + head_, length);
    head_ = lf_at + 1;
    searched_ = head_;
    if (head_ == buffer_.size()) clear();
    return Result::Line;
}

void LineCutter::clear() noexcept {
    if (buffer_.capacity() > kKeptCapacity)
        std::string().swap(buffer_);
    else
        buffer_.clear();
    head_ = 0;
    searched_ = 0;
}

std::string_view trim_blank(std::string_view s) noexcept {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace tarnel

// Fuzzes the line cutter: the bytes arrive in pieces chosen by the input and are read the way a
// receiving connection reads them; the lines and the failure must match a plain model that sees
// the whole byte string at once.
//
// Input layout:
//   byte 0      flags: bit 0 set = use the small limit of byte 1 instead of MaxLineLength;
//               bits 1..7 unused
//   byte 1      the small limit (0..255)
//   byte 2      k, the number of piece codes that follow (0: all bytes in one piece)
//   k bytes     piece codes, used in turn and over again; code c gives a piece of
//               c < 64: 1 byte, c < 128: 1..64 bytes, c < 192: 64..4096, else 1024..65536
//   the rest    the bytes the peer sends, followed by the end of its stream

#include "messaging/line_cutter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarnel::LineCutter;

enum class Kind { Line, TooLong, Ended };

// One call of the connection's ReadLine, as the model predicts it or as the cutter produced it.
struct Read {
    Kind kind;
    std::string line;
    // Model: the count of stream bytes that must have arrived for this result to be due.
    // Cutter: the count of bytes received when it was produced.
    std::size_t at = 0;
    // Produced only once the stream has ended (the blank read for an incomplete line, the end).
    bool at_end = false;
    // Cutter only: bytes received before the piece that was last taken in.
    std::size_t piece_start = 0;
};

struct Plan {
    std::size_t max_line_length;
    std::string_view piece_codes;
    std::string_view bytes;
};

bool parse(const std::uint8_t* data, std::size_t size, Plan& plan) {
    if (size < 3) return false;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto flags = static_cast<unsigned char>(input[0]);
    plan.max_line_length = (flags & 1) ? static_cast<unsigned char>(input[1]) : tarnel::MaxLineLength;
    const std::size_t codes = std::min<std::size_t>(static_cast<unsigned char>(input[2]), size - 3);
    plan.piece_codes = input.substr(3, codes);
    plan.bytes = input.substr(3 + codes);
    return true;
}

std::size_t piece_size(unsigned char code) {
    const std::size_t low = code & 63u;
    switch (code >> 6) {
    case 0: return 1;
    case 1: return 1 + low;
    case 2: return 64 * (1 + low);
    default: return 1024 * (1 + low);
    }
}

// ---- The model: the reading rules applied to the whole byte string in one go. ----

bool is_blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string plain_trim(const std::string& s) {
    std::size_t first = 0, last = s.size();
    while (first < last && is_blank(s[first])) ++first;
    while (last > first && is_blank(s[last - 1])) --last;
    return s.substr(first, last - first);
}

std::vector<Read> model_reads(std::string_view bytes, std::size_t max) {
    std::vector<Read> reads;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = bytes.find('\n', start);
        const std::size_t length = (lf == std::string_view::npos ? bytes.size() : lf) - start;
        // A line longer than the limit fails as soon as one byte more than the limit is at hand,
        // whether or not its LF has come yet.
        if (length > max) {
            reads.push_back({Kind::TooLong, "", start + max + 1});
            return reads;
        }
        if (lf == std::string_view::npos) {
            // An incomplete last line reads as one blank line, then the connection ends.
            if (length > 0) reads.push_back({Kind::Line, "", bytes.size(), true});
            reads.push_back({Kind::Ended, "", bytes.size(), true});
            return reads;
        }
        std::string line(bytes.substr(start, length));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        reads.push_back({Kind::Line, line, lf + 1});
        start = lf + 1;
    }
}

// ---- The subject: the cutter fed piece by piece, read the way the connection reads it. ----

class PiecewiseStream {
public:
    explicit PiecewiseStream(const Plan& plan) : plan_(plan), cutter_(plan.max_line_length) {}

    // The connection's ReadLine, with the network replaced by the planned pieces.
    Read read_line() {
        std::string line;
        for (;;) {
            switch (cutter_.take_line(line)) {
            case LineCutter::Result::Line: return produced(Kind::Line, line);
            case LineCutter::Result::TooLong: return produced(Kind::TooLong, "");
            case LineCutter::Result::NeedMore: break;
            }
            if (ended_) {
                cutter_.clear();
                return produced(Kind::Ended, "");
            }
            if (!receive_more()) {
                ended_ = true;
                if (cutter_.empty()) return produced(Kind::Ended, "");
                return produced(Kind::Line, "");
            }
        }
    }

private:
    Read produced(Kind kind, std::string line) const {
        return {kind, std::move(line), received_, ended_, piece_start_};
    }

    // False at the end of the stream, after taking in an empty read as recv's 0 would.
    bool receive_more() {
        std::size_t size = 0;
        if (received_ < plan_.bytes.size()) {
            const std::size_t piece = plan_.piece_codes.empty()
                ? plan_.bytes.size()
                : piece_size(static_cast<unsigned char>(
                      plan_.piece_codes[pieces_taken_++ % plan_.piece_codes.size()]));
            size = std::min(piece, plan_.bytes.size() - received_);
        }
        take_in(plan_.bytes.substr(received_, size));
        piece_start_ = received_;
        received_ += size;
        return size > 0;
    }

    void take_in(std::string_view piece) { cutter_.append(piece); }

    const Plan& plan_;
    LineCutter cutter_;
    std::size_t received_ = 0;
    std::size_t piece_start_ = 0;
    std::size_t pieces_taken_ = 0;
    bool ended_ = false;
};

// The receiver's reading: every ReadLine result up to the failure, and the lines it hands on
// (ReadNonBlankLine with attempts beyond reach: blank lines skipped, the rest trimmed).
struct Outcome {
    std::vector<Read> reads;
    std::vector<std::string> handed_on;
};

template <typename Trim>
std::vector<std::string> non_blank(const std::vector<Read>& reads, Trim trim) {
    std::vector<std::string> lines;
    for (const Read& r : reads) {
        if (r.kind != Kind::Line) continue;
        std::string trimmed(trim(r.line));
        if (!trimmed.empty()) lines.push_back(std::move(trimmed));
    }
    return lines;
}

Outcome read_piecewise(const Plan& plan) {
    PiecewiseStream stream(plan);
    Outcome out;
    do {
        out.reads.push_back(stream.read_line());
    } while (out.reads.back().kind == Kind::Line);
    out.handed_on = non_blank(out.reads, [](const std::string& s) { return tarnel::trim_blank(s); });
    return out;
}

Outcome read_by_model(const Plan& plan) {
    Outcome out;
    out.reads = model_reads(plan.bytes, plan.max_line_length);
    out.handed_on = non_blank(out.reads, plain_trim);
    return out;
}

// ---- Comparison ----

const char* name(Kind k) {
    switch (k) {
    case Kind::Line: return "line";
    case Kind::TooLong: return "line too long";
    case Kind::Ended: return "connection ended";
    }
    return "?";
}

std::string shown(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size() && i < 48; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        char buf[8];
        if (c >= 0x21 && c < 0x7F && c != '\\') std::snprintf(buf, sizeof buf, "%c", c);
        else std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
    }
    if (s.size() > 48) out += "...";
    return "\"" + out + "\" (" + std::to_string(s.size()) + " bytes)";
}

[[noreturn]] void differ(const Plan& plan, std::size_t index, const std::string& what) {
    std::fprintf(stderr,
                 "line cutter differs from the model at read %zu: %s\n"
                 "  limit %zu, %zu stream bytes, %zu piece codes\n",
                 index, what.c_str(), plan.max_line_length, plan.bytes.size(), plan.piece_codes.size());
    std::abort();
}

void compare(const Plan& plan, const Outcome& got, const Outcome& want) {
    const std::size_t reads = std::min(got.reads.size(), want.reads.size());
    for (std::size_t i = 0; i < reads; ++i) {
        const Read& g = got.reads[i];
        const Read& w = want.reads[i];
        if (g.kind != w.kind)
            differ(plan, i, std::string("got ") + name(g.kind) + ", want " + name(w.kind));
        if (g.line != w.line) differ(plan, i, "got line " + shown(g.line) + ", want " + shown(w.line));
        if (g.at_end != w.at_end)
            differ(plan, i, w.at_end ? "came before the stream ended" : "came only at the end of the stream");
        // Nothing may wait for bytes it does not need, nor come before its bytes have arrived.
        if (!w.at_end && !(g.piece_start < w.at && w.at <= g.at))
            differ(plan, i, "due after byte " + std::to_string(w.at) + ", came in the piece of bytes " +
                                std::to_string(g.piece_start) + ".." + std::to_string(g.at));
    }
    if (got.reads.size() != want.reads.size())
        differ(plan, reads, "got " + std::to_string(got.reads.size()) + " reads, want " +
                                std::to_string(want.reads.size()));
    if (got.handed_on != want.handed_on) {
        for (std::size_t i = 0; i < got.handed_on.size() && i < want.handed_on.size(); ++i)
            if (got.handed_on[i] != want.handed_on[i])
                differ(plan, i, "handed on " + shown(got.handed_on[i]) + ", want " + shown(want.handed_on[i]));
        differ(plan, 0, "handed on " + std::to_string(got.handed_on.size()) + " lines, want " +
                            std::to_string(want.handed_on.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Plan plan;
    if (!parse(data, size, plan)) return 0;
    compare(plan, read_piecewise(plan), read_by_model(plan));
    return 0;
}

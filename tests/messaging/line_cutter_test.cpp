#include "messaging/line_cutter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarnel {
namespace {

using namespace std::string_literals;

// Feeds `bytes` in pieces of `piece` bytes and collects lines until the bytes run out or a line
// is too long; "!" stands for the too-long failure.
std::vector<std::string> cut(const std::string& bytes, std::size_t piece = 1 << 20) {
    LineCutter cutter;
    std::vector<std::string> out;
    std::string line;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        cutter.append(std::string_view(bytes).substr(at, piece));
        for (;;) {
            auto r = cutter.take_line(line);
            if (r == LineCutter::Result::Line) { out.push_back(line); continue; }
            if (r == LineCutter::Result::TooLong) { out.push_back("!"); return out; }
            break;
        }
    }
    return out;
}

TEST(LineCutter, CutsLinesByTheRules) {
    struct Case { std::string bytes; std::vector<std::string> lines; };
    const Case cases[] = {
        {"abc\r\n", {"abc"}},
        {"abc\n", {"abc"}},
        {"abc\r\r\n", {"abc\r"}},        // only one CR is dropped
        {"\r\n \r\na\r\n", {"", " ", "a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"abc", {}},                    // no LF: nothing yet
        {"\n", {""}},
        {"a\rb\n", {"a\rb"}},           // a CR inside the line stays
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20})
            EXPECT_EQ(cut(c.bytes, piece), c.lines) << "piece " << piece;
    }
}

TEST(LineCutter, LimitCountsTheCrBeforeTheLf) {
    const std::string max(MaxLineLength, 'x');
    EXPECT_EQ(cut(std::string(MaxLineLength - 1, 'x') + "\r\n"),
              std::vector<std::string>{std::string(MaxLineLength - 1, 'x')});
    EXPECT_EQ(cut(max + "\r\n"), std::vector<std::string>{"!"});
    EXPECT_EQ(cut(max + "\n"), std::vector<std::string>{max});
    // Lines before the long one are still taken.
    EXPECT_EQ(cut("a\n" + max + "yy\n"), (std::vector<std::string>{"a", "!"}));
}

TEST(LineCutter, TooLongWithoutWaitingForTheLf) {
    LineCutter cutter;
    std::string line;
    cutter.append(std::string(MaxLineLength, 'x'));
    EXPECT_EQ(cutter.take_line(line), LineCutter::Result::NeedMore);
    cutter.append("x");
    EXPECT_EQ(cutter.take_line(line), LineCutter::Result::TooLong);
}

TEST(LineCutter, HighBytesPassUnchanged) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (b != '\n') all.push_back(static_cast<char>(b));
    EXPECT_EQ(cut(all + "z\r\n"), std::vector<std::string>{all + "z"});
}

TEST(LineCutter, GivesBackTheMemoryOfALongLineOnceEmpty) {
    LineCutter cutter;
    std::string line;
    const std::string long_line(16000, 'x');
    for (std::size_t at = 0; at < long_line.size(); at += 4096) cutter.append(std::string_view(long_line).substr(at, 4096));
    cutter.append("\r\nrest");
    ASSERT_EQ(cutter.take_line(line), LineCutter::Result::Line);
    EXPECT_EQ(line, long_line);
    EXPECT_GE(cutter.capacity(), 16000u) << "still holding the start of the next line";
    cutter.append("\n");
    ASSERT_EQ(cutter.take_line(line), LineCutter::Result::Line);
    EXPECT_EQ(line, "rest");
    EXPECT_LE(cutter.capacity(), 4096u) << "emptied: an idle connection keeps no long-line buffer";

    // A cleared buffer, such as a cut last line leaves, gives it back too.
    cutter.append(std::string(9000, 'y'));
    cutter.clear();
    EXPECT_LE(cutter.capacity(), 4096u);
}

TEST(TrimBlank, RemovesOnlyControlAndSpaceBytes) {
    EXPECT_EQ(trim_blank("  abc\t\r"), "abc");
    EXPECT_EQ(trim_blank("\x00\x01 a b \x20"s), "a b");
    EXPECT_EQ(trim_blank("\xA0x\xA0"), "\xA0x\xA0");  // 0xA0 is not blank here
    EXPECT_EQ(trim_blank("\x7F"), "\x7F");
    EXPECT_EQ(trim_blank(" \t "), "");
}

}  // namespace
}  // namespace tarnel

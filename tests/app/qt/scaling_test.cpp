// The window at high pixel densities keeps the proportions of its layout: each part, in device
// pixels, is where the layout at scale 1 puts it, times the scale, to a pixel of rounding. The
// window is drawn by a program of its own per scale, since Qt fixes the scale at start.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunLimit = 60s;

struct Rect {
    long left, top, width, height;
};

struct Layout {
    std::map<std::string, Rect> parts;
    double scale = 0;
};

// The window's layout as the layout printer prints it, at the scale factor given, else at the
// desktop's own.
Layout drawn_layout(std::optional<double> factor = std::nullopt) {
    std::vector<std::string> argv = {"env", "-u", "QT_SCALE_FACTOR"};
    if (factor) {
        std::ostringstream setting;
        setting << "QT_SCALE_FACTOR=" << *factor;
        argv.push_back(setting.str());
    }
    argv.push_back(TARNEL_LAYOUT_PRINTER);
    const CommandResult run = run_command(argv, kRunLimit);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    Layout layout;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "scale") {
            words >> layout.scale;
            continue;
        }
        Rect r{};
        if (words >> r.left >> r.top >> r.width >> r.height) layout.parts[name] = r;
    }
    EXPECT_EQ(layout.parts.size(), 8u) << run.output;
    return layout;
}

void expect_scaled(const Layout& base, const Layout& scaled, double factor) {
    EXPECT_DOUBLE_EQ(scaled.scale, factor);
    const auto close_to = [factor](long got, long at_one) { return std::abs(got - std::lround(at_one * factor)) <= 1; };
    for (const auto& [name, one] : base.parts) {
        SCOPED_TRACE(name);
        const auto found = scaled.parts.find(name);
        ASSERT_NE(found, scaled.parts.end());
        const Rect& r = found->second;
        EXPECT_TRUE(close_to(r.left, one.left) && close_to(r.top, one.top) && close_to(r.width, one.width) &&
                    close_to(r.height, one.height))
            << "at " << factor << ": " << r.left << ',' << r.top << ' ' << r.width << 'x' << r.height << " for "
            << one.left << ',' << one.top << ' ' << one.width << 'x' << one.height << " at 1";
    }
}

TEST(Scaling, AScaleFactorScalesEveryPartOfTheLayoutAlike) {
    const Layout base = drawn_layout(1.0);
    EXPECT_DOUBLE_EQ(base.scale, 1.0);
    for (const double factor : {1.5, 2.0}) expect_scaled(base, drawn_layout(factor), factor);
}

// Sets the X display's Xft.dpi for as long as this lives.
class XftDpi {
public:
    explicit XftDpi(int dpi) { ok_ = set(dpi); }
    ~XftDpi() { set(96); }
    bool ok() const { return ok_; }

private:
    static bool set(int dpi) {
        return run_command({"sh", "-c", "echo 'Xft.dpi: " + std::to_string(dpi) + "' | xrdb -nocpp -merge"}, 10s).exit_code == 0;
    }
    bool ok_ = false;
};

TEST(Scaling, TheDesktopsXftDpiScalesEveryPartOfTheLayoutAlike) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!std::getenv("DISPLAY") || !platform || std::string(platform) != "xcb")
        GTEST_SKIP() << "runs on a virtual X display of its own (the xcb run of these tests)";
    Layout base;
    {
        XftDpi dpi(96);
        ASSERT_TRUE(dpi.ok()) << "xrdb cannot set the X resources";
        base = drawn_layout();
    }
    for (const int dpi : {144, 192}) {
        XftDpi set(dpi);
        ASSERT_TRUE(set.ok());
        expect_scaled(base, drawn_layout(), dpi / 96.0);
    }
}

}  // namespace
}  // namespace tarnel::test

// Prints the main window's layout as drawn, in device pixels, once the window is up after the
// greeting: one line per part, "<name> <left> <top> <width> <height>", relative to the window's
// top-left corner, then "scale <device pixels per logical one>". For the scaling tests.
#include "tests/support/driven_window.h"
#include "tests/support/started_program.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QString>

#include <cmath>
#include <utility>

namespace {

using tarnel::test::say;

void say_part(const char* name, const QWidget& part, const QWidget& window) {
    const double scale = window.devicePixelRatioF();
    const QPoint at = part.mapTo(&window, QPoint(0, 0));
    const auto device = [scale](int logical) { return QString::number(std::lround(logical * scale)); };
    say(QString::fromLatin1(name) + u' ' + device(at.x()) + u' ' + device(at.y()) + u' ' + device(part.width()) +
        u' ' + device(part.height()));
}

}  // namespace

int main(int argc, char** argv) {
    tarnel::test::StartedProgram program(argc, argv);
    tarnel::TTarnel& window = program.create_window_past_greeting();

    tarnel::test::after_first_paint(window, [&] {
        const std::pair<const char*, const QWidget*> parts[] = {
            {"window", &window},
            {"MainMenu1", window.MainMenu1},
            {"client", window.centralWidget()},
            {"Label1", window.Label1},
            {"sms_send", window.sms_send},
            {"Label3", window.Label3},
            {"Label2", window.Label2},
            {"sms_recieve", window.sms_recieve},
        };
        for (const auto& [name, part] : parts) say_part(name, *part, window);
        say(QStringLiteral("scale ") + QString::number(window.devicePixelRatioF()));
        program.application().Terminate();
    });
    return program.run();
}

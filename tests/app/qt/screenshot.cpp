// Draws the main window as the user sees it after the greeting, a message typed in, into the PNG
// file named on the command line. Runs on a real display (make screenshot uses Xvfb).
#include "tests/support/started_program.h"

#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argc > 0 ? argv[0] : "tarnel_screenshot");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);

    tarnel::test::StartedProgram program(argc, argv);
    tarnel::TTarnel& window = program.create_window_past_greeting();
    window.sms_send->setText(QStringLiteral("Привет!"));

    bool saved = false;
    // Drawn once the window has been on screen for a moment, so every part of it is laid out.
    QTimer::singleShot(500, &window, [&] {
        saved = window.grab().save(output, "PNG");
        program.application().Terminate();
    });
    program.run();
    if (!saved) std::fprintf(stderr, "could not write %s\n", argv[1]);
    return saved ? 0 : 1;
}

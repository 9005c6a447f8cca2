// The baseline for the window program's start-up and idle memory: the least a Qt Widgets
// program does to put one message box on screen, with the same reports as program_start_main:
//   shown <ns>   the box has first been drawn
//   idle         the box has then sat idle for a moment
// The end of stdin answers the box, and the program ends.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "tests/support/driven_window.h"

int main(int argc, char** argv) {
    using namespace tarnel::test;
    QApplication application(argc, argv);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Minimal"), QStringLiteral("Hello"), QMessageBox::Ok);
    after_first_paint(box, [] {
        say_shown();
        QTimer::singleShot(kIdleSettleMs, [] { say("idle"); });
    });
    const InputLines input([](const QByteArray&) { return true; }, [&box] { box.accept(); });
    box.exec();
    return 0;
}

/*
 * Takes the application through its start: set-up and title on construction, then the main window,
 * then run(). The dialog hook is shared state and must be set before CreateForm, because the
 * greeting runs in there.
 */
#include "tests/support/started_program.h"

#include <QAction>
#include <QDialog>
#include <QTimer>

#include <utility>

#include "tests/support/driven_window.h"

namespace tarnel::test {

StartedProgram::StartedProgram(int argc, char** argv) : application_(argc, argv) {
    application_.Initialize();
    application_.SetTitle(QStringLiteral("Tarnel"));
}

TTarnel& StartedProgram::create_window(DialogHook answer) {
    set_dialog_hook(std::move(answer));
    return application_.CreateForm<TTarnel>();
}

TTarnel& StartedProgram::create_window_past_greeting(DialogHook answer_greeting) {
    TTarnel& window = create_window(std::move(answer_greeting));
    set_dialog_hook({});
    return window;
}

int StartedProgram::run() {
    const int exit_code = application_.Run();
    set_dialog_hook({});
    return exit_code;
}

// The timer fires only once an event loop runs, here the box's own, and is dropped if the box goes
// first.
void StartedProgram::accept_once_up(QDialog& box) { QTimer::singleShot(0, &box, &QDialog::accept); }

void turn_on_once_running(TTarnel& window) {
    QTimer::singleShot(0, &window, [&window] {
        window.N3->trigger();
        say(window.IdTCPServer1.Active() ? "on" : "off");
    });
}

}  // namespace tarnel::test

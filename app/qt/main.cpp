// Tarnel: one-line messages between two computers over TCP port 8080.
#include "app/qt/Tarnel_code.h"
#include "app/qt/application.h"
#include "app/qt/command_line.h"
#include "app/core/texts.h"
#include "messaging/open_files_limit.h"

int main(int argc, char** argv) {
    // Before the application object: --help and --version must work without a display.
    const tarnel::CommandLineOutcome command_line = tarnel::read_command_line(tarnel::arguments_of(argc, argv));
    if (!command_line.run_program) return tarnel::report(command_line);
    tarnel::raise_open_files_limit();  // before the display connection and the receiver take any

    tarnel::TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QString::fromUtf16(tarnel::kTitle));
    application.CreateForm<tarnel::TTarnel>();  // the greeting runs to its end in here
    application.Run();
    return 0;
}

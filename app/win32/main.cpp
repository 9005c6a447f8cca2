// Tarnel: one-line messages between two computers over TCP port 8080. A window program: started
// from Explorer it opens no console.
#include "app/win32/Tarnel_code.h"
#include "app/win32/application.h"
#include "app/win32/command_line.h"
#include "app/win32/running_copy_mark.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const tarnel::CommandLineOutcome command_line = tarnel::read_command_line(tarnel::process_arguments());
    if (!command_line.run_program) return tarnel::report(command_line);

    const tarnel::RunningCopyMark running_copy_mark;  // held until the program ends
    tarnel::TApplication application;
    int exit_code = 0;
    // An error in building the window itself ends the program, after its box.
    const bool built = tarnel::run_event_handler([&] {
        tarnel::TTarnel window(instance);  // the greeting runs to its end in here
        exit_code = application.Run();
    });
    return built ? exit_code : 1;
}

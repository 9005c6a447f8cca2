// Tarnel: one-line messages between two computers over TCP port 8080.
#include "app/Tarnel_code.h"
#include "app/application.h"
#include "messaging/open_files_limit.h"

int main(int argc, char** argv) {
    tarnel::raise_open_files_limit();  // before the display connection and the receiver take any
    tarnel::TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Tarnel"));
    application.CreateForm<tarnel::TTarnel>();  // the greeting runs to its end in here
    application.Run();
    return 0;
}

// The baseline of the Windows start-up and memory figures: the least a window program does to
// greet its user, one system message box, and nothing else.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    MessageBoxW(nullptr, L"Фенро, поехали!\r\n;-)", L"Tarnel", MB_OK);
    return 0;
}

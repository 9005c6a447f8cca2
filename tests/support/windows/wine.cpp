#include "tests/support/windows/wine.h"

#include <windows.h>

namespace tarnel::test {

bool running_under_wine() {
    // wine's ntdll has an export of its own that Windows' has not.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tarnel::test

#include "app/win32/arrival_announcement.h"

#include <unknwn.h>

namespace tarnel {

namespace {

constexpr wchar_t kActivity[] = L"Tarnel.LineReceived";

template <class Function>
void look_up(HMODULE module, const char* name, Function& function) {
    function = module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

void release_unknown(void* provider) { static_cast<IUnknown*>(provider)->Release(); }

}  // namespace

ArrivalAnnouncement::Functions ArrivalAnnouncement::system_functions() {
    // Loaded for the program's lifetime: it is the system's, and asked again at every line.
    const HMODULE automation = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const HMODULE ole = LoadLibraryExW(L"oleaut32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    Functions found;
    look_up(automation, "UiaHostProviderFromHwnd", found.host_provider);
    look_up(automation, "UiaRaiseNotificationEvent", found.raise);
    look_up(ole, "SysAllocString", found.allocate_text);
    look_up(ole, "SysFreeString", found.free_text);
    found.release = &release_unknown;
    return found;
}

void ArrivalAnnouncement::announce(HWND field, const std::wstring& text) {
    if (!looked_up_) {
        functions_ = system_functions();
        looked_up_ = true;
    }
    const Functions& f = functions_;
    if (!f.host_provider || !f.raise || !f.allocate_text || !f.free_text || !f.release) return;
    void* provider = nullptr;
    if (FAILED(f.host_provider(field, &provider)) || !provider) return;
    const BSTR spoken = f.allocate_text(text.c_str());
    const BSTR activity = f.allocate_text(kActivity);
    if (spoken && activity) f.raise(provider, kKindOther, kProcessingAll, spoken, activity);
    f.free_text(spoken);
    f.free_text(activity);
    f.release(provider);
}

}  // namespace tarnel

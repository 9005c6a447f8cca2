#pragma once
// A received line spoken by a screen reader without moving the focus: a UI Automation
// notification event (Windows 10 1709 and later), looked up at run time, so that the program
// still starts where the system lacks it; there, nothing is said beyond the field's own change.

#include <string>
#include <windows.h>
#include <wtypes.h>

namespace tarnel {

class ArrivalAnnouncement {
public:
    // UiaRaiseNotificationEvent's kind and processing, as the system numbers them.
    static constexpr int kKindOther = 4;
    static constexpr int kProcessingAll = 2;  // polite: queued after what the reader is saying, none dropped

    // The system's functions, or a test's stand-ins; any missing one means no announcement.
    struct Functions {
        HRESULT(WINAPI* host_provider)(HWND window, void** provider) = nullptr;
        HRESULT(WINAPI* raise)(void* provider, int kind, int processing, BSTR text, BSTR activity) = nullptr;
        BSTR(WINAPI* allocate_text)(const OLECHAR* text) = nullptr;
        void(WINAPI* free_text)(BSTR text) = nullptr;
        void (*release)(void* provider) = nullptr;
    };
    // Those of uiautomationcore.dll and oleaut32.dll, where the system has them.
    static Functions system_functions();

    // Looked up at the first announcement.
    ArrivalAnnouncement() = default;
    explicit ArrivalAnnouncement(const Functions& functions) : functions_(functions), looked_up_(true) {}

    // Asks screen readers, politely, to speak `text`, which arrived in `field`. Call it only
    // while the program is active: screen readers drop what background programs say.
    void announce(HWND field, const std::wstring& text);

private:
    Functions functions_;
    bool looked_up_ = false;
};

}  // namespace tarnel

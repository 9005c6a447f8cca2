// Drives a running tarnel.exe from another process under the same (wine)server, as a user
// would: reads its windows' texts (WM_GETTEXT), answers its boxes, chooses its menu items
// (WM_COMMAND; another process cannot read the menu itself), presses keys (SendInput, which
// reaches the foreground window as the keyboard's own do) and talks to its receiver.
//   window_driver STEP [ARGUMENT]   one step; exit code 0 when every check of it held.
#include "app/core/texts.h"
#include "app/win32/control_ids.h"
#include "app/win32/menu_bar_titles.h"
#include "app/win32/wide_text.h"
#include "messaging/cp1251.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarnel::utf8_from_wide;

constexpr auto kPatience = 15s;
constexpr int kMessageBoxText = 0xFFFF;  // the text's control id in every system message box

int failures = 0;

void check(bool held, const std::wstring& what) {
    std::printf("%s: %s\n", held ? "ok" : "FAILED", utf8_from_wide(what).c_str());
    if (!held) ++failures;
}

// Handles the messages of the driver's own window, if it has one.
void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Whether `condition` holds all along for `span`.
bool holds_for(std::chrono::milliseconds span, const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        if (!condition()) return false;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// Waits for `condition` to hold, up to kPatience.
bool wait_for(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        pump();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::wstring text_of(HWND window) {
    wchar_t buffer[4096] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 5000,
                             &copied))
        return L"<no answer>";
    return std::wstring(buffer, copied);
}

std::wstring class_of(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

HWND main_window() { return FindWindowW(TARNEL_MAIN_WINDOW_CLASS, nullptr); }

// The first shown top-level window that `matches`.
HWND find_shown(const std::function<bool(HWND)>& matches) {
    struct Search {
        const std::function<bool(HWND)>& matches;
        HWND found;
    } search{matches, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            if (!IsWindowVisible(window) || !s.matches(window)) return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A shown dialog or message box with this caption.
HWND find_box(const std::wstring& caption) {
    return find_shown([&](HWND window) { return class_of(window) == L"#32770" && text_of(window) == caption; });
}

HWND wait_for_box(const std::wstring& caption) {
    HWND box = nullptr;
    wait_for([&] { return (box = find_box(caption)) != nullptr; });
    check(box != nullptr, L"a box captioned \"" + caption + L"\" shows");
    return box;
}

bool has_icon(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (class_of(child) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0) != 0)
            return true;
    return false;
}

// The taskbar's rule: it lists each visible top-level window that is no tool window and has no
// owner or asks for an entry of its own.
bool taskbar_lists(HWND window) {
    const LONG ex_style = GetWindowLongW(window, GWL_EXSTYLE);
    return IsWindowVisible(window) && !(ex_style & WS_EX_TOOLWINDOW) &&
           (!GetWindow(window, GW_OWNER) || (ex_style & WS_EX_APPWINDOW));
}

// The windows of the process that owns `window` that the taskbar lists.
std::vector<HWND> taskbar_entries_beside(HWND window) {
    struct Search {
        DWORD process;
        std::vector<HWND> entries;
    } search{0, {}};
    GetWindowThreadProcessId(window, &search.process);
    EnumWindows(
        [](HWND each, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(each, &process);
            if (process == s.process && taskbar_lists(each)) s.entries.push_back(each);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.entries;
}

void press(HWND box, int button) {
    PostMessageW(GetDlgItem(box, button), BM_CLICK, 0, 0);
    check(wait_for([&] { return !IsWindow(box) || !IsWindowVisible(box); }), L"the box goes when its button is pressed");
}

void choose(int item) { PostMessageW(main_window(), WM_COMMAND, MAKEWPARAM(item, 0), 0); }

HWND control(int id) { return GetDlgItem(main_window(), id); }

void set_outgoing(const std::wstring& text) {
    SendMessageW(control(TARNEL_ID_SMS_SEND), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring received() { return text_of(control(TARNEL_ID_SMS_RECIEVE)); }

void check_box(const std::wstring& caption, const std::wstring& text, bool icon) {
    const HWND box = wait_for_box(caption);
    if (!box) return;
    check(text_of(GetDlgItem(box, kMessageBoxText)) == text,
          L"\"" + caption + L"\" shows \"" + text + L"\"");
    check(has_icon(box) == icon, icon ? L"with the stop icon" : L"without an icon");
    press(box, IDOK);
}

// The greeting, then the main window as it shows once the greeting has gone.
void greeting() {
    const HWND box = wait_for_box(L"Tarnel");
    if (!box) return;
    check(!main_window() || !IsWindowVisible(main_window()), L"the main window waits for the greeting");
    check(wait_for([] { return main_window() != nullptr; }) && !IsWindowVisible(main_window()),
          L"while the greeting is up the main window is built, hidden, so that it shows as the greeting goes");
    check(text_of(GetDlgItem(box, kMessageBoxText)) == L"Фенро, поехали!\r\n;-)", L"the greeting's two lines");
    check(!has_icon(box), L"the greeting has no icon");
    const std::vector<HWND> greeting_entries = taskbar_entries_beside(box);
    check(greeting_entries.size() == 1 && text_of(greeting_entries[0]) == L"Tarnel",
          L"while the greeting is up, the taskbar lists the program once, as \"Tarnel\"");
    press(box, IDOK);
    check(wait_for([] { return main_window() && IsWindowVisible(main_window()); }), L"the main window shows");
    check(text_of(main_window()) == L"Tarnel     v.1.0.", L"the caption");
    check(wait_for([] { return taskbar_entries_beside(main_window()) == std::vector<HWND>{main_window()}; }),
          L"the taskbar lists the main window alone, so its thumbnail shows the window");
    check(text_of(control(TARNEL_ID_LABEL1)) == L"Отправляемое сообщение :", L"Label1");
    check(text_of(control(TARNEL_ID_LABEL2)) == L"Полученное сообщение :", L"Label2");
    check(text_of(control(TARNEL_ID_LABEL3)) == std::wstring(39, L'_'), L"the rule");
    check(text_of(control(TARNEL_ID_SMS_SEND)).empty() && received().empty(), L"both fields empty");
    check(!IsWindowEnabled(control(TARNEL_ID_SMS_RECIEVE)), L"the received field is disabled");
    check(IsWindowEnabled(control(TARNEL_ID_SMS_SEND)), L"the outgoing field is enabled");
    const LONG style = GetWindowLongW(main_window(), GWL_STYLE);
    check(!(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) && (style & WS_SYSMENU),
          L"fixed frame, window menu and close only");
}

// The layout at the display's dots per inch: the font's text height `text_height` (13 at 96)
// scales every size and place of the 96-dpi layout.
void layout(int text_height) {
    const auto scaled = [&](int pixels) { return (pixels * text_height + 13 / 2) / 13; };
    RECT client{};
    GetClientRect(main_window(), &client);
    check(client.right == scaled(247) && client.bottom == scaled(89),
          L"client area " + std::to_wstring(scaled(247)) + L" by " + std::to_wstring(scaled(89)) + L", not " +
              std::to_wstring(client.right) + L" by " + std::to_wstring(client.bottom) +
              L": the menu bar on one row above it");
    struct Place {
        int id, left, top, width, height;
    };
    for (const Place& p : {Place{TARNEL_ID_SMS_SEND, 8, 16, 233, 21}, Place{TARNEL_ID_SMS_RECIEVE, 8, 64, 233, 21}}) {
        RECT area{};
        GetWindowRect(control(p.id), &area);
        MapWindowPoints(nullptr, main_window(), reinterpret_cast<POINT*>(&area), 2);
        check(area.left == scaled(p.left) && area.top == scaled(p.top) && area.right - area.left == scaled(p.width) &&
                  area.bottom - area.top == scaled(p.height),
              L"field " + std::to_wstring(p.id) + L" where the layout puts it");
    }
    RECT rule{};
    GetWindowRect(control(TARNEL_ID_LABEL3), &rule);
    MapWindowPoints(nullptr, main_window(), reinterpret_cast<POINT*>(&rule), 2);
    check(rule.left == scaled(8) && rule.top == scaled(32), L"the rule where the layout puts it");
    // Where the rule's top rows and sms_send meet, the field is what shows.
    const POINT overlap{scaled(20), scaled(34)};
    check(ChildWindowFromPointEx(main_window(), overlap, CWP_SKIPINVISIBLE) == control(TARNEL_ID_SMS_SEND),
          L"the outgoing field lies above the rule");
}

// The program's menu-bar titles laid out by its own code in a window of this process, under the
// same wine, fonts and DPI as the program: each title's item holds the whole of its text in the
// font it is drawn in, and all three lie on one row of the client area's width.
tarnel::MenuBarTitles titles_under_test;

LRESULT CALLBACK menu_bar_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_MEASUREITEM) {
        titles_under_test.measure(*reinterpret_cast<MEASUREITEMSTRUCT*>(lparam));
        return TRUE;
    }
    if (message == WM_DRAWITEM) {
        titles_under_test.draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::wstring face_of(HFONT font) {
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return face;
}

void menu_bar_fits_in(int percent_of_client_width) {
    using tarnel::wide;
    const wchar_t* const titles[] = {wide(tarnel::kN1Caption), wide(tarnel::kN2Caption), wide(tarnel::kN5Caption)};
    WNDCLASSW kind{};
    kind.lpfnWndProc = menu_bar_window;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"TarnelTestMenuBar";
    RegisterClassW(&kind);
    const HMENU bar = CreateMenu();
    for (const wchar_t* title : titles) AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), title);
    constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    const HWND window = CreateWindowExW(0, kind.lpszClassName, L"menu bar", kStyle, 0, 0, 0, 0, nullptr, bar,
                                        kind.hInstance, nullptr);
    const UINT dpi = GetDpiForWindow(window);
    const int text_height = (13 * static_cast<int>(dpi) + 48) / 96;
    const int width = (247 * text_height + 13 / 2) / 13 * percent_of_client_width / 100;
    titles_under_test.fit(bar, titles, dpi, width);
    RECT outer{0, 0, width, 89};
    AdjustWindowRectExForDpi(&outer, kStyle, TRUE, 0, dpi);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    DrawMenuBar(window);
    UpdateWindow(window);
    pump();
    titles_under_test.settle(window, bar);
    UpdateWindow(window);
    pump();
    std::fwprintf(stderr, L"note: titles in %ls at %u dpi in %d pixels, %d pixels of room on either side\n",
                  face_of(titles_under_test.font()).c_str(), dpi, width, titles_under_test.padding());

    POINT client_origin{0, 0};
    ClientToScreen(window, &client_origin);
    RECT first{};
    GetMenuItemRect(window, bar, 0, &first);
    for (int i = 0; i < 3; ++i) {
        RECT item{};
        const bool placed = GetMenuItemRect(window, bar, static_cast<UINT>(i), &item);
        const int text = tarnel::text_width(titles_under_test.font(), titles[i]);
        const int room = item.right - item.left - titles_under_test.padding();
        check(placed && room >= text, L"\"" + std::wstring(titles[i]) + L"\" whole: " + std::to_wstring(room) +
                                          L" pixels for its text's " + std::to_wstring(text));
        check(placed && item.top == first.top && item.right - client_origin.x <= width,
              L"\"" + std::wstring(titles[i]) + L"\" on the first row, within " + std::to_wstring(width) + L" pixels");
    }
    DestroyWindow(window);
}

// In the window's width, and in a narrower row, where the titles' font must step down to fit.
void menu_bar_fits() {
    for (const int percent : {100, 75}) menu_bar_fits_in(percent);
}

// Whether wine's own fonts are in use, as the test set them up: the system's menu font is then
// wine's Tahoma, else whatever the system's fonts stand in with.
void wine_fonts(bool in_use) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const tarnel::OwnedFont menu_font(CreateFontIndirectW(&metrics.lfMenuFont));
    const std::wstring face = face_of(menu_font.get());
    check((face == L"Tahoma") == in_use, std::wstring(in_use ? L"wine's own fonts" : L"the system's fonts alone") +
                                             L" in use: the menu font is " + face);
}

// Connects to 127.0.0.1:8080 and writes `bytes`; false when the connect is refused.
bool send_to_receiver(const std::string& bytes) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8080);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (connected) send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
    shutdown(s, SD_SEND);
    closesocket(s);
    return connected;
}

void turn_on(const std::wstring& address) {
    choose(TARNEL_ID_N3);
    const HWND box = wait_for_box(L"Ищем сервер");
    if (!box) return;
    const HWND field = GetDlgItem(box, TARNEL_ID_INPUT_FIELD);
    check(text_of(GetDlgItem(box, TARNEL_ID_INPUT_PROMPT)) == L"Введите ip сервера", L"the input box's prompt");
    check(text_of(field) == L"192.168.0.1", L"the input box offers its default");
    DWORD start = 1, end = 0;
    SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    check(start == 0 && end == 11, L"the default is all selected");
    check(SendMessageW(field, EM_GETLIMITTEXT, 0, 0) == 255, L"the entry takes at most 255 characters");
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(address.c_str()));
    press(box, IDOK);
    check(wait_for([] { return send_to_receiver("\r\n"); }), L"the receiver listens on 8080");
}

void receive(const std::wstring& line) {
    check(send_to_receiver(tarnel::to_cp1251(tarnel::u16_from_wide(line)) + "\r\n"), L"a peer's line is taken");
    check(wait_for([&] { return received() == line; }), L"the received field shows \"" + line + L"\"");
}

// A line that comes while another program's window is active is shown all the same. (The
// window's request for attention, FlashWindowEx, is a semi-stub in wine 8 that never reaches the
// window manager, so it cannot be seen from here.)
void receive_while_inactive(const std::wstring& line, const std::function<void()>& while_behind = {}) {
    WNDCLASSW kind{};
    kind.lpfnWndProc = DefWindowProcW;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"TarnelTestOtherProgram";
    RegisterClassW(&kind);
    const HWND other = CreateWindowExW(0, kind.lpszClassName, L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                       0, 0, 200, 100, nullptr, nullptr, kind.hInstance, nullptr);
    SetForegroundWindow(other);
    check(wait_for([&] { return GetForegroundWindow() == other; }), L"another program's window is active");
    receive(line);
    if (while_behind) while_behind();
    DestroyWindow(other);
}

// A shown balloon of the notification area (wine's Explorer draws each as a tooltip window with
// the balloon style) whose text is `text`.
HWND find_balloon(const std::wstring& text) {
    return find_shown([&](HWND window) {
        return class_of(window) == L"tooltips_class32" && (GetWindowLongW(window, GWL_STYLE) & TTS_BALLOON) &&
               text_of(window) == text;
    });
}

// A line that comes while another program is active brings a balloon with its text, and coming
// back to the window takes it away.
void balloon_while_inactive(const std::wstring& line) {
    receive_while_inactive(line, [&] {
        check(wait_for([&] { return find_balloon(line) != nullptr; }), L"a balloon shows \"" + line + L"\"");
    });
    SetForegroundWindow(main_window());
    check(wait_for([] { return GetForegroundWindow() == main_window(); }), L"the window is active again");
    check(wait_for([&] { return find_balloon(line) == nullptr; }), L"coming back takes the balloon away");
}

// A box of the program's own up means the user is at the program: a line then brings no balloon.
// wine draws a balloon about 2 s after the call, so none within 4 s is none at all.
void no_balloon_while_box(const std::wstring& line) {
    set_outgoing(L"");
    choose(TARNEL_ID_N4);
    const HWND box = wait_for_box(L"Error");
    if (!box) return;
    check(wait_for([&] { return GetForegroundWindow() == box; }), L"the error box is active");
    receive(line);
    const auto until = std::chrono::steady_clock::now() + 4s;
    bool balloon = false;
    while (!balloon && std::chrono::steady_clock::now() < until) {
        balloon = find_balloon(line) != nullptr;
        std::this_thread::sleep_for(50ms);
    }
    check(!balloon, L"no balloon while a box of the program's is up");
    press(box, IDOK);
}

void send_refused(const std::wstring& text) {
    set_outgoing(text);
    choose(TARNEL_ID_N4);
    check_box(L"Tarnel", L"Socket Error # 10061\r\nConnection refused.", true);
    check(text_of(control(TARNEL_ID_SMS_SEND)) == text, L"the outgoing field keeps its text");
}

void send_arrives(const std::wstring& text) {
    set_outgoing(text);
    choose(TARNEL_ID_N4);
    check(wait_for([&] { return received() == text; }), L"the line sent comes back to this copy's field");
    check(text_of(control(TARNEL_ID_SMS_SEND)) == text, L"the outgoing field keeps its text");
}

// Posts a selection to the outgoing field; true once the window has made it.
bool posted_selection_made(DWORD start, DWORD end) {
    const HWND field = control(TARNEL_ID_SMS_SEND);
    PostMessageW(field, EM_SETSEL, start, end);
    return wait_for([&] {
        DWORD now_start = 0, now_end = 0;
        SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&now_start), reinterpret_cast<LPARAM>(&now_end));
        return now_start == start && now_end == end;
    });
}

// A send that hangs (the peer's answers are dropped), and a close asked for meanwhile: the window
// stays, handling what is posted to it, until the send has ended.
void close_during_send(const std::wstring& text) {
    set_outgoing(text);
    choose(TARNEL_ID_N4);
    PostMessageW(main_window(), WM_CLOSE, 0, 0);
    // Posted messages are handled in order: once this one has been, so has the close.
    check(posted_selection_made(1, 2), L"the window handles posted messages during the send");
    check(main_window() && IsWindowVisible(main_window()), L"a close asked for during a send waits for it");
    // Its handler has not run either: the receiver still listens, and lines still reach the field.
    receive(L"пока ждём");
}

// The send held up above goes through, and the close then takes effect. (Whether this copy's
// receiver still reads the line before the close stops it is a race; a failed send would have
// left its error box up, and the program running.)
void send_ends() {
    check(wait_for([] { return main_window() == nullptr; }), L"once the send has ended, the close ends the program");
}

// Keys named as in "F10 Down Return", "Space", "Alt+F4" or single letters, each pressed and let
// go in turn (with Alt held around it), as the keyboard sends them, to the foreground window.
void press_keys(const std::wstring& names) {
    std::wistringstream words(names);
    std::vector<INPUT> keys;
    const auto add = [&](WORD code, DWORD up) {
        INPUT key{};
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = code;
        key.ki.dwFlags = up;
        keys.push_back(key);
    };
    for (std::wstring name; words >> name;) {
        const bool alt = name.starts_with(L"Alt+");
        if (alt) name.erase(0, 4);
        WORD code = 0;
        if (name == L"Return") code = VK_RETURN;
        else if (name == L"Space") code = VK_SPACE;
        else if (name == L"Down") code = VK_DOWN;
        else if (name == L"F10") code = VK_F10;
        else if (name == L"F4") code = VK_F4;
        else if (name.size() == 1 && iswalpha(name[0])) code = static_cast<WORD>(towupper(name[0]));
        if (code == 0) check(false, L"a key named \"" + name + L"\"");
        if (alt) add(VK_MENU, 0);
        add(code, 0);
        add(code, KEYEVENTF_KEYUP);
        if (alt) add(VK_MENU, KEYEVENTF_KEYUP);
    }
    check(SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)) == keys.size(), L"the keys are sent");
}

bool bring_to_front(HWND window) {
    SetForegroundWindow(window);
    return wait_for([&] { return GetForegroundWindow() == window; });
}

// A send whose connect waits (the peer's answers are dropped), and keys pressed meanwhile in the
// window: they are not typed while it waits.
void keys_during_send(const std::wstring& keys) {
    set_outgoing(L"x");
    check(bring_to_front(main_window()), L"the main window is active");
    choose(TARNEL_ID_N4);
    // Posted after the choice, so handled in the send's wait: the caret after the "x".
    check(posted_selection_made(1, 1), L"the send is under way");
    press_keys(keys);
    check(text_of(control(TARNEL_ID_SMS_SEND)) == L"x", L"nothing typed reaches the field while the send waits");
}

// The send above, once the peer refuses it, fails with its box: the keys pressed during the send
// do not answer it, and are not typed afterwards; a key pressed once it is up answers it, and
// the program goes on, or with `then` "closes", the close asked for during the send ends it.
void failed_send_box(const std::wstring& then) {
    const HWND box = wait_for_box(L"Tarnel");
    if (!box) return;
    check(text_of(GetDlgItem(box, kMessageBoxText)) == L"Socket Error # 10061\r\nConnection refused.",
          L"the send's error box");
    DWORD process_id = 0;
    GetWindowThreadProcessId(box, &process_id);
    if (const HANDLE program = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process_id)) {
        WaitForInputIdle(program, 5000);  // what input waited has been taken
        CloseHandle(program);
    }
    check(holds_for(500ms, [&] { return IsWindow(box) && IsWindowVisible(box); }),
          L"the box stays up: no key pressed during the send answers it");
    check(bring_to_front(box), L"the box is active");
    press_keys(L"Return");
    check(wait_for([&] { return !IsWindow(box) || !IsWindowVisible(box); }), L"a key pressed once the box is up answers it");
    if (then == L"closes") {
        check(wait_for([] { return main_window() == nullptr; }), L"then the close asked for during the send ends the program");
        return;
    }
    check(text_of(control(TARNEL_ID_SMS_SEND)) == L"x", L"the keys pressed during the send were dropped");
    GUITHREADINFO state{};
    state.cbSize = sizeof state;
    check(GetGUIThreadInfo(GetWindowThreadProcessId(main_window(), nullptr), &state) && !(state.flags & GUI_INMENUMODE),
          L"no menu open");
}

void send_empty() {
    set_outgoing(L"");
    choose(TARNEL_ID_N4);
    check_box(L"Error", L"Ваше сообщение должно содержать хотябы один символ", true);
}

// Port 8080 held by another program: the turn-on fails with its box, no full stop added, and
// stays on offer, the input box again with its default.
void bind_taken() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        choose(TARNEL_ID_N3);
        const HWND box = wait_for_box(L"Ищем сервер");
        if (!box) return;
        check(text_of(GetDlgItem(box, TARNEL_ID_INPUT_FIELD)) == L"192.168.0.1", L"the input box offers its default");
        SendMessageW(GetDlgItem(box, TARNEL_ID_INPUT_FIELD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"typed, then cancelled"));
        press(box, IDCANCEL);
        check_box(L"Tarnel", L"Could not bind socket. Address and port are already in use.", true);
    }
}

}  // namespace

// The major version of the wine this runs under; 0 elsewhere.
int wine_major_version() {
    using Version = const char* (*)();
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    return version ? std::atoi(version()) : 0;
}

// The layout at the system's DPI that the test set. Wine 8 gives that DPI to a window aware of
// each monitor's DPI; wine 10, like Windows, gives such a window its monitor's, which stays 96 on
// a virtual display: there a window still at 96 is checked at 96, and said so.
void layout_at_window_dpi(int text_height) {
    RECT client{};
    GetClientRect(main_window(), &client);
    if (text_height != 13 && wine_major_version() >= 10 && client.right == 247 && client.bottom == 89) {
        std::fwprintf(stderr, L"note: this wine keeps the window at its monitor's 96 dpi; its layout is checked there\n");
        text_height = 13;
    }
    layout(text_height);
}

int wmain(int argc, wchar_t** argv) {
    // Aware of each monitor's DPI, as the program is: a driver that is not would be shown the
    // program's sizes and places scaled back to 96 dpi (wine 10 does so, as Windows does).
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const std::wstring step = argc > 1 ? argv[1] : L"";
    const std::wstring argument = argc > 2 ? argv[2] : L"";
    const bool needs_program = step != L"greeting" && step != L"send-ends" && step != L"menu-bar-fits" &&
                               step != L"wine-fonts";
    if (needs_program && !main_window()) check(false, L"a main window to drive");
    else if (step == L"greeting") greeting();
    else if (step == L"layout") layout_at_window_dpi(_wtoi(argument.c_str()));
    else if (step == L"menu-bar-fits") menu_bar_fits();
    else if (step == L"wine-fonts") wine_fonts(argument == L"yes");
    else if (step == L"turn-on") turn_on(argument);
    else if (step == L"receive") receive(argument);
    else if (step == L"receive-while-inactive") receive_while_inactive(argument);
    else if (step == L"balloon-while-inactive") balloon_while_inactive(argument);
    else if (step == L"no-balloon-while-box") no_balloon_while_box(argument);
    else if (step == L"send-refused") send_refused(argument);
    else if (step == L"send-arrives") send_arrives(argument);
    else if (step == L"send-empty") send_empty();
    else if (step == L"close-during-send") close_during_send(argument);
    else if (step == L"keys-during-send") keys_during_send(argument);
    else if (step == L"failed-send-box") failed_send_box(argument);
    else if (step == L"send-ends") send_ends();
    else if (step == L"bind-taken") bind_taken();
    else if (step == L"exit") choose(TARNEL_ID_N9);
    else if (step == L"close") PostMessageW(main_window(), WM_CLOSE, 0, 0);
    else check(false, L"a known step, not \"" + step + L"\"");
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

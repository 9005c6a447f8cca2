#include "app/win32/menu_bar_titles.h"

#include "app/core/layout.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <numeric>
#include <utility>

namespace tarnel {

namespace {

// Room on either side of a title at 96 dots per inch, and the smallest title font the fit steps
// down to; below it the bar takes a second row, and the window grows by it.
constexpr int kTitlePadding = 2;
constexpr int kSmallestTitlePixelHeight = 6;

// The screen's device context with a font selected, until the end of the scope.
class ScreenDc {
public:
    explicit ScreenDc(HFONT font) : dc_(GetDC(nullptr)), previous_(SelectObject(dc_, font)) {}
    ~ScreenDc() {
        SelectObject(dc_, previous_);
        ReleaseDC(nullptr, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;

    SIZE extent(const wchar_t* text) const {
        SIZE size{};
        GetTextExtentPoint32W(dc_, text, static_cast<int>(std::wcslen(text)), &size);
        return size;
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// The system adds twice the menu font's average character width to each owner-drawn item, and
// takes that average as for dialog units: the 52 Latin letters' width over 52, rounded. The
// font's own tmAveCharWidth can be a pixel more (wine's Tahoma), which cut the last letter off.
int system_added_width(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) return 0;
    const OwnedFont menu_font(CreateFontIndirectW(&metrics.lfMenuFont));
    const int letters = text_width(menu_font.get(), L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return 2 * ((letters / 26 + 1) / 2);
}

}  // namespace

int text_width(HFONT font, const wchar_t* text) { return ScreenDc(font).extent(text).cx; }

void MenuBarTitles::fit(HMENU bar, const wchar_t* const (&titles)[3], UINT dpi, int width) {
    const int dots = static_cast<int>(dpi ? dpi : kLayoutDpi);
    system_added_ = system_added_width(static_cast<UINT>(dots));
    const int smallest = mul_div(kSmallestTitlePixelHeight, dots, kLayoutDpi);
    const auto row = [&](int texts) { return texts + 2 * padding_ * static_cast<int>(std::size(titles)); };
    for (int height = mul_div(kFontPixelHeight, dots, kLayoutDpi);; --height) {
        OwnedFont font = window_font(height);
        if (!font.get()) break;  // the last one made stays
        const int texts = std::accumulate(std::begin(titles), std::end(titles), 0, [&](int sum, const wchar_t* title) {
            return sum + text_width(font.get(), title);
        });
        font_ = std::move(font);
        padding_ = mul_div(kTitlePadding, dots, kLayoutDpi);
        while (padding_ > 0 && row(texts) > width) --padding_;
        if (row(texts) <= width || height <= smallest) break;
    }
    for (UINT i = 0; i < 3; ++i) {
        MENUITEMINFOW title{};
        title.cbSize = sizeof title;
        title.fMask = MIIM_FTYPE | MIIM_DATA;
        title.fType = MFT_OWNERDRAW;
        title.dwItemData = reinterpret_cast<ULONG_PTR>(titles[i]);
        SetMenuItemInfoW(bar, i, TRUE, &title);
    }
}

void MenuBarTitles::settle(HWND window, HMENU bar) {
    RECT placed{};
    MENUITEMINFOW first{};
    first.cbSize = sizeof first;
    first.fMask = MIIM_DATA;
    if (!GetMenuItemRect(window, bar, 0, &placed) || !GetMenuItemInfoW(bar, 0, TRUE, &first) || !first.dwItemData) return;
    const auto* text = reinterpret_cast<const wchar_t*>(first.dwItemData);
    const int asked = std::max(1, text_width(font_.get(), text) + 2 * padding_ - system_added_);
    const int added = static_cast<int>(placed.right - placed.left) - asked;
    if (added == system_added_) return;
    system_added_ = added;
    // Setting the type again makes the system measure the titles anew.
    const int count = GetMenuItemCount(bar);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW title{};
        title.cbSize = sizeof title;
        title.fMask = MIIM_FTYPE;
        title.fType = MFT_OWNERDRAW;
        SetMenuItemInfoW(bar, static_cast<UINT>(i), TRUE, &title);
    }
    DrawMenuBar(window);
}

void MenuBarTitles::measure(MEASUREITEMSTRUCT& item) const {
    const SIZE extent = ScreenDc(font_.get()).extent(reinterpret_cast<const wchar_t*>(item.itemData));
    item.itemWidth = static_cast<UINT>(std::max(1, static_cast<int>(extent.cx) + 2 * padding_ - system_added_));
    item.itemHeight = static_cast<UINT>(extent.cy);
}

void MenuBarTitles::draw(const DRAWITEMSTRUCT& item) const {
    BOOL flat = FALSE;
    SystemParametersInfoW(SPI_GETFLATMENU, 0, &flat, 0);
    const bool marked = item.itemState & (ODS_SELECTED | ODS_HOTLIGHT);
    const int background = marked ? (flat ? COLOR_MENUHILIGHT : COLOR_HIGHLIGHT) : (flat ? COLOR_MENUBAR : COLOR_MENU);
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(background));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(item.itemState & ODS_GRAYED ? COLOR_GRAYTEXT
                                       : marked                    ? COLOR_HIGHLIGHTTEXT
                                                                   : COLOR_MENUTEXT));
    const HGDIOBJ previous = SelectObject(item.hDC, font_.get());
    RECT text = item.rcItem;
    text.left += padding_;
    DrawTextW(item.hDC, reinterpret_cast<const wchar_t*>(item.itemData), -1, &text,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    SelectObject(item.hDC, previous);
}

}  // namespace tarnel

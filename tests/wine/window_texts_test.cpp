// The Win32 window's texts, each measured in the font its control really uses against the room
// the control gives it: no text is cut, and a label that grew for its text covers nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "wide_folder.h"
#include "window/win32/main_window.h"

#include <commctrl.h>

namespace talpir::test {
namespace {

// The control's rectangle in the window's client area.
RECT placeOf(HWND window, int id) {
    // GetWindowRect gives screen coordinates; MapWindowPoints treats the RECT as two POINTs
    // (left-top and right-bottom) and converts both into the window's client coordinates.
    RECT r{};
    GetWindowRect(GetDlgItem(window, id), &r);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Measures the text with the control's own font selected into the control's DC, then puts the
// previous font back before releasing the DC, so the DC is left as it was found.
SIZE extentIn(HWND control, const std::wstring& text) {
    HDC dc = GetDC(control);
    const HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, oldFont);
    ReleaseDC(control, dc);
    return extent;
}

std::wstring textOf(HWND control) {
    // One extra character leaves room for the terminating null that GetWindowTextW writes; the
    // resize then trims to the count it copied, which excludes that null.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), int(text.size()))));
    return text;
}

class WindowTexts : public ::testing::Test {
protected:
    // Registers the common control classes once for the whole suite, before any fixture creates
    // the window with its status and progress bars.
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
    }

    // Declaration order is initialisation order: the folder must exist before the window reads its
    // INI file from it, and the handle is taken from the window after that.
    WideFolder m_folder;
    TfrUpdateOvr m_window{utf8Of(m_folder.file(L"w.INI"))};
    HWND m_hwnd = m_window.handle();
};

// A label keeps its designed place and height, may only be wider, and covers no other control.
TEST_F(WindowTexts, LabelsGrowOnlyToTheRightIntoFreeRoom) {
    struct Designed {
        int id;
        RECT place;
    };
    // Designed rectangles in client coordinates: the first label must stay at left 8, top 17 and
    // bottom 34, and reach at least to 140.
    const Designed labels[] = {{kIdStaticText1, {8, 17, 140, 34}},
                               {kIdFileNameLabel, {8, 43, 167, 56}}};
    const int others[] = {kIdNameComPort, kIdFileName,   kIdSelektFile,
                          kIdBtRun,       kIdStatusBar1, kIdFileProgresBar};
    for (const Designed& label : labels) {
        const RECT at = placeOf(m_hwnd, label.id);
        EXPECT_EQ(at.left, label.place.left) << label.id;
        EXPECT_EQ(at.top, label.place.top) << label.id;
        EXPECT_EQ(at.bottom, label.place.bottom) << label.id;
        EXPECT_GE(at.right, label.place.right) << label.id;
        for (const int other : others) {
            const RECT place = placeOf(m_hwnd, other);
            RECT overlap{};
            // Rectangles that only touch do not count, because right and bottom are exclusive, so
            // a label whose right edge equals another control's left passes.
            EXPECT_FALSE(IntersectRect(&overlap, &at, &place))
                << label.id << " reaches to " << at.right << " over " << other;
        }
    }
}

TEST_F(WindowTexts, EveryTextShowsWhole) {
    struct Room {
        HWND control;  // whose font draws the text
        std::wstring text;
        RECT inside;
    };
    std::vector<Room> rooms;
    for (const int id : {kIdStaticText1, kIdFileNameLabel, kIdFileProgresBar}) {
        HWND control = GetDlgItem(m_hwnd, id);
        RECT client{};
        GetClientRect(control, &client);
        // The progress bar is measured against "100%" in its own font instead of its window text.
        rooms.push_back({control, id == kIdFileProgresBar ? L"100%" : textOf(control), client});
    }
    // A push button draws its caption inside its edge.
    const std::pair<int, std::wstring> captions[] = {
        {kIdBtRun, L"\u0421\u0422\u0410\u0420\u0422"},                    // СТАРТ
        {kIdBtRun, L"\u041F\u0440\u0435\u0440\u0432\u0430\u0442\u044C"},  // Прервать
        {kIdSelektFile, L"..."},
    };
    for (const auto& [id, text] : captions) {
        HWND button = GetDlgItem(m_hwnd, id);
        RECT client{};
        GetClientRect(button, &client);
        // Takes the 3D edge width off each side, so the room left is what lies inside the button's
        // border.
        InflateRect(&client, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
        rooms.push_back({button, text, client});
    }
    // The port names, in the combo box's edit field.
    HWND combo = GetDlgItem(m_hwnd, kIdNameComPort);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    RECT field{};
    // The edit field's formatting rectangle is the area where its text is drawn, narrower than the
    // combo box.
    SendMessageW(info.hwndItem, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&field));
    const auto items = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    ASSERT_GT(items, 0);
    for (LRESULT i = 0; i < items; ++i) {
        // Same one-longer buffer as textOf, with the length returned by CB_GETLBTEXT trimming off
        // the null.
        std::wstring item(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1,
                          L'\0');
        item.resize(static_cast<std::size_t>(
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        rooms.push_back({info.hwndItem, item, field});
    }

    for (const Room& room : rooms) {
        const SIZE needed = extentIn(room.control, room.text);
        const SIZE has{room.inside.right - room.inside.left, room.inside.bottom - room.inside.top};
        // A text that measures zero wide fails too; a 60x13 text in a 56x16 room fails on width
        // alone.
        EXPECT_TRUE(needed.cx > 0 && needed.cx <= has.cx && needed.cy <= has.cy)
            << utf8Of(room.text) << " needs " << needed.cx << "x" << needed.cy << ", has " << has.cx
            << "x" << has.cy;
    }
}

}  // namespace
}  // namespace talpir::test

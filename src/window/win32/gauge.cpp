// CGauge: black bar on white, single border, percentage text that inverts what lies beneath.
#include "window/win32/gauge.h"

#include <string>

#include "text/wide_text.h"

namespace {

using talpir::text::toWide;

constexpr wchar_t kClassName[] = L"TalpirGauge";
constexpr int kBorder = 1;  // single black frame

}  // namespace

CGauge::~CGauge() {
    if (m_hwnd) {
        DestroyWindow(m_hwnd);
    }
}

bool CGauge::create(HWND parent, int id, int left, int top, int width, int height) {
    // Registered once per process, on the first create; a failed registration stays failed, since
    // the static keeps zero, and every later create returns false.
    static const ATOM registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CGauge::windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc);
    }();
    if (!registered) {
        return false;
    }
    // Matches the initial window text "0%", so changed() rewrites the text only once the
    // percentage moves away from zero.
    m_shownPercent = 0;
    // this goes in as the creation parameter; windowProc stores it on WM_NCCREATE, so m_hwnd is
    // set before CreateWindowExW returns.
    return CreateWindowExW(0, kClassName, L"0%", WS_CHILD | WS_VISIBLE, left, top, width, height,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), this) != nullptr;
}

void CGauge::setMinimum(int value) {
    m_model.setMinimum(value);
    changed();
}

void CGauge::setMaximum(int value) {
    m_model.setMaximum(value);
    changed();
}

void CGauge::setPosition(int value) {
    m_model.setPosition(value);
    changed();
}

// The window text follows the percentage, for other programs to read.
void CGauge::changed() {
    // Before create or after the window is gone, the setters change only the model.
    if (!m_hwnd) {
        return;
    }
    const int shown = percent();
    // The text is rewritten only when the percentage differs from the last one written, yet the
    // bar is repainted on every change.
    if (shown != m_shownPercent) {
        m_shownPercent = shown;
        SetWindowTextW(m_hwnd, toWide(m_model.percentText()).c_str());
    }
    InvalidateRect(m_hwnd, nullptr, FALSE);
}

// Drawn off screen, then copied, so the bar does not flicker at every step.
void CGauge::paint(HDC target) const {
    RECT whole;
    GetClientRect(m_hwnd, &whole);
    const int width = whole.right;
    const int height = whole.bottom;
    if (width <= 0 || height <= 0) {
        return;
    }
    HDC image = CreateCompatibleDC(target);
    HBITMAP imageBits = CreateCompatibleBitmap(target, width, height);
    HGDIOBJ oldImageBits = SelectObject(image, imageBits);

    // A client area of 273 by 25 gives inner from (1,1) to (272,24), so filledWidth is asked for
    // 271 pixels.
    const RECT inner{kBorder, kBorder, width - kBorder, height - kBorder};
    const RECT bar{inner.left, inner.top,
                   inner.left + m_model.filledWidth(inner.right - inner.left), inner.bottom};
    // Black everywhere, then white inside, leaves the one-pixel frame; the bar is then blackened
    // over the white.
    FillRect(image, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    FillRect(image, &inner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FillRect(image, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

    // The text in white on black, XORed onto the picture: it turns white on the bar and black
    // on the rest.
    HDC text = CreateCompatibleDC(target);
    HBITMAP textBits = CreateCompatibleBitmap(target, width, height);
    HGDIOBJ oldTextBits = SelectObject(text, textBits);
    // Black leaves a pixel unchanged under SRCINVERT, so only the glyph pixels alter the picture.
    FillRect(text, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // With no font set, the memory DC's default font is used; the old font is put back only when
    // one was selected.
    HGDIOBJ oldFont = m_font ? SelectObject(text, m_font) : nullptr;
    SetTextColor(text, RGB(255, 255, 255));
    SetBkMode(text, TRANSPARENT);
    const std::wstring label = toWide(m_model.percentText());
    RECT textArea = inner;
    DrawTextW(text, label.c_str(), static_cast<int>(label.size()), &textArea,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // Only the inner rectangle is inverted, so the frame stays black even if the text reaches it.
    BitBlt(image, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top, text,
           inner.left, inner.top, SRCINVERT);
    if (oldFont) {
        SelectObject(text, oldFont);
    }
    SelectObject(text, oldTextBits);
    DeleteObject(textBits);
    DeleteDC(text);

    // The finished picture reaches the screen in a single copy.
    BitBlt(target, 0, 0, width, height, image, 0, 0, SRCCOPY);
    SelectObject(image, oldImageBits);
    DeleteObject(imageBits);
    DeleteDC(image);
}

LRESULT CALLBACK CGauge::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_NCCREATE find no stored pointer and go straight to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CGauge*>(
            reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<CGauge*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            self->paint(dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // Nonzero reports the background as erased, so no white flash comes before the
            // off-screen copy.
            return 1;  // paint covers every pixel
        case WM_SETFONT:
            // Only the handle is kept; the sender keeps ownership, and a nonzero LOWORD of lParam
            // asks for a redraw.
            self->m_font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) {
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(self->m_font);
        case WM_NCDESTROY:
            // Cleared so that any later message goes to DefWindowProcW and the destructor does not
            // destroy the window a second time.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->m_hwnd = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

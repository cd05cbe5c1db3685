// The window's DPI through the functions newer Windows has, looked up at run time so that the
// program still starts where they are missing.
#include "window/win32/dpi.h"

namespace {

// Looks the export up in the already-loaded user32 without loading anything; it yields null when
// the module or the export is absent, and each caller then falls back to an older call.
template <typename Function>
Function user32Function(const char* name) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
               : nullptr;
}

}  // namespace

int windowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once per process, on the first call; later calls reuse the pointer, or the null.
    static const auto getDpiForWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (getDpiForWindow && hwnd) {
        // A zero answer, as for a window that is not valid, falls through to the desktop's DPI
        // below.
        if (const UINT dpi = getDpiForWindow(hwnd); dpi > 0) {
            return static_cast<int>(dpi);
        }
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : kDesignDpi;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    // A non-positive result, or no screen DC at all, gives 96, so callers never divide by or scale
    // with zero.
    return dpi > 0 ? dpi : kDesignDpi;
}

SIZE frameSize(int width, int height, DWORD style, DWORD exStyle, int dpi) {
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = user32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    RECT frame{0, 0, width, height};
    // When the per-DPI function is missing or fails, the older call adds the frame at the system's
    // DPI instead.
    if (!adjustForDpi || !adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    }
    // The adjusted rectangle grows outwards from the client area (left and top go negative), so
    // its extents give the outer size.
    return {frame.right - frame.left, frame.bottom - frame.top};
}

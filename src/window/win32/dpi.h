// The window's DPI: its sizes are designed at 96 DPI and scaled by the monitor's.
#pragma once

#include "window/win32/windows_api.h"

inline constexpr int kDesignDpi = 96;

// The DPI the window is drawn at: its monitor's where the system tells it (Windows 10 1607
// and later), else the desktop's.
int windowDpi(HWND hwnd);

// A size designed at 96 DPI, at dpi.
inline int scaleToDpi(int designed, int dpi) {
    return MulDiv(designed, dpi, kDesignDpi);
}

// The outer size of a window whose client area is width by height, at dpi.
SIZE frameSize(int width, int height, DWORD style, DWORD exStyle, int dpi);

// CGauge: a horizontal progress bar with its percentage drawn in inverted colours.
#pragma once

#include "window/win32/windows_api.h"

#include "window/gauge_model.h"

// A child window of its own class. Its window text is the percentage shown ("42%"), so that
// other programs can read it.
class CGauge {
public:
    CGauge() = default;
    ~CGauge();
    CGauge(const CGauge&) = delete;
    CGauge& operator=(const CGauge&) = delete;

    // Makes the window; false when the system refused.
    bool create(HWND parent, int id, int left, int top, int width, int height);
    HWND handle() const { return m_hwnd; }

    int minimum() const { return m_model.minimum(); }
    int maximum() const { return m_model.maximum(); }
    int position() const { return m_model.position(); }
    int percent() const { return m_model.percent(); }

    void setMinimum(int value);
    void setMaximum(int value);
    // Kept within the range.
    void setPosition(int value);

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HDC target) const;
    void changed();

    HWND m_hwnd = nullptr;
    HFONT m_font = nullptr;  // the parent's; not owned
    talpir::window::GaugeModel m_model;
    int m_shownPercent = -1;  // what the window text says
};

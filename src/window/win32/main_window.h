// TfrUpdateOvr: the operator window on Win32, a thin view of the window controller.
#pragma once

#include "window/win32/windows_api.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "serial/port_names.h"
#include "window/win32/control_ids.h"
#include "window/win32/error_boxes.h"
#include "window/win32/gauge.h"
#include "window/window_controller.h"
#include "window/window_view.h"

// The application's title: the executable's name up to its first dot, lower case after the
// first character.
std::wstring applicationTitle(const std::wstring& executablePath);
// The running executable's full path.
std::wstring executablePath();

class TfrUpdateOvr final : private talpir::window::WindowView {
public:
    // settingsFile: where the window keeps its placement and fields between runs (UTF-8).
    explicit TfrUpdateOvr(const std::string& settingsFile = defaultSettingsPath());
    ~TfrUpdateOvr() override;
    TfrUpdateOvr(const TfrUpdateOvr&) = delete;
    TfrUpdateOvr& operator=(const TfrUpdateOvr&) = delete;

    // The settings file beside the executable.
    static std::string defaultSettingsPath();

    HWND handle() const { return m_hwnd; }
    // Shows the window as the settings asked (normal or minimised).
    void show();
    // The window's part of the message loop: tab and arrow keys between the controls.
    bool preTranslate(MSG& message);
    // Also the message loop's, after each message: what the worker posted, should its wake-up
    // have been lost.
    void runStalledPosts() { m_controller.runStalledPosts(); }

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    HWND addControl(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                    int id, int left, int top, int width, int height);
    HFONT makeFont() const;
    int scaled(int designed) const;
    void resizeToDpi(const RECT* suggested);
    void onDpiChanged(int dpi, const RECT* suggested);
    void onDropFiles(HDROP drop);
    void onQueueTimer();
    void onCommand(int id, int code);
    void onClose();
    void onDestroy();
    void refreshPortList();
    void showChosenPortName();

    // The view the controller draws through.
    void setRunCaption(const std::string& caption) override;
    void setRunEnabled(bool enabled) override;
    void setInputEnabled(talpir::window::Input input, bool enabled) override;
    void setProgressRange(int minimum, int maximum) override;
    void setProgressPosition(int position) override;
    void setStatusText(const std::string& text) override;
    std::string portText() override;
    void setPortText(const std::string& text) override;
    std::string fileText() override;
    void setFileText(const std::string& text) override;
    bool askYesNo(const std::string& text, const std::string& caption) override;
    void showErrorBox(const std::string& text, std::function<void()> closed) override;
    void showFatalError(const std::string& text) override;
    std::optional<std::string> pickFile(const talpir::window::FileDialogSetup& setup) override;
    talpir::window::Placement placement() override;
    void applyPlacement(const talpir::window::Placement& placement) override;
    talpir::settings::Rect frame() override;
    std::vector<talpir::settings::Rect> screenAreas() override;
    // Has the UI thread run what the worker posted; any thread.
    bool wakeUi();

    HWND m_hwnd = nullptr;
    HFONT m_font = nullptr;
    int m_dpi = 96;
    struct Place {
        HWND control;
        RECT designed;  // left, top, width, height at 96 DPI
    };
    std::vector<Place> m_places;
    HWND StaticText1 = nullptr;
    HWND NameComPort = nullptr;
    std::vector<talpir::serial::PortListItem> m_portItems;  // NameComPort's list, in its order
    HWND FileNameLabel = nullptr;
    HWND FileName = nullptr;
    HWND SelektFile = nullptr;
    CGauge FileProgresBar;
    HWND btRun = nullptr;
    HWND StatusBar1 = nullptr;
    HWND m_focus = nullptr;  // the control that had the focus when the window lost it
    int m_showCommand = SW_SHOWNORMAL;

    ErrorBoxes m_errorBoxes;
    talpir::window::WindowController m_controller;
};

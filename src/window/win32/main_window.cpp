// TfrUpdateOvr: the controls, and the drawing side of the window controller.
#include "window/win32/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "link/texts.h"
#include "serial/port_names.h"
#include "serial/port_provider.h"
#include "serial/quiet_time.h"
#include "settings/settings_file.h"
#include "text/wide_text.h"
#include "window/win32/dpi.h"

namespace {

namespace texts = talpir::window::texts;
using talpir::text::toWide;
using talpir::window::Input;
using talpir::window::WindowState;

constexpr wchar_t kClassName[] = L"TfrUpdateOvr";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
constexpr int kClientWidth = 425;  // fixed client area, at 96 DPI as every size here
constexpr int kClientHeight = 145;
constexpr int kDesignedLeft = 380;  // replaced at once by the settings
constexpr int kDesignedTop = 146;
constexpr int kFontHeight = -11;           // MS Sans Serif 8 pt at 96 dpi
constexpr int kPortLabelRoom = 144 - 8;    // from the port label's left edge to the selector
constexpr int kComboFieldHeight = 21;      // the closed combo box
constexpr int kComboListHeight = 200;      // the drop-down list below the field
constexpr std::size_t kPathChars = 32768;  // longest path the file dialog may return

constexpr UINT kRunPosted = WM_APP + 1;  // the controller's queue has changes waiting
// While a worker runs, the queue is also run on this timer: a wake-up message taken and dropped
// by a modal loop of the system would otherwise hold the transfer's end for good.
constexpr UINT_PTR kQueueTimer = 1;
constexpr UINT kQueueTimerMs = 250;
constexpr UINT kPortChosen = WM_APP + 16;  // the port list's choice has reached the field
constexpr UINT kDpiChanged = 0x02E0;       // WM_DPICHANGED, in newer headers only
constexpr int kIconId = 1;                 // the program's icon among its resources

talpir::serial::PortProvider& portProvider() {
    static const std::unique_ptr<talpir::serial::PortProvider> provider =
        talpir::serial::makePortProvider();
    return *provider;
}

std::unique_ptr<talpir::link::SerialPort> makePort() {
    return portProvider().makePort();
}

std::chrono::milliseconds quietTimeFor(const std::string& port) {
    return talpir::serial::quietTimeFor(port, portProvider().listPorts());
}

std::wstring windowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), int(text.size()))));
    return text;
}

// The dialog's filter from "Name (*.ext)": the name, then the pattern in its brackets.
std::wstring dialogFilter(const std::string& filter) {
    const std::size_t open = filter.rfind('(');
    const std::size_t close = filter.rfind(')');
    std::string pattern = "*.*";
    if (open != std::string::npos && close != std::string::npos && close > open + 1) {
        pattern = filter.substr(open + 1, close - open - 1);
    }
    std::wstring result = toWide(filter);
    result += L'\0';
    result += toWide(pattern);
    result += L'\0';
    return result;  // the final terminator is the string's own
}

// The folder the dialog opens in for a path from the file field.
std::wstring dialogFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return path;
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM areas) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcWork;
        reinterpret_cast<std::vector<talpir::settings::Rect>*>(areas)->push_back(
            {r.left, r.top, r.right - r.left, r.bottom - r.top});
    }
    return TRUE;
}

}  // namespace

// The layout's label widths are those of the original's labels in its own font; the font that
// stands in for it (Wine's, or where MS Sans Serif is missing) may need more, so a label grows
// to the right until its whole text shows.
void growToText(HWND label) {
    const std::wstring text = windowText(label);
    HDC dc = GetDC(label);
    const HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE extent{};
    const bool measured =
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, oldFont);
    ReleaseDC(label, dc);
    RECT client{};
    GetClientRect(label, &client);
    if (measured && extent.cx > client.right) {
        SetWindowPos(label, nullptr, 0, 0, extent.cx, client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The program's icon at size pixels (0: the system's large icon size); the system's own when
// the executable has none.
HICON programIcon(HINSTANCE instance, int size) {
    const auto icon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, size, size,
                                      size == 0 ? LR_DEFAULTSIZE | LR_SHARED : 0));
    return icon ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
}

std::wstring executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring applicationTitle(const std::wstring& exePath) {
    const std::size_t slash = exePath.find_last_of(L"\\/");
    std::wstring name = exePath.substr(slash == std::wstring::npos ? 0 : slash + 1);
    name = name.substr(0, name.find(L'.'));
    if (name.size() > 1) {
        CharLowerBuffW(name.data() + 1, DWORD(name.size() - 1));
    }
    return name;
}

std::string TfrUpdateOvr::defaultSettingsPath() {
    return talpir::settings::settingsPath(talpir::text::fromWide(executablePath()));
}

TfrUpdateOvr::TfrUpdateOvr(const std::string& settingsFile)
    : m_controller(
          *this, [this] { return wakeUi(); }, settingsFile, makePort) {
    m_controller.setQuietTimeFor(quietTimeFor);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    static const ATOM registered = [instance] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &TfrUpdateOvr::windowProc;
        wc.hInstance = instance;
        wc.hIcon = programIcon(instance, 0);
        wc.hIconSm = programIcon(instance, GetSystemMetrics(SM_CXSMICON));
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc);
    }();
    const SIZE frame = frameSize(kClientWidth, kClientHeight, kStyle, kExStyle, kDesignDpi);
    if (!registered || !CreateWindowExW(kExStyle, kClassName, toWide(texts::kCaption).c_str(),
                                        kStyle, kDesignedLeft, kDesignedTop, frame.cx, frame.cy,
                                        nullptr, nullptr, instance, this)) {
        throw std::runtime_error("Unable to create the window");
    }
    m_dpi = windowDpi(m_hwnd);
    m_font = makeFont();
    createControls();
    resizeToDpi(nullptr);
    DragAcceptFiles(m_hwnd, TRUE);
    m_controller.FormCreate();
}

TfrUpdateOvr::~TfrUpdateOvr() {
    if (m_hwnd) {
        DestroyWindow(m_hwnd);  // FormDestroy, once the worker is gone
    }
    m_controller.shutdown();
    if (m_font) {
        DeleteObject(m_font);
    }
}

// MS Sans Serif 8 pt at the window's DPI. Where the system stands a wider face in for it (Wine
// without its own fonts), the port label could only grow under the port selector: that face is
// then narrowed until the label fits the room before the selector.
HFONT TfrUpdateOvr::makeFont() const {
    LOGFONTW spec{};
    spec.lfHeight = scaled(kFontHeight);
    spec.lfWeight = FW_NORMAL;
    spec.lfCharSet = DEFAULT_CHARSET;
    spec.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    lstrcpynW(spec.lfFaceName, L"MS Sans Serif", LF_FACESIZE);
    const std::wstring label = toWide(texts::kPortLabel);
    const LONG room = scaled(kPortLabelRoom);
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontIndirectW(&spec);
    while (font) {
        const HGDIOBJ oldFont = SelectObject(dc, font);
        SIZE extent{};
        TEXTMETRICW metrics{};
        GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent);
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, oldFont);
        const LONG narrower = spec.lfWidth > 0
                                  ? spec.lfWidth - 1
                                  : metrics.tmAveCharWidth * room / std::max(extent.cx, 1L);
        if (extent.cx <= room || narrower < 1) {
            break;
        }
        DeleteObject(font);
        spec.lfWidth = narrower;
        font = CreateFontIndirectW(&spec);
    }
    ReleaseDC(nullptr, dc);
    return font;
}

int TfrUpdateOvr::scaled(int designed) const {
    return scaleToDpi(designed, m_dpi);
}

// Every control is placed from its 96-DPI place, so that a change of DPI places it anew.
HWND TfrUpdateOvr::addControl(const wchar_t* className, const std::wstring& text, DWORD style,
                              DWORD exStyle, int id, int left, int top, int width, int height) {
    HWND control = CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                                   scaled(left), scaled(top), scaled(width), scaled(height), m_hwnd,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (!control) {
        throw std::runtime_error("Unable to create the window's controls");
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    m_places.push_back({control, {left, top, width, height}});
    return control;
}

// The client area, the controls and the font at the window's DPI; suggested: the frame the
// system proposes for a new monitor's DPI.
void TfrUpdateOvr::resizeToDpi(const RECT* suggested) {
    for (const Place& place : m_places) {
        SetWindowPos(place.control, nullptr, scaled(place.designed.left),
                     scaled(place.designed.top), scaled(place.designed.right),
                     scaled(place.designed.bottom), SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(place.control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
    }
    growToText(StaticText1);
    growToText(FileNameLabel);
    // The closed combo box is its field's item height and a frame the system adds; the item is
    // set, measured and set again, as the box takes its height only from a set item.
    auto item = static_cast<int>(SendMessageW(NameComPort, CB_GETITEMHEIGHT, WPARAM(-1), 0));
    for (int pass = 0; pass < 2; ++pass) {
        RECT field{};
        GetWindowRect(NameComPort, &field);
        item += scaled(kComboFieldHeight) - (field.bottom - field.top);
        SendMessageW(NameComPort, CB_SETITEMHEIGHT, WPARAM(-1), item);
    }
    if (suggested) {
        SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        const SIZE frame =
            frameSize(scaled(kClientWidth), scaled(kClientHeight), kStyle, kExStyle, m_dpi);
        SetWindowPos(m_hwnd, nullptr, 0, 0, frame.cx, frame.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TfrUpdateOvr::onDpiChanged(int dpi, const RECT* suggested) {
    m_dpi = dpi;
    const HFONT old = std::exchange(m_font, makeFont());
    resizeToDpi(suggested);
    DeleteObject(old);
}

// A file dropped on the window goes into the file field, as if typed.
void TfrUpdateOvr::onDropFiles(HDROP drop) {
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    if (length > 0 && IsWindowEnabled(FileName) &&
        DragQueryFileW(drop, 0, path.data(), length + 1) == length) {
        path.resize(length);
        setFileText(talpir::text::fromWide(path));
    }
    DragFinish(drop);
}

// Made in tab order, so that the focus goes btRun, NameComPort, FileName, SelektFile.
void TfrUpdateOvr::createControls() {
    btRun = addControl(L"BUTTON", toWide(texts::kStart), WS_TABSTOP | BS_PUSHBUTTON, 0, kIdBtRun,
                       288, 96, 89, 25);
    NameComPort =
        addControl(L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
                   kIdNameComPort, 144, 15, 137, kComboFieldHeight + kComboListHeight);
    FileName = addControl(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kIdFileName,
                          8, 59, 385, 21);
    SelektFile = addControl(L"BUTTON", toWide(texts::kBrowse), WS_TABSTOP | BS_PUSHBUTTON, 0,
                            kIdSelektFile, 392, 57, 25, 25);
    StaticText1 = addControl(L"STATIC", toWide(texts::kPortLabel), SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                             0, kIdStaticText1, 8, 17, 132, 17);
    FileNameLabel =
        addControl(L"STATIC", toWide(texts::kFileLabel), SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0,
                   kIdFileNameLabel, 8, 43, 159, 13);
    if (!FileProgresBar.create(m_hwnd, kIdFileProgresBar, scaled(8), scaled(96), scaled(273),
                               scaled(25))) {
        throw std::runtime_error("Unable to create the window's controls");
    }
    m_places.push_back({FileProgresBar.handle(), {8, 96, 273, 25}});
    SendMessageW(FileProgresBar.handle(), WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    StatusBar1 = addControl(STATUSCLASSNAMEW, L"", CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
                            0, kIdStatusBar1, 0, 126, 425, 19);
    SendMessageW(StatusBar1, SB_SIMPLE, TRUE, 0);
    refreshPortList();
    m_focus = btRun;
}

void TfrUpdateOvr::show() {
    ShowWindow(m_hwnd, m_showCommand);
    UpdateWindow(m_hwnd);
    if (m_showCommand != SW_SHOWMINIMIZED) {
        SetFocus(btRun);
    }
}

bool TfrUpdateOvr::preTranslate(MSG& message) {
    return m_hwnd && IsDialogMessageW(m_hwnd, &message);
}

// Always COM1 to COM9, and whatever else the system has now, each with its description; the
// typed text stays.
void TfrUpdateOvr::refreshPortList() {
    m_portItems = talpir::serial::portListItems(portProvider().listPorts());
    const std::wstring typed = windowText(NameComPort);
    SendMessageW(NameComPort, CB_RESETCONTENT, 0, 0);
    for (const talpir::serial::PortListItem& item : m_portItems) {
        SendMessageW(NameComPort, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(toWide(item.text).c_str()));
    }
    SetWindowTextW(NameComPort, typed.c_str());
    // The list drops wider than the field when a description needs it.
    int widest = 0;
    if (HDC dc = GetDC(NameComPort)) {
        const auto font = reinterpret_cast<HFONT>(SendMessageW(NameComPort, WM_GETFONT, 0, 0));
        HGDIOBJ before = font ? SelectObject(dc, font) : nullptr;
        for (const talpir::serial::PortListItem& item : m_portItems) {
            const std::wstring text = toWide(item.text);
            SIZE size{};
            if (GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size)) {
                widest = std::max(widest, static_cast<int>(size.cx));
            }
        }
        if (before) {
            SelectObject(dc, before);
        }
        ReleaseDC(NameComPort, dc);
    }
    const int room = scaled(24);  // the scroll bar and the margins
    SendMessageW(NameComPort, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + room), 0);
}

// The combo box has put the chosen item's whole text into the field: the name alone goes there.
void TfrUpdateOvr::showChosenPortName() {
    const LRESULT index = SendMessageW(NameComPort, CB_GETCURSEL, 0, 0);
    if (index >= 0 && static_cast<std::size_t>(index) < m_portItems.size()) {
        const talpir::serial::PortListItem& item = m_portItems[static_cast<std::size_t>(index)];
        if (item.text != item.name) {
            SetWindowTextW(NameComPort, toWide(item.name).c_str());
        }
    }
}

LRESULT CALLBACK TfrUpdateOvr::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = static_cast<TfrUpdateOvr*>(
            reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<TfrUpdateOvr*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // An exception must not cross the system's frames: it is shown, and the window goes on.
    try {
        return self->onMessage(message, wParam, lParam);
    } catch (const std::exception& error) {
        self->showFatalError(error.what());
    } catch (...) {
        self->showFatalError("");
    }
    return 0;
}

LRESULT TfrUpdateOvr::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            onCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_CLOSE:
            onClose();
            return 0;
        case WM_DESTROY:
            onDestroy();
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
            m_hwnd = nullptr;
            return 0;
        case WM_ACTIVATE:
            // The focus comes back to the control that had it, as in a dialog.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus && IsChild(m_hwnd, focus)) {
                    m_focus = focus;
                }
            } else if (!HIWORD(wParam) && m_focus && IsWindowEnabled(m_focus)) {
                SetFocus(m_focus);
                return 0;
            }
            break;
        case kDpiChanged:
            onDpiChanged(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_DROPFILES:
            onDropFiles(reinterpret_cast<HDROP>(wParam));
            return 0;
        case kPortChosen:
            showChosenPortName();
            return 0;
        case kRunPosted:
            m_controller.runPosted();
            return 0;
        case WM_TIMER:
            if (wParam != kQueueTimer) {
                break;
            }
            onQueueTimer();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

void TfrUpdateOvr::onQueueTimer() {
    // Asked first: a worker that has ended has posted all it will.
    const bool ended = !m_controller.workerRunning();
    m_controller.runStalledPosts();
    if (ended) {
        KillTimer(m_hwnd, kQueueTimer);
    }
}

void TfrUpdateOvr::onCommand(int id, int code) {
    if (id == kIdBtRun && code == BN_CLICKED) {
        m_controller.btRunClick();
        if (m_controller.workerRunning()) {
            SetTimer(m_hwnd, kQueueTimer, kQueueTimerMs, nullptr);
        }
    } else if (id == kIdSelektFile && code == BN_CLICKED) {
        m_controller.SelektFileClick();
    } else if (id == kIdNameComPort && code == CBN_DROPDOWN) {
        refreshPortList();
    } else if (id == kIdNameComPort && code == CBN_SELCHANGE) {
        // The field takes the item's text after this notice: the name is put in after it.
        PostMessageW(m_hwnd, kPortChosen, 0, 0);
    }
}

// FormClose; the settings are written while every control is still whole.
void TfrUpdateOvr::onClose() {
    if (m_controller.FormClose()) {
        m_controller.shutdown();
        DestroyWindow(m_hwnd);
    }
}

void TfrUpdateOvr::onDestroy() {
    m_controller.shutdown();  // already done unless the window went without WM_CLOSE
    m_errorBoxes.closeAll();
    PostQuitMessage(0);
}

void TfrUpdateOvr::setRunCaption(const std::string& caption) {
    SetWindowTextW(btRun, toWide(caption).c_str());
}

void TfrUpdateOvr::setRunEnabled(bool enabled) {
    EnableWindow(btRun, enabled);
}

void TfrUpdateOvr::setInputEnabled(Input input, bool enabled) {
    switch (input) {
        case Input::PortSelector:
            EnableWindow(NameComPort, enabled);
            break;
        case Input::FileField:
            EnableWindow(FileName, enabled);
            EnableWindow(FileNameLabel, enabled);
            break;
        case Input::BrowseButton:
            EnableWindow(SelektFile, enabled);
            break;
    }
}

void TfrUpdateOvr::setProgressRange(int minimum, int maximum) {
    FileProgresBar.setMinimum(minimum);
    FileProgresBar.setMaximum(maximum);
}

void TfrUpdateOvr::setProgressPosition(int position) {
    FileProgresBar.setPosition(position);
}

void TfrUpdateOvr::setStatusText(const std::string& text) {
    SendMessageW(StatusBar1, SB_SETTEXTW, SB_SIMPLEID,
                 reinterpret_cast<LPARAM>(toWide(text).c_str()));
}

std::string TfrUpdateOvr::portText() {
    return talpir::serial::portNameInField(talpir::text::fromWide(windowText(NameComPort)),
                                           m_portItems);
}

void TfrUpdateOvr::setPortText(const std::string& text) {
    SetWindowTextW(NameComPort, toWide(text).c_str());
}

std::string TfrUpdateOvr::fileText() {
    return talpir::text::fromWide(windowText(FileName));
}

void TfrUpdateOvr::setFileText(const std::string& text) {
    SetWindowTextW(FileName, toWide(text).c_str());
    const int length = GetWindowTextLengthW(FileName);
    SendMessageW(FileName, EM_SETSEL, length, length);
    SendMessageW(FileName, EM_SCROLLCARET, 0, 0);
}

bool TfrUpdateOvr::askYesNo(const std::string& text, const std::string& caption) {
    return MessageBoxW(m_hwnd, toWide(text).c_str(), toWide(caption).c_str(),
                       MB_YESNO | MB_DEFBUTTON1) != IDNO;
}

void TfrUpdateOvr::showErrorBox(const std::string& text, std::function<void()> closed) {
    m_errorBoxes.show(toWide(text), toWide(talpir::window::texts::kErrorCaption),
                      std::move(closed));
}

void TfrUpdateOvr::showFatalError(const std::string& text) {
    MessageBoxW(nullptr, toWide(text).c_str(), applicationTitle(executablePath()).c_str(),
                MB_OK | MB_ICONSTOP);
}

std::optional<std::string> TfrUpdateOvr::pickFile(const talpir::window::FileDialogSetup& setup) {
    const std::wstring filter = setup.filter.empty() ? std::wstring() : dialogFilter(setup.filter);
    const std::wstring folder = setup.initialDirectory.empty()
                                    ? std::wstring()
                                    : dialogFolder(toWide(setup.initialDirectory));
    std::wstring path = toWide(setup.fileName);
    path.resize(std::max(path.size() + 1, kPathChars), L'\0');

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_hwnd;
    dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = DWORD(path.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    // A name that does not exist yet is accepted; no extension is added.
    dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (!GetOpenFileNameW(&dialog)) {
        return std::nullopt;
    }
    path.resize(path.find(L'\0'));
    return talpir::text::fromWide(path);
}

talpir::window::Placement TfrUpdateOvr::placement() {
    RECT r{};
    GetWindowRect(m_hwnd, &r);
    WindowState state = WindowState::Normal;
    if (IsIconic(m_hwnd)) {
        state = WindowState::Minimised;
    } else if (IsZoomed(m_hwnd)) {
        state = WindowState::Maximised;
    }
    return {r.left, r.top, state};
}

void TfrUpdateOvr::applyPlacement(const talpir::window::Placement& placement) {
    SetWindowPos(m_hwnd, nullptr, placement.left, placement.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    switch (placement.state) {
        case WindowState::Minimised:
            m_showCommand = SW_SHOWMINIMIZED;
            break;
        case WindowState::Maximised:
            m_showCommand = SW_SHOWMAXIMIZED;
            break;
        case WindowState::Normal:
            m_showCommand = SW_SHOWNORMAL;
            break;
    }
    if (IsWindowVisible(m_hwnd)) {
        ShowWindow(m_hwnd, m_showCommand);
    }
}

talpir::settings::Rect TfrUpdateOvr::frame() {
    RECT r{};
    GetWindowRect(m_hwnd, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::vector<talpir::settings::Rect> TfrUpdateOvr::screenAreas() {
    std::vector<talpir::settings::Rect> areas;
    EnumDisplayMonitors(nullptr, nullptr, &addMonitor, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

// Made only once the window exists, as the worker and the error boxes start later. It fails
// when the thread's queue is full: the message loop then runs the changes (runStalledPosts).
bool TfrUpdateOvr::wakeUi() {
    return PostMessageW(m_hwnd, kRunPosted, 0, 0) != FALSE;
}

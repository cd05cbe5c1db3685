// What the window's behaviour needs from a toolkit: the drawing side of the operator window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_file.h"

namespace talpir::window {

// The three inputs that are greyed while a transfer runs.
enum class Input { PortSelector, FileField, BrowseButton };

// Window states as the settings file numbers them.
enum class WindowState { Normal = 0, Minimised = 1, Maximised = 2 };

struct Placement {
    int left = 0;  // frame's top-left corner, in screen pixels
    int top = 0;
    WindowState state = WindowState::Normal;
};

// The open-file dialog's settings. It keeps them from one use to the next: no filter until the
// browse button has been used once.
struct FileDialogSetup {
    std::string filter;            // "File update (*.fwx)" or empty
    std::string initialDirectory;  // empty: the toolkit's choice
    std::string fileName;          // preselected name; empty: none
};

// Every call is made on the UI thread. Texts are UTF-8.
class WindowView {
public:
    virtual ~WindowView() = default;

    virtual void setRunCaption(const std::string& caption) = 0;
    virtual void setRunEnabled(bool enabled) = 0;
    virtual void setInputEnabled(Input input, bool enabled) = 0;

    virtual void setProgressRange(int minimum, int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void setStatusText(const std::string& text) = 0;

    virtual std::string portText() = 0;
    virtual void setPortText(const std::string& text) = 0;
    virtual std::string fileText() = 0;
    // Puts the caret at the end of the text, so the file's name shows.
    virtual void setFileText(const std::string& text) = 0;

    // A modal Yes/No box without an icon, Yes the default; true unless the answer was No.
    virtual bool askYesNo(const std::string& text, const std::string& caption) = 0;
    // The engine's box, captioned "Ошибка" with an OK button. It leaves the window usable;
    // closed runs once it is closed, on any thread.
    virtual void showErrorBox(const std::string& text, std::function<void()> closed) = 0;
    // The toolkit's standard error box (the application's title as caption, a stop icon).
    virtual void showFatalError(const std::string& text) = 0;
    // The open-file dialog; the chosen path, or nothing when cancelled.
    virtual std::optional<std::string> pickFile(const FileDialogSetup& setup) = 0;

    virtual Placement placement() = 0;
    virtual void applyPlacement(const Placement& placement) = 0;
    // The frame's size and the screens' available areas, to keep a stored place reachable.
    virtual settings::Rect frame() = 0;
    virtual std::vector<settings::Rect> screenAreas() = 0;
};

}  // namespace talpir::window

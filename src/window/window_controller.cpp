// WindowController: what the window does, apart from drawing it.
#include "window/window_controller.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <new>
#include <utility>

#include "link/texts.h"
#include "settings/settings_file.h"

namespace talpir::window {

namespace {

WindowState stateFromFile(int state) {
    switch (state) {
        case static_cast<int>(WindowState::Minimised):
            return WindowState::Minimised;
        case static_cast<int>(WindowState::Maximised):
            return WindowState::Maximised;
        default:
            return WindowState::Normal;  // 0, or a number with no meaning
    }
}

using link::texts::fillIn;

// The system's words end the sentence: their own full stop would make two.
std::string withoutFullStop(std::string words) {
    while (!words.empty() && (words.back() == '.' || words.back() == ' ')) {
        words.pop_back();
    }
    return words;
}

std::string portFailureText(const std::string& port, link::OpenFailure failure,
                            const std::string& error) {
    switch (failure) {
        case link::OpenFailure::NotFound:
            return fillIn(link::texts::kPortNotFound, {port});
        case link::OpenFailure::Busy:
            return fillIn(link::texts::kPortBusy, {port});
        case link::OpenFailure::PermissionDenied:
            return fillIn(link::texts::kPortDenied, {port});
        case link::OpenFailure::None:
        case link::OpenFailure::Unresolved:  // the selector's own words say why
        case link::OpenFailure::Other:
            break;
    }
    const std::string words = withoutFullStop(error);
    return words.empty() ? fillIn(link::texts::kPortFailedNoWords, {port})
                         : fillIn(link::texts::kPortFailed, {port, words});
}

// What the status line says of a transfer that an exception ended.
std::string unexpectedEndText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return link::texts::kStoppedNoMemory;
    } catch (const std::exception& error) {
        const std::string words = withoutFullStop(error.what());
        if (!words.empty()) {
            return fillIn(link::texts::kStoppedBy, {words});
        }
    } catch (...) {
    }
    return link::texts::kStopped;
}

// Explorer's "Copy as path" puts a path in double quotes, which are no part of the name.
std::string withoutQuotes(const std::string& text) {
    const bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
    return quoted ? text.substr(1, text.size() - 2) : text;
}

}  // namespace

WindowController::WindowController(WindowView& view, PostQueue::Wake wakeUi,
                                   std::string settingsPath, PortFactory makePort,
                                   link::TransferOptions options)
    : m_view(view),
      m_settingsPath(std::move(settingsPath)),
      m_makePort(std::move(makePort)),
      m_options(options),
      m_uiQueue(std::move(wakeUi)) {}

// The face calls shutdown() while it is still whole; by now the worker is gone.
WindowController::~WindowController() = default;

void WindowController::FormCreate() {
    const settings::WindowSettings values = settings::readSettings(m_settingsPath);
    Placement placement{values.left, values.top, stateFromFile(values.windowState)};
    const settings::Rect frame = m_view.frame();
    if (!settings::placementVisible(placement.left, placement.top, frame.width, frame.height,
                                    m_view.screenAreas())) {
        const settings::WindowSettings defaults;
        placement.left = defaults.left;
        placement.top = defaults.top;
    }
    m_view.applyPlacement(placement);
    m_view.setPortText(values.comPortName);
    m_view.setFileText(values.fileName);
}

void WindowController::FormDestroy() {
    const Placement placement = m_view.placement();
    settings::WindowSettings values;
    values.windowState = static_cast<int>(placement.state);
    values.left = placement.left;
    values.top = placement.top;
    values.comPortName = m_view.portText();
    values.fileName = m_view.fileText();
    std::string error;
    if (!settings::writeSettings(m_settingsPath, values, &error)) {
        m_view.showFatalError(error + ".");
    }
}

void WindowController::btRunClick() {
    if (transferInProgress()) {
        // The transfer may have ended while the question was open: keep START usable then.
        if (askAbort() && transferInProgress()) {
            m_state = RunState::Aborting;
            m_view.setRunEnabled(false);
            m_aborting.store(true);
        }
        return;
    }
    enterRunning();
    if (m_view.fileText().empty() && !chooseFile()) {
        returnToIdle();
        return;
    }
    setClosing(false);
    m_view.setProgressPosition(0);
    m_request.portName = m_view.portText();
    m_request.fileName = withoutQuotes(m_view.fileText());
    m_request.options = m_options;
    if (m_deviceMayEcho) {
        // An abort ends a block at once, and the device goes on echoing what it took of it: a
        // pause in those echoes must not pass for the quiet line.
        m_request.options.quietTime = std::max(m_options.quietTime, kQuietAfterAbort);
    }
    // The last transfer's ending is not this one's: an operator would take it for a result.
    m_view.setStatusText("");
    joinWorker();  // the previous one has ended already, but for its last steps
    m_worker = TExchange::start([this] { return DoExchange(); });
}

void WindowController::SelektFileClick() {
    m_dialog.filter = texts::kFileFilter;
    const std::string current = withoutQuotes(m_view.fileText());
    if (!current.empty()) {
        m_dialog.initialDirectory = current;
        m_dialog.fileName = current;
    }
    chooseFile();
}

bool WindowController::FormClose() {
    if (transferInProgress() && !askAbort()) {
        return false;
    }
    setClosing(true);
    return true;
}

void WindowController::shutdown() {
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    // The engine must be gone before any control is.
    setClosing(true);
    joinWorker();
    m_uiQueue.close();
    FormDestroy();
}

bool WindowController::DoExchange() {
    const std::unique_ptr<link::SerialPort> port = m_makePort();
    try {
        if (m_quietTimeFor) {
            // A USB adapter holds the device's bytes back: its line is quiet only after longer.
            m_request.options.quietTime =
                std::max(m_request.options.quietTime, m_quietTimeFor(m_request.portName));
        }
        const link::TransferReport report = link::runTransfer(*port, m_request, *this);
        post([this, report] { finished(report); });
    } catch (...) {
        // A failure of the port layer must not leave START dead, nor the status line silent.
        link::TransferReport report;
        report.outcome = link::Outcome::LinkLost;
        const std::string text = unexpectedEndText(std::current_exception());
        post([this, report, text] {
            m_view.setStatusText(text);
            finished(report);
        });
        throw;
    }
    return true;
}

// Running: caption "Прервать" and the inputs greyed, the browse button first.
void WindowController::enterRunning() {
    m_state = RunState::Running;
    m_aborting.store(false);
    m_view.setRunCaption(texts::kAbort);
    m_view.setInputEnabled(Input::BrowseButton, false);
    m_view.setInputEnabled(Input::PortSelector, false);
    m_view.setInputEnabled(Input::FileField, false);
}

void WindowController::returnToIdle() {
    m_state = RunState::Idle;
    m_aborting.store(false);
    m_view.setRunCaption(texts::kStart);
    m_view.setRunEnabled(true);
    m_view.setInputEnabled(Input::PortSelector, true);
    m_view.setInputEnabled(Input::BrowseButton, true);
    m_view.setInputEnabled(Input::FileField, true);
}

void WindowController::finished(const link::TransferReport& report) {
    m_lastReport = report;
    switch (report.outcome) {
        case link::Outcome::Aborted:
        case link::Outcome::EchoMismatch:
        case link::Outcome::LinkLost:
        case link::Outcome::NoAnswer:
        case link::Outcome::Closing:
            m_deviceMayEcho = true;  // ended in the middle of a block
            break;
        case link::Outcome::Done:
        case link::Outcome::VersionError:
        case link::Outcome::Refused:
            m_deviceMayEcho = false;  // the device answered the last block
            break;
        case link::Outcome::OutOfMemory:
        case link::Outcome::FileNotOpened:
        case link::Outcome::FileRejected:
        case link::Outcome::PortNotOpened:
            break;  // nothing was sent: the device is as the transfer before left it
    }
    if (report.outcome == link::Outcome::Aborted) {
        m_view.setStatusText(link::texts::kAborted);  // the engine says nothing of an abort
    }
    if (report.outcome != link::Outcome::Closing) {
        returnToIdle();
    }
}

void WindowController::setClosing(bool closing) {
    {
        // Under the lock, so that an engine waiting for its box cannot miss the change.
        std::lock_guard lock(m_boxMutex);
        FClosing.store(closing);
    }
    m_boxDone.notify_all();
}

bool WindowController::askAbort() {
    return m_view.askYesNo(texts::kAskAbort, texts::kWarningCaption);
}

// True when the operator chose a file; it is then in the file field.
bool WindowController::chooseFile() {
    const std::optional<std::string> chosen = m_view.pickFile(m_dialog);
    if (!chosen) {
        return false;
    }
    m_dialog.fileName = *chosen;  // the dialog remembers its last choice
    m_view.setFileText(*chosen);
    return true;
}

void WindowController::joinWorker() {
    if (m_worker) {
        m_worker->wait();
    }
}

void WindowController::post(std::function<void()> change) {
    m_uiQueue.post([this, change = std::move(change)] {
        if (!FClosing.load()) {
            change();
        }
    });
}

void WindowController::progressStarted(std::size_t total) {
    post([this, total] { m_view.setProgressRange(0, static_cast<int>(total)); });
}

void WindowController::progressed(std::size_t done) {
    post([this, done] { m_view.setProgressPosition(static_cast<int>(done)); });
}

void WindowController::statusText(const std::string& text) {
    post([this, text] { m_view.setStatusText(text); });
}

// Told before the box, which keeps its one fixed text: the status line says which port and why.
void WindowController::portNotOpened(link::OpenFailure failure, const std::string& error) {
    post([this, text = portFailureText(m_request.portName, failure, error)] {
        m_view.setStatusText(text);
    });
}

// Holds the engine until the box is closed or the window closes; the window stays usable.
void WindowController::acknowledgeError(const std::string& text) {
    std::unique_lock lock(m_boxMutex);
    if (FClosing.load()) {
        return;
    }
    m_boxOpen = true;
    post([this, text] {
        m_view.showErrorBox(text, [this] {
            {
                std::lock_guard closedLock(m_boxMutex);
                m_boxOpen = false;
            }
            m_boxDone.notify_all();
        });
    });
    m_boxDone.wait(lock, [this] { return !m_boxOpen || FClosing.load(); });
    m_boxOpen = false;
}

link::StopRequest WindowController::stopRequest() {
    if (FClosing.load()) {
        return link::StopRequest::Closing;
    }
    return m_aborting.load() ? link::StopRequest::Abort : link::StopRequest::None;
}

}  // namespace talpir::window

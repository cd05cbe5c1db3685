// The operator window's behaviour without a toolkit: run states, the handlers and their
// questions, the settings at start and end, and the engine's host side.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/serial_port.h"
#include "link/transfer_engine.h"
#include "window/post_queue.h"
#include "window/window_view.h"
#include "window/worker_thread.h"

namespace talpir::window {

namespace texts {
inline constexpr char kCaption[] = "Программатор ТАЛПИР версия 1.2";
inline constexpr char kPortLabel[] = "Последовательный порт:";
inline constexpr char kFileLabel[] = "Выберите файл для смены ПО:";
inline constexpr char kBrowse[] = "...";
inline constexpr char kStart[] = "СТАРТ";
inline constexpr char kAbort[] = "Прервать";
inline constexpr char kAskAbort[] = "Выдествительно хотите прервать процесс програмирования?";
inline constexpr char kWarningCaption[] = "Предупреждение";
inline constexpr char kErrorCaption[] = "Ошибка";  // the box of an error the engine reports
inline constexpr char kFileFilter[] = "File update (*.fwx)";  // the pattern is *.fwx
}  // namespace texts

enum class RunState {
    Idle,      // caption "СТАРТ", everything enabled
    Running,   // caption "Прервать", inputs greyed
    Aborting,  // as running, and the run button greyed too
};

// After a transfer that ended in the middle of a block, the quiet line the next one awaits: a
// device that took the whole block echoes the rest at the line's pace, and a busy machine may
// hold it back for a while in their midst.
inline constexpr std::chrono::milliseconds kQuietAfterAbort{200};

// The whole window apart from its drawing; its faces (Qt, Win32) forward their events here.
class WindowController : private link::TransferObserver {
public:
    using PortFactory = std::function<std::unique_ptr<link::SerialPort>()>;
    // The quiet line a port needs before the first block, for the port as typed (see
    // serial::quietTimeFor); asked on the worker thread.
    using QuietTimeFor = std::function<std::chrono::milliseconds(const std::string& port)>;

    // wakeUi: how the face has its UI thread call runPosted() (see PostQueue::Wake).
    WindowController(WindowView& view, PostQueue::Wake wakeUi, std::string settingsPath,
                     PortFactory makePort, link::TransferOptions options = {});
    ~WindowController() override;
    WindowController(const WindowController&) = delete;
    // Before the first transfer: without it every line is taken for one that holds nothing back.
    void setQuietTimeFor(QuietTimeFor quietTimeFor) { m_quietTimeFor = std::move(quietTimeFor); }
    WindowController& operator=(const WindowController&) = delete;

    // The handlers, on the UI thread.
    void FormCreate();   // reads the settings and applies them
    void FormDestroy();  // writes the settings
    void btRunClick();
    void SelektFileClick();
    // The window is asked to close; false keeps it open (the operator answered No).
    bool FormClose();
    // Ends a running transfer without touching the window, waits for the worker, drops what
    // it posted and writes the settings; what a face's destructor calls. Harmless when called
    // twice.
    void shutdown();

    // What the worker posted, on the UI thread: runPosted() when woken, runStalledPosts()
    // between two of its messages where a wake-up can fail to be sent.
    void runPosted() { m_uiQueue.runPending(); }
    void runStalledPosts() { m_uiQueue.runStalled(); }
    // Waits for the worker, if any, to end.
    void joinWorker();

    // The transfer, on the worker thread.
    bool DoExchange();

    RunState runState() const { return m_state; }
    bool transferInProgress() const { return m_state != RunState::Idle; }
    bool closing() const { return FClosing.load(); }
    // The worker has not ended yet; it may outlast the transfer by a moment.
    bool workerRunning() const { return m_worker && !m_worker->ended(); }
    // How the last transfer ended (on the UI thread, once it is back to idle).
    const link::TransferReport& lastReport() const { return m_lastReport; }

private:
    // Engine side, on the worker thread; changes go to the UI thread through the queue.
    void progressStarted(std::size_t total) override;
    void progressed(std::size_t done) override;
    void statusText(const std::string& text) override;
    void portNotOpened(link::OpenFailure failure, const std::string& error) override;
    void acknowledgeError(const std::string& text) override;
    link::StopRequest stopRequest() override;

    void enterRunning();
    void returnToIdle();
    void setClosing(bool closing);
    bool askAbort();
    bool chooseFile();
    void post(std::function<void()> change);  // dropped once the window is closing
    void finished(const link::TransferReport& report);

    WindowView& m_view;
    std::string m_settingsPath;
    PortFactory m_makePort;
    QuietTimeFor m_quietTimeFor;
    link::TransferOptions m_options;

    RunState m_state = RunState::Idle;  // UI thread
    FileDialogSetup m_dialog;           // the open-file dialog's settings, kept between uses
    bool m_shutDown = false;
    PostQueue m_uiQueue;
    std::shared_ptr<WorkerEnd> m_worker;  // the last worker's end; the worker frees itself

    // Stop requests, written on the UI thread and read by the engine.
    std::atomic<bool> FClosing{false};
    std::atomic<bool> m_aborting{false};

    // What the engine reads at its start, taken on the UI thread before the worker starts.
    link::TransferRequest m_request;
    link::TransferReport m_lastReport;
    // The last transfer ended before the device answered its block: it may still be echoing.
    bool m_deviceMayEcho = false;

    // An engine error box holds the engine until it is closed or the window closes.
    std::mutex m_boxMutex;
    std::condition_variable m_boxDone;
    bool m_boxOpen = false;
};

}  // namespace talpir::window

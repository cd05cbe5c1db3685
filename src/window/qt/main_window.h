// TfrUpdateOvr: the operator window on Qt, a thin view of the window controller.
#pragma once

#include <QWidget>

#include "window/window_controller.h"
#include "window/window_view.h"

class CGauge;
class LabeledEdit;
class PortComboBox;
class QFileDialog;
class QLabel;
class QPushButton;
class QStatusBar;

// The application's title: the executable's name up to its first dot, lower case after the
// first character.
QString applicationTitle(const QString& executablePath);

class TfrUpdateOvr : public QWidget, private talpir::window::WindowView {
    Q_OBJECT

public:
    // settingsFile: where the window keeps its placement and fields between runs.
    explicit TfrUpdateOvr(const QString& settingsFile = defaultSettingsPath(),
                          QWidget* parent = nullptr);
    ~TfrUpdateOvr() override;

    // The settings file beside the executable.
    static QString defaultSettingsPath();

    // Handlers of the controls, as the operator triggers them.
    void btRunClick() { m_controller.btRunClick(); }
    void SelektFileClick() { m_controller.SelektFileClick(); }

    // A transfer runs: started and not yet back to idle.
    bool transferInProgress() const { return m_controller.transferInProgress(); }
    // The worker thread has not ended yet; it may outlast the transfer by a moment.
    bool workerRunning() const { return m_controller.workerRunning(); }

signals:
    // Any thread: there are changes to run. Queued to runPosted() on the UI thread.
    void changesPosted();

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
    // A file dragged onto the window goes into the file field.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void placeControls();
    QFileDialog* openDialog();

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
    void runPosted() { m_controller.runPosted(); }

    QLabel* StaticText1 = nullptr;
    PortComboBox* NameComPort = nullptr;
    LabeledEdit* FileName = nullptr;
    QPushButton* SelektFile = nullptr;
    CGauge* FileProgresBar = nullptr;
    QPushButton* btRun = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;

    talpir::window::WindowController m_controller;
};

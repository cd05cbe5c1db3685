// TfrUpdateOvr: the controls, and the drawing side of the window controller.
#include "window/qt/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>
#include <utility>

#include "link/texts.h"
#include "serial/port_provider.h"
#include "serial/quiet_time.h"
#include "settings/settings_file.h"
#include "window/qt/controls.h"
#include "window/qt/gauge.h"

namespace {

namespace texts = talpir::window::texts;
using talpir::window::Input;
using talpir::window::WindowState;

// The client area is fixed by setFixedSize, and the status bar placed below fills it to the
// bottom: 126 + 19 = 145 = kClientHeight, across the whole 425 width.
constexpr int kClientWidth = 425;   // fixed client area
constexpr int kClientHeight = 145;  //
constexpr int kFontPixels = 11;     // MS Sans Serif 8 pt at 96 dpi
// growToText narrows in steps of kStretchStep from 100: 95, 90, 85, 80, 75. That is at most five
// refits, since the loop stops once stretch is no longer above kNarrowest.
constexpr int kNarrowest = 75;      // % of a font's width that a label's text may be narrowed to
constexpr int kStretchStep = 5;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A function-local static is made on the first call, and the language makes that first
// initialisation thread-safe. makePort and quietTimeFor share this one provider for the life of
// the process.
talpir::serial::PortProvider& portProvider() {
    static const std::unique_ptr<talpir::serial::PortProvider> provider =
        talpir::serial::makePortProvider();
    return *provider;
}

// Handed to the controller as its port factory: each call asks the shared provider for a new port
// object.
std::unique_ptr<talpir::link::SerialPort> makePort() {
    return portProvider().makePort();
}

// The port list is read afresh on every call, so the quiet time follows the ports present at that
// moment.
std::chrono::milliseconds quietTimeFor(const std::string& port) {
    return talpir::serial::quietTimeFor(port, portProvider().listPorts());
}

// The layout's label widths are those of the original's labels in its own font; a substituted
// font may need more, so a label grows to the right until its whole text shows, as far as
// right (the next control's edge). Where even that is too narrow, its font is narrowed.
void growToText(QLabel* label, int right) {
    // The label never gets narrower than its layout width. For example, StaticText1 at x 8 with
    // right 144 has room 136. A text hinting 150 is narrowed until it fits or reaches 75%, then
    // resized to max(132, min(hint, 136)).
    const int room = right - label->x();
    QFont font = label->font();
    // The stretch count starts at 100 on every call, whatever stretch the label's font already
    // had. Each setFont changes the sizeHint that the next test reads.
    for (int stretch = 100; label->sizeHint().width() > room && stretch > kNarrowest;) {
        stretch -= kStretchStep;
        font.setStretch(stretch);
        label->setFont(font);
    }
    label->resize(std::max(label->width(), std::min(label->sizeHint().width(), room)),
                  label->height());
}

}  // namespace

// The file name is cut at its first dot, the first character is kept as it is, and the rest is
// lowered. For example, "TALPIR.EXE" gives "Talpir" and "a.b.c" gives "a".
QString applicationTitle(const QString& executablePath) {
    const QString name = QFileInfo(executablePath).fileName().section(QLatin1Char('.'), 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

// With CustomizeWindowHint only the hinted buttons appear: minimise and close, with no maximise.
// The wake function always reports success, so every wake request counts as sent.
TfrUpdateOvr::TfrUpdateOvr(const QString& settingsFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_controller(
          *this,
          [this] {
              emit changesPosted();
              return true;
          },
          settingsFile.toStdString(), makePort) {
    setObjectName(QStringLiteral("frUpdateOvr"));
    m_controller.setQuietTimeFor(quietTimeFor);
    // One connection, made here: a call queued by pointer from the worker would hand Qt's
    // queue an object the worker made, a hand-over ThreadSanitizer cannot see. A queued call
    // still pending when the window goes is dropped with it.
    connect(this, &TfrUpdateOvr::changesPosted, this, &TfrUpdateOvr::runPosted,
            Qt::QueuedConnection);
    // The window font is set before the controls are made, so they inherit it. growToText in
    // placeControls then measures their texts in that font.
    setWindowTitle(QString::fromUtf8(texts::kCaption));
    // Where MS Sans Serif is missing, a sans of about its width keeps the texts in their fields.
    const QString family = QStringLiteral("MS Sans Serif");
    // The substitution is process-wide: it applies to every QFont asking for this family, not only
    // this window's.
    QFont::insertSubstitutions(family,
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans Condensed")});
    QFont windowFont(family);
    windowFont.setPixelSize(kFontPixels);
    setFont(windowFont);
    setFixedSize(kClientWidth, kClientHeight);
    createControls();
    placeControls();
    // The window takes a dropped file, not the field, which would insert a URL.
    setAcceptDrops(true);
    FileName->setAcceptDrops(false);
    // This comes last because the view methods the controller draws through dereference control
    // pointers that are null until createControls has run.
    m_controller.FormCreate();
}

namespace {

// The local file a drag carries, or empty.
QString droppedFile(const QMimeData* data) {
    // Only the first URL counts. toLocalFile gives an empty string for a non-file URL, which both
    // drag handlers then reject.
    if (!data || !data->hasUrls() || data->urls().isEmpty()) {
        return {};
    }
    return data->urls().first().toLocalFile();
}

}  // namespace

// An unaccepted enter means Qt offers no drop, so nothing can be dropped while the field is
// disabled.
void TfrUpdateOvr::dragEnterEvent(QDragEnterEvent* event) {
    if (FileName->isEnabled() && !droppedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TfrUpdateOvr::dropEvent(QDropEvent* event) {
    const QString file = droppedFile(event->mimeData());
    // The enabled test is repeated here because the field may have been disabled between the enter
    // and the drop.
    if (FileName->isEnabled() && !file.isEmpty()) {
        setFileText(QDir::toNativeSeparators(file).toStdString());
        event->acceptProposedAction();
    }
}

TfrUpdateOvr::~TfrUpdateOvr() {
    m_controller.shutdown();  // FormDestroy, once the worker is gone
}

// As the constructor's default argument, this runs at each construction that does not name a file.
QString TfrUpdateOvr::defaultSettingsPath() {
    const std::string exe = QCoreApplication::applicationFilePath().toStdString();
    return QString::fromStdString(talpir::settings::settingsPath(exe));
}

// Made in tab order, so that the focus chain starts at btRun.
void TfrUpdateOvr::createControls() {
    btRun = new QPushButton(QString::fromUtf8(texts::kStart), this);
    btRun->setObjectName(QStringLiteral("btRun"));
    NameComPort = new PortComboBox(this);
    NameComPort->setObjectName(QStringLiteral("NameComPort"));
    FileName = new LabeledEdit(QString::fromUtf8(texts::kFileLabel), this);
    FileName->setObjectName(QStringLiteral("FileName"));
    FileName->label()->setObjectName(QStringLiteral("FileNameLabel"));
    SelektFile = new QPushButton(QString::fromUtf8(texts::kBrowse), this);
    SelektFile->setObjectName(QStringLiteral("SelektFile"));
    StaticText1 = new QLabel(QString::fromUtf8(texts::kPortLabel), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    FileProgresBar = new CGauge(this);
    FileProgresBar->setObjectName(QStringLiteral("FileProgresBar"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    connect(btRun, &QPushButton::clicked, this, &TfrUpdateOvr::btRunClick);
    connect(SelektFile, &QPushButton::clicked, this, &TfrUpdateOvr::SelektFileClick);
}

void TfrUpdateOvr::placeControls() {
    // StaticText1 ends at x 140 and may grow up to NameComPort's x of 144. The file label may grow
    // to the client's right edge, a room of 425 - 8 = 417.
    StaticText1->setGeometry(8, 17, 132, 17);
    NameComPort->setGeometry(144, 15, 137, 21);
    FileName->label()->setGeometry(8, 43, 159, 13);
    FileName->setGeometry(8, 59, 385, 21);
    SelektFile->setGeometry(392, 57, 25, 25);
    FileProgresBar->setGeometry(8, 96, 273, 25);
    btRun->setGeometry(288, 96, 89, 25);
    StatusBar1->setGeometry(0, 126, 425, 19);
    // This must follow setGeometry, since growToText reads each label's x and width.
    growToText(StaticText1, NameComPort->x());
    growToText(FileName->label(), kClientWidth);

    setTabOrder(btRun, NameComPort);
    setTabOrder(NameComPort, FileName);
    setTabOrder(FileName, SelektFile);
    setTabOrder(SelektFile, StaticText1);
    btRun->setFocus();
}

// An ignored close event leaves the window open; FormClose alone decides.
void TfrUpdateOvr::closeEvent(QCloseEvent* event) {
    if (m_controller.FormClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TfrUpdateOvr::setRunCaption(const std::string& caption) {
    btRun->setText(qs(caption));
}

void TfrUpdateOvr::setRunEnabled(bool enabled) {
    btRun->setEnabled(enabled);
}

// Every Input value is handled by a case; none falls through to another control.
void TfrUpdateOvr::setInputEnabled(Input input, bool enabled) {
    switch (input) {
        case Input::PortSelector:
            NameComPort->setEnabled(enabled);
            break;
        case Input::FileField:
            FileName->setEnabled(enabled);
            break;
        case Input::BrowseButton:
            SelektFile->setEnabled(enabled);
            break;
    }
}

void TfrUpdateOvr::setProgressRange(int minimum, int maximum) {
    FileProgresBar->setMinimum(minimum);
    FileProgresBar->setMaximum(maximum);
}

void TfrUpdateOvr::setProgressPosition(int position) {
    FileProgresBar->setPosition(position);
}

void TfrUpdateOvr::setStatusText(const std::string& text) {
    StatusBar1->showMessage(qs(text));
}

std::string TfrUpdateOvr::portText() {
    return NameComPort->portName();
}

void TfrUpdateOvr::setPortText(const std::string& text) {
    NameComPort->setEditText(qs(text));
}

std::string TfrUpdateOvr::fileText() {
    return FileName->text().toStdString();
}

// end(false) moves the cursor to the end without selecting, so a long path shows its file name
// rather than its start.
void TfrUpdateOvr::setFileText(const std::string& text) {
    FileName->setText(qs(text));
    FileName->end(false);
}

// Yes is the default button, and any result other than No counts as yes.
bool TfrUpdateOvr::askYesNo(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::NoIcon, qs(caption), qs(text), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("AbortQuestion"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() != QMessageBox::No;
}

// The box is not modal and this returns at once. closed runs when the box finishes, and the box
// deletes itself once closed. As a child of the window, it also goes with the window.
void TfrUpdateOvr::showErrorBox(const std::string& text, std::function<void()> closed) {
    auto* box = new QMessageBox(QMessageBox::NoIcon,
                                QString::fromUtf8(talpir::window::texts::kErrorCaption), qs(text),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("EngineErrorBox"));
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [closed = std::move(closed)] { closed(); });
    box->show();
}

// With no parent the box is not tied to this window, and the static call blocks until it is
// dismissed.
void TfrUpdateOvr::showFatalError(const std::string& text) {
    QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(), qs(text));
}

// Made on first use; afterwards it keeps what it was last given.
QFileDialog* TfrUpdateOvr::openDialog() {
    // The dialog is non-native, and the ReadOnly option is cleared. As a child of the window it
    // lives as long as the window does.
    if (!OpenDialog1) {
        OpenDialog1 = new QFileDialog(this);
        OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
        OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
        OpenDialog1->setOption(QFileDialog::ReadOnly, false);
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog1->setFileMode(QFileDialog::AnyFile);  // a name that does not exist is fine
    }
    return OpenDialog1;
}

std::optional<std::string> TfrUpdateOvr::pickFile(const talpir::window::FileDialogSetup& setup) {
    QFileDialog* dialog = openDialog();
    // An empty filter, folder or name leaves the dialog with whatever it last had.
    if (!setup.filter.empty()) {
        dialog->setNameFilter(qs(setup.filter));
    }
    if (!setup.initialDirectory.empty()) {
        // The field's text names a file: the dialog opens in its folder.
        const QFileInfo info(qs(setup.initialDirectory));
        // For example, "C:\fw\image.bin" is not a folder, so the dialog opens in "C:/fw". A path
        // that does not exist also falls back to its parent folder.
        dialog->setDirectory(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    }
    if (!setup.fileName.empty()) {
        dialog->selectFile(qs(setup.fileName));
    }
    // A cancelled dialog, or one accepted with nothing selected, gives no file.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(dialog->selectedFiles().constFirst()).toStdString();
}

// When both flags are set, minimised wins. The position is the frame's top-left, the same point
// that applyPlacement passes to move.
talpir::window::Placement TfrUpdateOvr::placement() {
    const Qt::WindowStates state = windowState();
    WindowState fileState = WindowState::Normal;
    if (state & Qt::WindowMinimized) {
        fileState = WindowState::Minimised;
    } else if (state & Qt::WindowMaximized) {
        fileState = WindowState::Maximised;
    }
    return {pos().x(), pos().y(), fileState};
}

// The position is set before the state. Normal clears both the minimised and the maximised flag.
void TfrUpdateOvr::applyPlacement(const talpir::window::Placement& placement) {
    move(placement.left, placement.top);
    switch (placement.state) {
        case WindowState::Minimised:
            setWindowState(Qt::WindowMinimized);
            break;
        case WindowState::Maximised:
            setWindowState(Qt::WindowMaximized);
            break;
        case WindowState::Normal:
            setWindowState(Qt::WindowNoState);
            break;
    }
}

// The left and top come from pos() and the size from the frame geometry, so the rectangle covers
// the window with its frame.
talpir::settings::Rect TfrUpdateOvr::frame() {
    const QSize size = frameGeometry().size();
    return {pos().x(), pos().y(), size.width(), size.height()};
}

// There is one area per screen, in the order Qt lists them. availableGeometry leaves out the space
// that task bars and docks take.
std::vector<talpir::settings::Rect> TfrUpdateOvr::screenAreas() {
    std::vector<talpir::settings::Rect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->availableGeometry();
        areas.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    return areas;
}

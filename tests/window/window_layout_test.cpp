// The window's frame, controls (place, text, tab order), gauge's drawing and title rule.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "window/qt/gauge.h"
#include "window/qt/main_window.h"
#include "window_test_util.h"

using talpir::test::control;

namespace {

// Marks rows in controls_data whose control must take no focus; tabPlace never returns 0, so the
// value cannot clash with a real place.
constexpr int kNoTab = 0;  // the control takes no focus

// What the operator reads on a control.
QString shownText(QWidget* widget) {
    // Each known kind is tried in turn and returns the text it displays; a widget of any other
    // kind gives "<unknown kind>", which then fails the text comparison.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return combo->currentText();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* status = qobject_cast<QStatusBar*>(widget)) {
        return status->currentMessage();
    }
    // The gauge shows its percent followed by a sign, so 0 reads "0%".
    if (auto* gauge = qobject_cast<CGauge*>(widget)) {
        return QString::number(gauge->percent()) + QLatin1Char('%');
    }
    return QStringLiteral("<unknown kind>");
}

// Only these names are counted when numbering the focus order; every other widget met in the chain
// is skipped and shifts nothing.
const char* const kTabbed[] = {"btRun", "NameComPort", "FileName", "SelektFile", "StaticText1"};

// 1-based place of name among the tabbed controls along the window's focus chain.
int tabPlace(QWidget* window, const QString& name) {
    int place = 0;
    // Goes once round the chain, from the window back to itself. A name that is not listed in
    // kTabbed, or not met on the way, gives -1.
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
        for (const char* tabbed : kTabbed) {
            if (w->objectName() == QLatin1String(tabbed)) {
                ++place;
                if (w->objectName() == name) {
                    return place;
                }
            }
        }
    }
    return -1;
}

// Gray levels of the gauge's inside, painted offscreen.
struct Ink {
    int white = 0;
    int black = 0;
};

// grab() renders the gauge offscreen. The loops skip the one-pixel edge, so the frame is not
// counted as ink.
Ink inkInside(CGauge& gauge) {
    const QImage image = gauge.grab().toImage();
    Ink ink;
    for (int y = 1; y < image.height() - 1; ++y) {
        for (int x = 1; x < image.width() - 1; ++x) {
            const int gray = qGray(image.pixel(x, y));
            // Gray above 200 counts as white and below 55 as black; mid grays from smoothing count
            // as neither.
            ink.white += gray > 200 ? 1 : 0;
            ink.black += gray < 55 ? 1 : 0;
        }
    }
    return ink;
}

// Each text's extent in the font the control really uses, against the room the control gives
// it; a grown label also stays clear of the other controls.
void checkTextsShowWhole(TfrUpdateOvr* window) {
    // Showing the window applies the style, so fonts and sizes are measured as they are drawn.
    window->show();  // polished, as the operator sees it
    struct Room {
        QString control;
        QString text;
        QRect inside;
    };
    QList<Room> rooms;
    for (const char* name : {"StaticText1", "FileNameLabel"}) {
        auto* label = control<QLabel>(window, name);
        rooms.append({label->objectName(), label->text(), label->contentsRect()});
        // Overlap is checked only against the window's direct children; the label itself and
        // nested widgets are excluded.
        for (QWidget* other : window->findChildren<QWidget*>()) {
            QVERIFY2(other == label || other->parentWidget() != window ||
                         !other->geometry().intersects(label->geometry()),
                     qPrintable(label->objectName() + " covers " + other->objectName()));
        }
    }
    // A button's room is the style's contents rectangle, which is smaller than its geometry by the
    // frame and margins.
    const auto buttonInside = [&](const char* name) {
        auto* button = control<QPushButton>(window, name);
        QStyleOptionButton option;
        option.initFrom(button);
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    };
    // Both texts expected on btRun are measured against the same room.
    rooms.append({"btRun", QStringLiteral("СТАРТ"), buttonInside("btRun")});
    rooms.append({"btRun", QStringLiteral("Прервать"), buttonInside("btRun")});
    rooms.append({"SelektFile", QStringLiteral("..."), buttonInside("SelektFile")});
    auto* combo = control<QComboBox>(window, "NameComPort");
    QStyleOptionComboBox comboOption;
    comboOption.initFrom(combo);
    // Setting editable makes the style return the edit field's rectangle, where the typed or
    // chosen text is shown.
    comboOption.editable = true;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &comboOption,
                                                       QStyle::SC_ComboBoxEditField, combo);
    rooms.append({combo->objectName(), combo->currentText(), field});
    for (int i = 0; i < combo->count(); ++i) {  // the ports present, named as in the list
        rooms.append({combo->objectName(), combo->itemText(i), field});
    }
    auto* gauge = control<CGauge>(window, "FileProgresBar");
    // "100%" is measured as the longest percent text.
    rooms.append({gauge->objectName(), QStringLiteral("100%"), gauge->contentsRect()});

    for (const Room& room : rooms) {
        auto* widget = window->findChild<QWidget*>(room.control);
        // Uses the control's own font, which may differ from the window's.
        const QFontMetrics metrics(widget->font());
        // Needed size is the text's advance by the line height, with no margin added.
        const QSize needed(metrics.horizontalAdvance(room.text), metrics.height());
        QVERIFY2(needed.width() <= room.inside.width() && needed.height() <= room.inside.height(),
                 qPrintable(QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                                .arg(room.control, room.text)
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.inside.width())
                                .arg(room.inside.height())));
    }
}

}  // namespace

class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Each test function gets a fresh window whose settings file lies in the temporary
        // directory.
        m_window = std::make_unique<TfrUpdateOvr>(m_dir.filePath(QStringLiteral("w.INI")));
    }
    void cleanup() { m_window.reset(); }

    void frame() {
        QCOMPARE(m_window->objectName(), QStringLiteral("frUpdateOvr"));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Программатор ТАЛПИР версия 1.2"));
        // Size, minimum and maximum are all equal, and there is no maximize hint, so the window
        // cannot be resized.
        QCOMPARE(m_window->size(), QSize(425, 145));
        QCOMPARE(m_window->minimumSize(), QSize(425, 145));
        QCOMPARE(m_window->maximumSize(), QSize(425, 145));
        const Qt::WindowFlags flags = m_window->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(m_window->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(m_window->font().pixelSize(), 11);
    }

    // Each row's tag is the control's object name. Place is its designed geometry, and tab is its
    // 1-based place in the focus order, or kNoTab.
    void controls_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tab");

        QTest::newRow("StaticText1")
            << "QLabel" << QRect(8, 17, 132, 17) << "Последовательный порт:" << 5;
        QTest::newRow("NameComPort") << "PortComboBox" << QRect(144, 15, 137, 21) << "COM1" << 2;
        QTest::newRow("FileName") << "LabeledEdit" << QRect(8, 59, 385, 21) << "" << 3;
        QTest::newRow("FileNameLabel")
            << "QLabel" << QRect(8, 43, 159, 13) << "Выберите файл для смены ПО:" << kNoTab;
        QTest::newRow("SelektFile") << "QPushButton" << QRect(392, 57, 25, 25) << "..." << 4;
        QTest::newRow("FileProgresBar") << "CGauge" << QRect(8, 96, 273, 25) << "0%" << kNoTab;
        QTest::newRow("btRun") << "QPushButton" << QRect(288, 96, 89, 25) << "СТАРТ" << 1;
        QTest::newRow("StatusBar1") << "QStatusBar" << QRect(0, 126, 425, 19) << "" << kNoTab;
    }

    void controls() {
        QFETCH(QString, kind);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(int, tab);
        // The data tag doubles as the object name to look up.
        const QString name = QString::fromLatin1(QTest::currentDataTag());

        auto* widget = m_window->findChild<QWidget*>(name);
        QVERIFY2(widget != nullptr, qPrintable(name));
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QCOMPARE(widget->parentWidget(), m_window.get());
        // A label may be wider than designed, to show its whole text (textsShowWhole).
        const QRect at = widget->geometry();
        QCOMPARE(at.topLeft(), place.topLeft());
        QCOMPARE(at.height(), place.height());
        if (qobject_cast<QLabel*>(widget)) {
            QVERIFY2(at.width() >= place.width(), qPrintable(QString::number(at.width())));
        } else {
            // Every control other than a label keeps its designed width exactly.
            QCOMPARE(at.width(), place.width());
        }
        QCOMPARE(shownText(widget), text);
        QVERIFY(widget->isEnabled());
        if (tab == kNoTab) {
            QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
        } else {
            QCOMPARE(tabPlace(m_window.get(), name), tab);
        }
    }

    void textsShowWhole() { checkTextsShowWhole(m_window.get()); }

    // Where a face wider than the original's stands in, the port label cannot grow enough
    // before the port selector: its font is narrowed instead.
    void textsShowWholeInAWiderFace() {
        const QString family = QStringLiteral("MS Sans Serif");
        const QString wide = QStringLiteral("DejaVu Sans");
        // 136 px: the label starts at x=8 and the selector at x=144, as in controls_data.
        const int room = 144 - 8;  // from the port label's left edge to the port selector
        QFont wideFont(wide);
        wideFont.setPixelSize(11);
        // When even the wide face fits, narrowing is never needed, so the case is skipped.
        if (QFontMetrics(wideFont).horizontalAdvance(QStringLiteral("Последовательный порт:")) <=
            room) {
            QSKIP("no face here is wider than the port label's room");
        }
        // Existing substitutions for the family are cleared first, so the wide face comes first.
        // The guard clears them all on exit, including those the window adds.
        QFont::removeSubstitutions(family);
        QFont::insertSubstitution(family, wide);  // before those the window adds
        const auto restore = qScopeGuard([&] { QFont::removeSubstitutions(family); });
        TfrUpdateOvr window(m_dir.filePath(QStringLiteral("wide.INI")));
        // QFontInfo reports the face actually resolved, which shows the substitution took hold.
        QCOMPARE(QFontInfo(window.font()).family(), wide);
        checkTextsShowWhole(&window);
    }

    void statusBarHasNoGrip() {
        QVERIFY(!control<QStatusBar>(m_window.get(), "StatusBar1")->isSizeGripEnabled());
    }

    void startHasTheFocus() {
        m_window->show();
        // Focus widgets are reported only for the active window, hence the wait.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QCOMPARE(QApplication::focusWidget(), control<QWidget>(m_window.get(), "btRun"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* port = control<QComboBox>(m_window.get(), "NameComPort");
        // The Tab key may land on the combo itself or on its embedded line edit.
        QVERIFY(QApplication::focusWidget() == port ||
                QApplication::focusWidget() == port->lineEdit());
    }

    void fileLabelGreysWithItsEdit() {
        auto* edit = control<QLineEdit>(m_window.get(), "FileName");
        auto* label = control<QLabel>(m_window.get(), "FileNameLabel");
        edit->setEnabled(false);
        // The label follows its edit both ways, disabled and enabled again.
        QVERIFY(!label->isEnabled());
        edit->setEnabled(true);
        QVERIFY(label->isEnabled());
    }

    // A file dragged from the file manager lands in the file field, as a path.
    void droppedFileGoesIntoTheFileField() {
        // The file need not exist; only its path is dropped.
        const QString path = m_dir.filePath(QStringLiteral("новый.fwx"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at(m_window->width() / 2, m_window->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &enter);
        // The enter event must be accepted, or a real drag would never reach the drop.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &drop);
        // The field holds native separators, which are backslashes on Windows.
        QCOMPARE(control<QLineEdit>(m_window.get(), "FileName")->text(),
                 QDir::toNativeSeparators(path));
    }

    void portListKeepsTypedName() {
        auto* port = qobject_cast<QComboBox*>(control<QComboBox>(m_window.get(), "NameComPort"));
        QVERIFY(port->isEditable());
        port->setEditText(QStringLiteral("COM12"));
        // Opening and closing the list must not replace the typed text.
        port->showPopup();
        port->hidePopup();
        QCOMPARE(port->currentText(), QStringLiteral("COM12"));
#ifdef Q_OS_WIN
        // On Windows, COM1 to COM9 are expected in the list whatever hardware is present.
        for (int n = 1; n <= 9; ++n) {
            QVERIFY(port->findText(QStringLiteral("COM%1").arg(n)) >= 0);
        }
#endif
    }

    // The text must stay readable on both sides: white on the bar, black on the white.
    void gaugeTextInvertsWhatIsBeneath() {
        CGauge gauge;
        gauge.resize(273, 25);
        const Ink empty = inkInside(gauge);
        // At 0 percent there is no bar, only black text on white.
        QVERIFY(empty.black > 0);  // "0%" in black on white
        gauge.setPosition(100);
        const Ink full = inkInside(gauge);
        QVERIFY(full.white > 0);  // "100%" in white on the black bar
        // At 100 percent the black bar fills the inside, so black outweighs the white text.
        QVERIFY(full.black > full.white);
    }

    void applicationTitle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // The rows keep the file name up to its first dot. Where there is an extension, case is
        // folded, e.g. "TALPIR.EXE" gives "Talpir"; a name without one, "talpir-programmer", stays
        // unchanged.
        QTest::newRow("windows") << "C:/Tools/TALPIR.EXE"
                                 << "Talpir";
        QTest::newRow("first dot") << "/opt/Prog.V2.exe"
                                   << "Prog";
        QTest::newRow("no extension") << "/usr/bin/talpir-programmer"
                                      << "talpir-programmer";
        QTest::newRow("mixed") << "Talpir-Programmer.exe"
                               << "Talpir-programmer";
    }

    void applicationTitle() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(::applicationTitle(path), title);
    }

private:
    // Declared before m_window, so it is destroyed after the window. Every window's INI file stays
    // in this directory until the test object ends.
    QTemporaryDir m_dir;
    std::unique_ptr<TfrUpdateOvr> m_window;
};

// QTEST_MAIN creates the application and runs each private slot, with init and cleanup around
// every test function.
QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"

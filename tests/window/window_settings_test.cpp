// The window's settings: read when it is made, written when it is destroyed.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "settings/settings_file.h"
#include "window/qt/main_window.h"
#include "window_test_util.h"

using talpir::test::control;

namespace {

// The two places differ, so finding kMovedTo after a restart shows the move was written, while
// finding kStored shows that the stored place was kept.
const QPoint kStored(30, 40);     // in the file before the run
const QPoint kMovedTo(250, 150);  // where the operator put the window

}  // namespace

class WindowSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row; cleanup() removes the file afterwards, so
    // every test, the defaults test above all, starts with no settings file.
    void init() { m_path = m_dir.filePath(QStringLiteral("talpir.INI")); }
    void cleanup() { QFile::remove(m_path); }

    // No settings file exists at m_path, so each value comes from the window's defaults.
    void firstStartGivesTheDefaults() {
        TfrUpdateOvr window(m_path);
        QCOMPARE(window.pos(), QPoint(200, 100));
        QCOMPARE(window.windowState(), Qt::WindowNoState);
        QCOMPARE(control<QComboBox>(&window, "NameComPort")->currentText(), QStringLiteral("COM1"));
        QCOMPARE(control<QLineEdit>(&window, "FileName")->text(), QString());
    }

    void valuesSurviveARestart_data() {
        // 0 is normal, 1 minimised and 2 maximised, as the mapping to Qt states below and the
        // isMinimized()/isMaximized() checks show.
        QTest::addColumn<int>("state");  // as the file numbers it
        QTest::addColumn<QPoint>("place");
        // A state other than normal keeps the place stored before it.
        QTest::newRow("normal") << 0 << kMovedTo;
        QTest::newRow("minimised") << 1 << kStored;
        QTest::newRow("maximised") << 2 << kStored;
    }

    void valuesSurviveARestart() {
        QFETCH(int, state);
        QFETCH(QPoint, place);
        // A Cyrillic folder name with a space checks that the file name comes back unchanged
        // through the write and the read.
        const QString path = QStringLiteral("/tmp/Новая папка/update.fwx");
        writeFile({kStored.x(), kStored.y(), 0, "COM1", ""});
        {
            // The inner scope ends the window before readSettings, because the settings are
            // written only when the window is destroyed.
            TfrUpdateOvr window(m_path);
            QCOMPARE(window.pos(), kStored);
            window.move(kMovedTo);
            window.setWindowState(state == 1   ? Qt::WindowMinimized
                                  : state == 2 ? Qt::WindowMaximized
                                               : Qt::WindowNoState);
            control<QComboBox>(&window, "NameComPort")->setEditText(QStringLiteral("COM12"));
            control<QLineEdit>(&window, "FileName")->setText(path);
        }
        // Reading the file itself checks the state number that was stored, apart from how a new
        // window applies it.
        const auto stored = talpir::settings::readSettings(m_path.toStdString());
        QCOMPARE(stored.windowState, state);

        TfrUpdateOvr again(m_path);
        QCOMPARE(again.pos(), place);
        QCOMPARE(again.isMinimized(), state == 1);
        QCOMPARE(again.isMaximized(), state == 2);
        QCOMPARE(control<QComboBox>(&again, "NameComPort")->currentText(), QStringLiteral("COM12"));
        auto* file = control<QLineEdit>(&again, "FileName");
        QCOMPARE(file->text(), path);
        // The restored name is shown with the cursor after its last character.
        QCOMPARE(file->cursorPosition(), path.size());
    }

    void aClearedFileIsStoredEmpty() {
        // A non-empty stored name, so the check below shows that clearing it is written rather
        // than the old name kept.
        writeFile({200, 100, 0, "COM3", "/tmp/a.fwx"});
        {
            TfrUpdateOvr window(m_path);
            QCOMPARE(control<QLineEdit>(&window, "FileName")->text(), QStringLiteral("/tmp/a.fwx"));
            control<QLineEdit>(&window, "FileName")->clear();
        }
        QCOMPARE(talpir::settings::readSettings(m_path.toStdString()).fileName, std::string());
    }

    // A window placed where no screen shows it would be out of the operator's reach.
    void aPlaceOffEveryScreenGivesTheDefault() {
        // The stored place lies on no screen, so the window falls back to its default place.
        writeFile({-30000, -30000, 0, "COM1", ""});
        TfrUpdateOvr window(m_path);
        QCOMPARE(window.pos(), QPoint(200, 100));
    }

    void aFailedWriteIsReportedAndTheWindowStillGoes() {
        // A folder that is a plain file: not even root can write there.
        QFile blocker(m_dir.filePath(QStringLiteral("plain")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The settings path runs through "plain", which is a file and not a folder, so opening it
        // for writing fails.
        const QString path = m_dir.filePath(QStringLiteral("plain/talpir.INI"));
        talpir::test::SeenBox seen;
        talpir::test::ModalAnswer answer(
            [&seen](QWidget* box) { talpir::test::answerBox(box, QMessageBox::Ok, seen); });
        { TfrUpdateOvr window(path); }
        QVERIFY(seen.seen);
        QCOMPARE(seen.caption, QGuiApplication::applicationDisplayName());
        QCOMPARE(seen.text, QStringLiteral("Unable to write to %1.").arg(path));
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }

private:
    // A failed QVERIFY2 returns only from this helper, but the calling test is still marked as
    // failed.
    void writeFile(const talpir::settings::WindowSettings& values) {
        std::string error;
        QVERIFY2(talpir::settings::writeSettings(m_path.toStdString(), values, &error),
                 error.c_str());
    }

    QTemporaryDir m_dir;
    QString m_path;
};

// The .moc include is needed because this Q_OBJECT class is declared in the .cpp file itself.
QTEST_MAIN(WindowSettingsTest)
#include "window_settings_test.moc"

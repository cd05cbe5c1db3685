// The port list as the operator sees it: each port's description beside its name, the name
// alone in the field once chosen, and a device selector typed into the field that finds the
// simulated device. The ports come from a sysfs tree made here (TALPIR_SYSFS_ROOT).
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "support/devsim_fixture.h"
#include "support/sysfs_tree.h"
#include "window/qt/controls.h"
#include "window/qt/main_window.h"
#include "window_test_util.h"

using talpir::test::control;

namespace {

constexpr int kDeadlineMs = 30000;  // for a whole transfer, sanitizers included
const QString kItem = QStringLiteral("ttyUSB0 — FT232R USB UART");

}  // namespace

class WindowPortsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_device.isReady(), m_device.error().c_str());
        std::filesystem::create_directories(m_dir.file("dev"));
        m_sys.usbAdapter("ttyUSB0", "1-1.4", "0403", "6001", "A1B2");
        std::filesystem::create_symlink(m_device.path(), m_dir.file("dev/ttyUSB0"));
        qputenv("TALPIR_SYSFS_ROOT", QByteArray::fromStdString(m_sys.root().string()));
        qputenv("TALPIR_DEV_ROOT", QByteArray::fromStdString(m_dir.file("dev")));
    }
    void init() {
        m_window = std::make_unique<TfrUpdateOvr>(QString::fromStdString(m_dir.file("w.INI")));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    // Picked with the mouse from the list as it drops down.
    void chosenItemPutsTheNameIntoTheField() {
        auto* port = control<QComboBox>(m_window.get(), "NameComPort");
        port->setEditText(QStringLiteral("COM12"));
        port->showPopup();
        const int index = port->findText(kItem);
        QVERIFY2(index >= 0, qPrintable(port->itemText(0)));
        QAbstractItemView* list = port->view();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), kDeadlineMs);
        const QRect item = list->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QTRY_VERIFY_WITH_TIMEOUT(!list->isVisible(), kDeadlineMs);
        QCOMPARE(port->currentText(), QStringLiteral("ttyUSB0"));
        // Whatever leaves an item's whole text in the field, the port is its name.
        port->setEditText(kItem);
        QCOMPARE(qobject_cast<PortComboBox*>(port)->portName(), std::string("ttyUSB0"));
    }

    void typedSelectorFindsTheDevice() {
        const std::string update = m_dir.file("update.fwx");
        std::ofstream(update) << "00 03 41 42 43\n";
        control<QComboBox>(m_window.get(), "NameComPort")->setEditText(QStringLiteral("usb:a1b2"));
        control<QLineEdit>(m_window.get(), "FileName")->setText(QString::fromStdString(update));
        control<QPushButton>(m_window.get(), "btRun")->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            control<QStatusBar>(m_window.get(), "StatusBar1")->currentMessage(),
            QStringLiteral("Передача файла завершена."), kDeadlineMs);
    }

private:
    talpir::test::TempDir m_dir;
    talpir::test::SysfsTree m_sys;
    talpir::test::DevSim m_device{TALPIR_DEVSIM, {"--quiet"}};
    std::unique_ptr<TfrUpdateOvr> m_window;
};

QTEST_MAIN(WindowPortsTest)
#include "window_ports_test.moc"

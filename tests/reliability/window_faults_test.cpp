// The window against faults end to end, a port in use both ways, and closing in every fault.
//
// Each fault ends idle with the right text, lets the port go, and the next transfer works.
#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <csignal>
#include <memory>

#include "fault_table.h"
#include "port_watch.h"
#include "support/child_process.h"
#include "support/devsim_fixture.h"
#include "support/subprocess.h"
#include "window/qt/gauge.h"
#include "window/qt/main_window.h"
#include "window_driver.h"
#include "window_test_util.h"

using namespace std::chrono_literals;
using talpir::test::Child;
using talpir::test::DevSim;
using talpir::test::Fault;
using talpir::test::PortWatch;

namespace {

constexpr auto kDeadline = 20s;              // for a talpir-flash run
constexpr char kSending[] = "progress: 0%";  // talpir-flash has the port and sends
// Set to -1 so it can never equal an index into the fault table, which faults_data numbers from 0;
// closingInEachFault_data adds it as one extra row.
constexpr int kPortInUse = -1;               // a row that is no fault of the table

// Valid only for rows from faults_data; closingInEachFault checks for kPortInUse before it calls
// this.
const Fault& fault(int row) {
    return talpir::test::faultTable()[static_cast<std::size_t>(row)];
}

}  // namespace

class WindowFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void faults_data();
    void faults();
    void portInUse_data();
    void portInUse();
    void windowHoldsThePort_data();
    void windowHoldsThePort();
    void staleLockOfAKilledHolder();
    void closingInEachFault_data();
    void closingInEachFault();

private:
    void startDevice(const std::vector<std::string>& options);
    void startTransfer(const std::string& port, const std::string& file);
    void followUp(const std::string& status);
    std::unique_ptr<Child> startHolder(const std::string& port);
    talpir::test::RunResult runFlash(const std::string& port);

    talpir::test::TempDir m_dir;
    // These paths are initialised from m_dir, so m_dir must stay declared before them.
    std::string m_port = m_dir.file("port");
    std::string m_image = m_dir.file("image.fwx");
    std::string m_oneBlock = m_dir.file("one.fwx");
    std::unique_ptr<DevSim> m_device;
    std::unique_ptr<TfrUpdateOvr> m_window;
    std::unique_ptr<talpir::test::WindowDriver> m_driver;
};

// Runs before each test function: fresh image files, the full one of kFaultBlocks blocks and the
// one-block file for follow-ups, and a new window with its INI inside the temporary folder.
void WindowFaultsTest::init() {
    QVERIFY(talpir::test::writeUpdateFile(m_image, talpir::test::kFaultBlocks));
    QVERIFY(talpir::test::writeUpdateFile(m_oneBlock, 1));
    m_window = std::make_unique<TfrUpdateOvr>(QString::fromStdString(m_dir.file("w.INI")));
    m_window->show();
    m_driver = std::make_unique<talpir::test::WindowDriver>(m_window.get());
}

// The driver goes first because it points at the window; the window goes before the device it may
// still be talking to.
void WindowFaultsTest::cleanup() {
    m_driver.reset();
    m_window.reset();
    m_device.reset();
}

// One row per fault table entry, named after the fault, carrying its index.
void WindowFaultsTest::faults_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < talpir::test::faultTable().size(); ++i) {
        QTest::newRow(talpir::test::faultTable()[i].name) << static_cast<int>(i);
    }
}

void WindowFaultsTest::faults() {
    QFETCH(int, row);
    const Fault& f = fault(row);
    startDevice(f.device);
    const PortWatch watch(m_port);
    startTransfer(m_port, m_image);
    // A fault that leaves the device silent needs an abort: wait until one block's worth has been
    // sent, confirm the abort, and the run button must stay disabled until the worker stops.
    if (f.abort) {
        QVERIFY(m_driver->waitForProgress(talpir::test::kBlockWire));
        QVERIFY(m_driver->abort());
        QVERIFY(!m_driver->run()->isEnabled());
    }
    QVERIFY(m_driver->waitForIdle());
    // talpir-flash tells of an abort by its exit status; the window on its status line.
    QCOMPARE(m_driver->status(), QString::fromUtf8(f.abort ? talpir::test::kAborted : f.status));
    // The lock file must be gone as soon as the window is idle, before any follow-up transfer.
    QVERIFY2(watch.released(), watch.lockFile().c_str());
    // A hang-up makes the simulator exit with status 0; a fresh device on the same link stands in
    // for the follow-up.
    if (f.hangsUp) {
        QCOMPARE(m_device->waitForExit(5s), 0);
        startDevice({});
    }
    // The follow-up on the same port proves the fault left the window usable; f.after is the
    // status that transfer must end with.
    followUp(f.after);
    QVERIFY2(watch.released(), watch.lockFile().c_str());
}

// Which name the holder and the window each open: the link or the device behind it; the case where
// both use the device path is not a row.
void WindowFaultsTest::portInUse_data() {
    QTest::addColumn<bool>("holderUsesLink");
    QTest::addColumn<bool>("windowUsesLink");
    QTest::newRow("same name") << true << true;
    QTest::newRow("holder uses a link") << true << false;
    QTest::newRow("window uses a link") << false << true;
}

// Run as root, only QSerialPort's lock file keeps the window out.
void WindowFaultsTest::portInUse() {
    QFETCH(bool, holderUsesLink);
    QFETCH(bool, windowUsesLink);
    startDevice({"--silent", "1"});
    const std::string device = m_device->path();
    const PortWatch watch(m_port);
    // The holder is a talpir-flash run into a device silent from block 1, so it keeps the port
    // open for the rest of the test.
    const std::unique_ptr<Child> holder = startHolder(holderUsesLink ? m_port : device);
    // The watch is kept on the link name, yet it must see the lock whichever name the holder
    // opened.
    QVERIFY2(watch.locked(), "no lock file where QSerialPort keeps it");
    const std::string port = windowUsesLink ? m_port : device;
    startTransfer(port, m_oneBlock);
    // The refusal comes as the engine's box with the port-busy text; acknowledging it is what lets
    // the window return to idle.
    QCOMPARE(m_driver->acknowledgeEngineBox(), QString::fromUtf8(talpir::test::kPortBusy));
    QVERIFY(m_driver->waitForIdle());
    QVERIFY(!watch.openHere());
    // SIGINT must end the holder with exit status 130 and leave no lock file behind.
    holder->signal(SIGINT);
    QCOMPARE(holder->waitForExit(Child::Clock::now() + kDeadline), 130);
    QVERIFY2(!watch.leftBehind(), watch.lockFile().c_str());
    // followUp reuses the window's port, here the name the window was just refused on, which must
    // now transfer to kDone.
    m_driver->setPort(port);
    followUp(talpir::test::kDone);
}

void WindowFaultsTest::windowHoldsThePort_data() {
    QTest::addColumn<bool>("flashUsesLink");
    QTest::newRow("same name") << true;
    QTest::newRow("the link's target") << false;
}

// While the window is mid-transfer, talpir-flash by either name must exit with 3 and the busy
// text, the window must go on running, and after the abort the same run must succeed.
void WindowFaultsTest::windowHoldsThePort() {
    QFETCH(bool, flashUsesLink);
    startDevice({"--silent", "1"});
    const std::string flashPort = flashUsesLink ? m_port : m_device->path();
    const PortWatch watch(m_port);
    startTransfer(m_port, m_image);
    QVERIFY(m_driver->waitForProgress(talpir::test::kBlockWire));
    const talpir::test::RunResult refused = runFlash(flashPort);
    QVERIFY2(refused.exited(3), talpir::test::describe(refused).c_str());
    QVERIFY2(refused.err.find(talpir::test::kPortBusy) != std::string::npos, refused.err.c_str());
    QVERIFY(m_driver->running());
    QVERIFY(m_driver->abort());
    QVERIFY(m_driver->waitForIdle());
    QVERIFY2(watch.released(), watch.lockFile().c_str());
    const talpir::test::RunResult after = runFlash(flashPort);
    QVERIFY2(after.exited(0), talpir::test::describe(after).c_str());
}

// A holder killed by SIGKILL cannot remove its lock file; waitForExit reports the signal as
// -SIGKILL, and the scope ends the holder before the window tries the port.
void WindowFaultsTest::staleLockOfAKilledHolder() {
    startDevice({"--silent", "1"});
    const PortWatch watch(m_port);
    {
        const std::unique_ptr<Child> holder = startHolder(m_port);
        holder->signal(SIGKILL);
        QCOMPARE(holder->waitForExit(Child::Clock::now() + kDeadline), -SIGKILL);
    }
    // The window must take over this stale lock, finish the one-block transfer, and remove the
    // lock afterwards.
    QVERIFY2(watch.locked(), "the killed holder left no lock file");
    m_driver->setPort(m_port);
    followUp(talpir::test::kDone);
    QVERIFY2(watch.released(), watch.lockFile().c_str());
}

// Every fault row, plus the port-in-use scene as one extra row.
void WindowFaultsTest::closingInEachFault_data() {
    faults_data();
    QTest::newRow("port in use") << kPortInUse;
}

// Closed where each fault leaves it: while it waits (on a silent device, or on the engine's
// box), or idle after the fault showed. The engine must end, the window go at once, the port
// be free for the next program.
void WindowFaultsTest::closingInEachFault() {
    QFETCH(int, row);
    // f is null only for the port-in-use row; every later use of f checks for that.
    const bool inUse = row == kPortInUse;
    const Fault* f = inUse ? nullptr : &fault(row);
    startDevice(inUse ? std::vector<std::string>{"--silent", "1"} : f->device);
    const PortWatch watch(m_port);
    // Only that row has a holder, on the device's own path, so the window's transfer is refused
    // with the engine's box.
    const std::unique_ptr<Child> holder = inUse ? startHolder(m_device->path()) : nullptr;
    startTransfer(m_port, m_image);
    // Waiting means the window is busy when closed, showing the engine's box or sending to a
    // silent device, so closing must ask for confirmation; otherwise it is idle and must close
    // with no box.
    const bool waiting = inUse || f->abort;
    if (inUse) {
        QVERIFY(QTest::qWaitFor([this] { return m_driver->engineBox() != nullptr; },
                                talpir::test::kWindowDeadlineMs));
    } else if (f->abort) {
        QVERIFY(m_driver->waitForProgress(talpir::test::kBlockWire));
    } else {
        QVERIFY(m_driver->waitForIdle());
    }
    talpir::test::SeenBox seen;
    // Given 10000 when a box is expected and 0 when none should appear, so seen.seen must equal
    // waiting.
    talpir::test::ModalAnswer answer(
        [&seen](QWidget* modal) { talpir::test::answerBox(modal, QMessageBox::Yes, seen); },
        waiting ? 10000 : 0);
    QVERIFY(m_window->close());
    QCOMPARE(seen.seen, waiting);
    // The engine's worker must stop within kJoinMs of the accepted close.
    QVERIFY(QTest::qWaitFor([this] { return !m_window->workerRunning(); }, talpir::test::kJoinMs));
    // Destroying the driver and window is timed: it must take under kJoinMs.
    QElapsedTimer clock;
    clock.start();
    m_driver.reset();
    m_window.reset();
    QVERIFY2(clock.elapsed() < talpir::test::kJoinMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!watch.openHere());
    if (holder) {
        holder->signal(SIGINT);
        QCOMPARE(holder->waitForExit(Child::Clock::now() + kDeadline), 130);
    }
    QVERIFY2(!watch.leftBehind(), watch.lockFile().c_str());
    // A device that hung up is replaced, then a separate talpir-flash run must exit with the
    // fault's afterExit, or 0 for the port-in-use row.
    if (f != nullptr && f->hangsUp) {
        QCOMPARE(m_device->waitForExit(5s), 0);
        startDevice({});
    }
    const talpir::test::RunResult after = runFlash(m_port);
    QVERIFY2(after.exited(f != nullptr ? f->afterExit : 0), talpir::test::describe(after).c_str());
}

// Every device links its terminal at m_port, so all tests reach it by the same name; the explicit
// reset ends the old device before the new one is built, instead of after it as plain assignment
// would.
void WindowFaultsTest::startDevice(const std::vector<std::string>& options) {
    std::vector<std::string> args{"--quiet", "--link", m_port};
    args.insert(args.end(), options.begin(), options.end());
    m_device.reset();
    m_device = std::make_unique<DevSim>(TALPIR_DEVSIM, args);
    // QVERIFY2 in a helper returns only from the helper, so the calling test goes on after a
    // failure is recorded.
    QVERIFY2(m_device->isReady(), m_device->error().c_str());
}

// Sets port and file, clicks start, and checks that the window switched to running at once.
void WindowFaultsTest::startTransfer(const std::string& port, const std::string& file) {
    m_driver->setPort(port);
    m_driver->setFile(file);
    m_driver->start();
    QVERIFY(m_driver->running());
}

// The one-block file on the same port, with the status line cleared: what shows is this one's.
void WindowFaultsTest::followUp(const std::string& status) {
    // The status is cleared first so a message left by the previous transfer cannot satisfy the
    // final compare.
    QVERIFY(m_driver->idle());
    m_driver->clearStatus();
    m_driver->setFile(m_oneBlock);
    m_driver->start();
    // On a failure, what the window showed: its status line and any box of the engine's.
    const bool ended = m_driver->waitForIdle();
    QMessageBox* box = m_driver->engineBox();
    QVERIFY2(ended, qPrintable("status \"" + m_driver->status() + "\", box \"" +
                               (box ? box->text() : QString()) + "\""));
    QCOMPARE(m_driver->status(), QString::fromStdString(status));
}

// A talpir-flash that holds port, sending into a device silent from block 1.
std::unique_ptr<Child> WindowFaultsTest::startHolder(const std::string& port) {
    // On a timeout waiting for kSending on stderr, it only warns and still returns the holder,
    // leaving the caller's checks to fail.
    auto holder = std::make_unique<Child>(
        TALPIR_FLASH, std::vector<std::string>{"write", "--port", port, m_image});
    if (!holder->waitForErr(kSending, Child::Clock::now() + kDeadline)) {
        qWarning("holder: %s", holder->err().c_str());
    }
    return holder;
}

// A separate talpir-flash write of the one-block file, cut off after kDeadline.
talpir::test::RunResult WindowFaultsTest::runFlash(const std::string& port) {
    talpir::test::RunOptions options;
    options.timeout = kDeadline;
    return talpir::test::runProgram(TALPIR_FLASH, {"write", "--port", port, m_oneBlock}, options);
}

QTEST_MAIN(WindowFaultsTest)
#include "window_faults_test.moc"

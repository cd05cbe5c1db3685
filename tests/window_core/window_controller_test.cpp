// The window's behaviour without a toolkit: run states, questions, dialogs, boxes, settings.
#include "window/window_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "fake_view.h"
#include "link/fake_port.h"
#include "link/texts.h"
#include "update/image.h"

namespace talpir::test {
namespace {

using window::RunState;
namespace texts = window::texts;
using Bytes = std::vector<std::uint8_t>;

// The file every run sends. The start test expects two writes, a gauge maximum of 9, and position
// 5 once the first block is through.
constexpr char kTwoBlocks[] = "00 03 41 42 43\n00 02 01 02\n";

// The device echoes each block with the accepted answer, so every block of a transfer succeeds.
Answer acceptAll(int, int, const Bytes& block) {
    return {block, link::kAccepted, false};
}

// Echoes the first block and then falls silent: the engine waits until it is stopped.
Answer silentOnSecond(int index, int, const Bytes& block) {
    // Index 0 gets acceptAll's reply. Every later block gets its echo with an empty answer.
    return index == 0 ? acceptAll(index, 0, block) : Answer{block, {}, false};
}

// The controller's port, kept by the test so that it can be looked at afterwards.
class BorrowedPort : public link::SerialPort {
public:
    // Holds only a reference to the fixture's port. A test that assigns a new FakePort to that
    // member changes what the next worker talks to, and the test can still inspect the port after
    // the worker is gone.
    explicit BorrowedPort(FakePort& port) : m_port(port) {}
    link::OpenResult open(const std::string& name) override { return m_port.open(name); }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    link::ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds w) override {
        return m_port.read(buffer, w);
    }
    bool write(std::span<const std::uint8_t> block) override { return m_port.write(block); }
    bool discardInput() override { return m_port.discardInput(); }

private:
    FakePort& m_port;
};

class WindowController : public testing::Test {
public:
    // Each test starts with the two-block file in the field, port "FAKE", and no settings file
    // yet.
    WindowController() {
        std::ofstream(m_dir / "two.fwx", std::ios::binary) << kTwoBlocks;
        view.file = (m_dir / "two.fwx").string();
        view.port = "FAKE";
        // Pumping the fake view runs the changes the controller posted for its UI side.
        view.runPosted = [this] { controller.runPosted(); };
    }
    // Shutdown comes first, so no worker still uses the port or the folder. The allocation switch
    // is reset so a failing case cannot reach the next test. Errors from the removal are ignored,
    // because a destructor must not throw.
    ~WindowController() override {
        controller.shutdown();
        update::failImageAllocationForTesting(false);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // The settings live in the test's own folder, so each test starts without them.
    std::string settingsFile() const { return (m_dir / "prog.INI").string(); }
    // Pumps posted changes until the controller reports no transfer in progress, and passes on
    // pumpUntil's result.
    bool idle() {
        return view.pumpUntil([this] { return !controller.transferInProgress(); });
    }
    // The log from the entry that starts with first on.
    std::vector<std::string> logFrom(std::size_t first) const {
        return {view.log.begin() + static_cast<std::ptrdiff_t>(first), view.log.end()};
    }

    // A random folder under the system temp directory, so tests do not share files.
    static std::filesystem::path makeFolder() {
        std::random_device random;
        auto dir = std::filesystem::temp_directory_path() /
                   ("talpir-controller-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        return dir;
    }

    // Declared before controller, so settingsFile() already has a folder when controller's
    // initializer calls it.
    std::filesystem::path m_dir = makeFolder();
    // Declared before controller, so it is destroyed after it. The destructor's shutdown ends the
    // workers while this port still exists.
    FakePort port{acceptAll};
    FakeView view;
    int workersStarted = 0;  // each worker makes one port
    // The factory is called once per worker, and each worker gets a BorrowedPort on the same
    // fixture port.
    window::WindowController controller{view, view.waker(), settingsFile(), [this] {
                                            ++workersStarted;
                                            return std::make_unique<BorrowedPort>(port);
                                        }};
};

TEST_F(WindowController, StartGreysTheInputsInOrderAndIdleEnablesThemInOrder) {
    controller.btRunClick();
    // The state changes at once, in the click, before the worker has done anything.
    EXPECT_EQ(controller.runState(), RunState::Running);
    ASSERT_TRUE(idle());
    // Waits for the worker thread itself, so the port's writes are final when they are checked.
    controller.joinWorker();

    // The inputs are greyed before the run and enabled after it, each in a fixed order. Between
    // these, the position goes 0, 0, 5 and 9 as the two blocks pass.
    EXPECT_EQ(view.log, (std::vector<std::string>{"caption Прервать", "browse off", "port off",
                                                  "file off", "position 0", "position 0",
                                                  "position 5", "position 9", "caption СТАРТ",
                                                  "run on", "port on", "browse on", "file on"}));
    // The status is emptied at the start, and the only later text is the result.
    EXPECT_EQ(view.statusTexts, (std::vector<std::string>{"", link::texts::kDone}));
    EXPECT_EQ(view.maximum, 9);
    EXPECT_EQ(port.writes.size(), 2u);
    EXPECT_EQ(controller.lastReport().outcome, link::Outcome::Done);
}

TEST_F(WindowController, EmptyFileFieldAsksForAFileAndCancelGoesBackToIdle) {
    view.file.clear();
    // No file and no pick: the field's inputs are greyed and enabled again as around a run, but no
    // position is set.
    controller.btRunClick();

    EXPECT_EQ(controller.runState(), RunState::Idle);
    // The factory was never called, so no worker began.
    EXPECT_EQ(workersStarted, 0);
    ASSERT_EQ(view.dialogs.size(), 1u);
    EXPECT_EQ(view.dialogs[0].filter, "") << "no filter until the browse button was used";
    EXPECT_EQ(view.log, (std::vector<std::string>{"caption Прервать", "browse off", "port off",
                                                  "file off", "caption СТАРТ", "run on", "port on",
                                                  "browse on", "file on"}));
}

TEST_F(WindowController, EmptyFileFieldTakesTheChosenFileAndStarts) {
    const std::string chosen = view.file;
    view.file.clear();
    // The dialog takes this pick, which goes into the field before the run starts.
    view.picks.push_back(chosen);
    controller.btRunClick();
    ASSERT_TRUE(idle());
    EXPECT_EQ(view.file, chosen);
    EXPECT_EQ(workersStarted, 1);
    EXPECT_EQ(view.status, link::texts::kDone);
}

// A path pasted from Explorer's "Copy as path" comes in double quotes.
TEST_F(WindowController, AQuotedPathIsTakenWithoutTheQuotes) {
    const std::string path = view.file;
    // The quotes are stripped before the file is opened, since the run ends with kDone.
    view.file = "\"" + path + "\"";
    controller.btRunClick();
    ASSERT_TRUE(idle());
    EXPECT_EQ(view.status, link::texts::kDone);
    // Cancels the browse dialog opened next. Its file name shows the controller kept the path
    // without quotes.
    view.picks.push_back(std::nullopt);
    controller.SelektFileClick();
    ASSERT_EQ(view.dialogs.size(), 1u);
    EXPECT_EQ(view.dialogs[0].fileName, path);
}

TEST_F(WindowController, BrowseSetsTheFilterAndStartsFromTheField) {
    view.file = "/data/fw/one.fwx";
    // A browse dialog starts from the field as both folder and file name, and it sets the filter.
    view.picks.push_back(std::nullopt);  // cancelled: nothing changes
    controller.SelektFileClick();
    ASSERT_EQ(view.dialogs.size(), 1u);
    EXPECT_EQ(view.dialogs[0].filter, texts::kFileFilter);
    EXPECT_EQ(view.dialogs[0].initialDirectory, "/data/fw/one.fwx");
    EXPECT_EQ(view.dialogs[0].fileName, "/data/fw/one.fwx");
    EXPECT_EQ(view.file, "/data/fw/one.fwx");
    EXPECT_TRUE(view.log.empty());

    view.picks.push_back("/data/fw/two.fwx");
    controller.SelektFileClick();
    // Only a pick that is not cancelled writes the field, and that write is the only log entry.
    EXPECT_EQ(view.log, std::vector<std::string>{"file /data/fw/two.fwx"});

    // The start dialog keeps what the browse handler set.
    view.file.clear();
    controller.btRunClick();
    // Dialogs 0 and 1 came from the two browses, and dialog 2 from the start with an empty field.
    ASSERT_EQ(view.dialogs.size(), 3u);
    EXPECT_EQ(view.dialogs[2].filter, texts::kFileFilter);
}

TEST_F(WindowController, AbortAnsweredNoGoesOnAndYesGreysTheButtonThenIdles) {
    // The fixture's port is replaced in place, so the next worker's BorrowedPort sees this device.
    port = FakePort(silentOnSecond);
    controller.btRunClick();
    // Position 5 means the first block passed and the second waits for an answer that never comes.
    ASSERT_TRUE(view.pumpUntil([this] { return view.position == 5; }));

    // Answering No leaves the run as it was, with the button still usable.
    view.answers = {false};
    controller.btRunClick();
    EXPECT_EQ(controller.runState(), RunState::Running);
    EXPECT_TRUE(view.runEnabled);

    view.answers = {true};
    controller.btRunClick();
    // Yes greys the button before the worker has ended, so a second click cannot land while it
    // winds down.
    EXPECT_EQ(controller.runState(), RunState::Aborting);
    EXPECT_FALSE(view.runEnabled) << "greyed at once";
    ASSERT_TRUE(idle());
    EXPECT_EQ(view.caption, texts::kStart);
    EXPECT_TRUE(view.runEnabled);
    EXPECT_EQ(view.statusTexts, (std::vector<std::string>{"", link::texts::kAborted}));
    EXPECT_EQ(controller.lastReport().outcome, link::Outcome::Aborted);
    // Both clicks asked the same question, shown here with its caption.
    EXPECT_EQ(view.questions, std::vector<std::string>(2, std::string(texts::kWarningCaption) +
                                                              ": " + texts::kAskAbort));
}

// The transfer ends while the question is open: a Yes then must not leave START greyed.
TEST_F(WindowController, AbortAnsweredAfterTheEndKeepsStartUsable) {
    port = FakePort(silentOnSecond);
    link::TransferOptions options;
    // With a 50 ms answer timeout, the silent second block ends the transfer by itself.
    options.answerTimeout = std::chrono::milliseconds(50);
    // A separate view and controller that carry these options. The fixture's controller stays
    // idle.
    FakeView face;
    face.file = view.file;
    window::WindowController timed(
        face, face.waker(), settingsFile(), [this] { return std::make_unique<BorrowedPort>(port); },
        options);
    face.runPosted = [&] { timed.runPosted(); };
    timed.btRunClick();
    // While the question is open, the transfer is pumped to its end, so the Yes comes after the
    // transfer has ended.
    face.whileAsking = [&] {
        ASSERT_TRUE(face.pumpUntil([&] { return !timed.transferInProgress(); }));
    };
    face.answers = {true};
    timed.btRunClick();
    EXPECT_EQ(timed.runState(), RunState::Idle);
    EXPECT_TRUE(face.runEnabled);
    // The result is the timeout's, not an abort.
    EXPECT_EQ(face.status, link::texts::kNoAnswer);
    // Ended here, while face is still alive.
    timed.shutdown();
}

TEST_F(WindowController, ClosingWhenIdleAsksNothing) {
    // When idle, the window may close at once, without a question.
    EXPECT_TRUE(controller.FormClose());
    EXPECT_TRUE(view.questions.empty());
    EXPECT_TRUE(controller.closing());
}

TEST_F(WindowController, ClosingDuringATransferLeavesTheWindowAlone) {
    port = FakePort(silentOnSecond);
    controller.btRunClick();
    ASSERT_TRUE(view.pumpUntil([this] { return view.position == 5; }));

    view.answers = {false};
    // No refuses the close and leaves the controller open.
    EXPECT_FALSE(controller.FormClose());
    EXPECT_FALSE(controller.closing());

    view.answers = {true};
    EXPECT_TRUE(controller.FormClose());
    // After Yes, the close goes ahead and the worker is waited for.
    controller.joinWorker();
    const std::size_t before = view.log.size();
    // Pumping after the close must not reach the view: nothing in the log may change.
    view.pump();
    EXPECT_EQ(view.log.size(), before) << "nothing of a closing window is touched";
    EXPECT_FALSE(port.isOpen());
}

// setup changes the fixture before the start. box is the one error box the engine should show, and
// status is the status line expected once idle.
struct BoxCase {
    const char* name;
    std::function<void(WindowController&)> setup;
    const char* box;  // the engine's box, or nullptr
    const char* status;
};

class WindowControllerEnds : public WindowController,
                             public testing::WithParamInterface<BoxCase> {};

TEST_P(WindowControllerEnds, ShowsTheFailureAndGoesBackToIdle) {
    GetParam().setup(*this);
    controller.btRunClick();
    if (GetParam().box != nullptr) {
        // The box is up once the view holds a way to close it. The engine waits on the box until
        // it is closed.
        ASSERT_TRUE(view.pumpUntil([this] { return static_cast<bool>(view.closeErrorBox); }));
        EXPECT_EQ(view.errorBoxes, std::vector<std::string>{GetParam().box});
        EXPECT_TRUE(controller.transferInProgress()) << "the box holds the engine";
        view.closeErrorBox();
    }
    ASSERT_TRUE(idle());
    EXPECT_EQ(view.status, GetParam().status);
    EXPECT_EQ(view.caption, texts::kStart);
    // After any failure, every input must be usable again and the port closed.
    EXPECT_TRUE(view.runEnabled && view.portEnabled && view.fileEnabled && view.browseEnabled);
    EXPECT_FALSE(port.isOpen());
}

// Memory and port failures show a box. A missing file and a device version error end with only a
// status. The status for a port that failed to open names the port as typed.
INSTANTIATE_TEST_SUITE_P(
    Failures, WindowControllerEnds,
    testing::Values(BoxCase{"OutOfMemory",
                            [](WindowController&) { update::failImageAllocationForTesting(true); },
                            link::texts::kOutOfMemory, ""},
                    BoxCase{"PortNotOpened", [](WindowController& f) { f.port.failOpen = true; },
                            link::texts::kPortNotOpened, "Порт FAKE не найден."},
                    BoxCase{"FileNotOpened", [](WindowController& f) { f.view.file += ".missing"; },
                            nullptr, link::texts::kFileNotOpened},
                    BoxCase{"VersionError",
                            [](WindowController& f) {
                                // The device answers every block with kVersionError.
                                f.port = FakePort([](int, int, const Bytes& b) {
                                    return Answer{b, link::kVersionError, false};
                                });
                            },
                            nullptr, link::texts::kVersionError}),
    [](const auto& row) { return std::string(row.param.name); });

// The status line at each point of a transfer that follows a good one: emptied at the start,
// and then only what happened to this one.
struct StatusCase {
    const char* name;
    std::function<void(FakePort&)> setup;
    // When set, the run uses silentOnSecond and is aborted with Yes at position 5.
    bool abortMidway = false;
    const char* whileBox = nullptr;  // the status while the engine's box stands; none: no box
    // The status text the second run ends with.
    std::string atEnd;
};

// The device calls fail for each block, so whatever fail throws comes out of the port's write. The
// return is reached only if fail does not throw.
FakePort::Device throwingOnWrite(std::function<void()> fail) {
    return [fail](int, int, const Bytes&) -> Answer {
        fail();
        return {};
    };
}

// A port whose open fails with this kind, and with these words as the system's.
std::function<void(FakePort&)> portFails(link::OpenFailure kind, std::string words) {
    return [kind, words](FakePort& port) {
        port.failOpen = true;
        port.failKind = kind;
        port.failWords = words;
    };
}

class WindowControllerStatus : public WindowController,
                               public testing::WithParamInterface<StatusCase> {};

TEST_P(WindowControllerStatus, TellsOnlyWhatHappened) {
    const StatusCase& c = GetParam();
    controller.btRunClick();
    // A good first run leaves "Done", and the recorded texts are then cleared, so only the second
    // run's texts count.
    ASSERT_TRUE(idle());
    ASSERT_EQ(view.status, link::texts::kDone);
    view.statusTexts.clear();

    port = FakePort(c.abortMidway ? silentOnSecond : acceptAll);
    c.setup(port);
    controller.btRunClick();
    // Checked straight after the click.
    EXPECT_EQ(view.status, "") << "emptied before the worker starts";
    if (c.abortMidway) {
        ASSERT_TRUE(view.pumpUntil([this] { return view.position == 5; }));
        EXPECT_EQ(view.status, "") << "nothing while it runs";
        view.answers = {true};
        controller.btRunClick();
    }
    if (c.whileBox != nullptr) {
        ASSERT_TRUE(view.pumpUntil([this] { return static_cast<bool>(view.closeErrorBox); }));
        EXPECT_EQ(view.errorBoxes, std::vector<std::string>{link::texts::kPortNotOpened});
        EXPECT_EQ(view.status, c.whileBox) << "told with the box, not after it";
        view.closeErrorBox();
    }
    ASSERT_TRUE(idle());
    // Exactly two texts, the emptying and the result, with nothing in between.
    EXPECT_EQ(view.statusTexts, (std::vector<std::string>{"", c.atEnd}));
    EXPECT_EQ(view.caption, texts::kStart);
    EXPECT_TRUE(view.runEnabled);
    EXPECT_FALSE(port.isOpen());
}

// Only the Other kind passes on the system's words. Words ending in "." do not give a second
// period, and with no words the sentence ends at the port name. A thrown std::exception's text
// goes into the status, bad_alloc has its own text, and any other thrown value gets kStopped.
INSTANTIATE_TEST_SUITE_P(
    Points, WindowControllerStatus,
    testing::Values(
        StatusCase{"Done", [](FakePort&) {}, false, nullptr, link::texts::kDone},
        StatusCase{"AbortedMidway", [](FakePort&) {}, true, nullptr, link::texts::kAborted},
        StatusCase{"PortNotFound", portFails(link::OpenFailure::NotFound, "No such file"), false,
                   "Порт FAKE не найден.", "Порт FAKE не найден."},
        StatusCase{"PortBusy", portFails(link::OpenFailure::Busy, "Device or resource busy"), false,
                   "Порт FAKE занят другой программой.", "Порт FAKE занят другой программой."},
        StatusCase{"PortDenied",
                   portFails(link::OpenFailure::PermissionDenied, "Permission denied"), false,
                   "Нет доступа к порту FAKE: не хватает прав.",
                   "Нет доступа к порту FAKE: не хватает прав."},
        StatusCase{"PortOther",
                   portFails(link::OpenFailure::Other, "Inappropriate ioctl for device."), false,
                   "Порт FAKE не открывается: Inappropriate ioctl for device.",
                   "Порт FAKE не открывается: Inappropriate ioctl for device."},
        StatusCase{"PortOtherWithoutWords", portFails(link::OpenFailure::Other, ""), false,
                   "Порт FAKE не открывается.", "Порт FAKE не открывается."},
        StatusCase{"PortLayerThrows",
                   [](FakePort& p) {
                       // Swaps in a device whose write throws.
                       p = FakePort(
                           throwingOnWrite([] { throw std::runtime_error("write failed"); }));
                   },
                   false, nullptr, "Передача остановлена сбоем: write failed."},
        StatusCase{
            "NoMemoryMidway",
            [](FakePort& p) { p = FakePort(throwingOnWrite([] { throw std::bad_alloc(); })); },
            false, nullptr, link::texts::kStoppedNoMemory},
        StatusCase{"SomethingElseThrown",
                   [](FakePort& p) { p = FakePort(throwingOnWrite([] { throw 42; })); }, false,
                   nullptr, link::texts::kStopped}),
    [](const auto& row) { return std::string(row.param.name); });

// An abort ends a block at once and the device may go on echoing it: the next transfer wants a
// longer quiet line first; after one that ended well, the short one again.
TEST_F(WindowController, AfterAnAbortTheNextTransferAwaitsALongerQuiet) {
    const link::TransferOptions defaults;
    port = FakePort(silentOnSecond);
    controller.btRunClick();
    ASSERT_TRUE(view.pumpUntil([this] { return view.position == 5; }));
    // The first transfer waits the usual quiet time.
    EXPECT_EQ(port.firstWait, defaults.quietTime);
    view.answers = {true};
    controller.btRunClick();
    ASSERT_TRUE(idle());

    port = FakePort(acceptAll);
    controller.btRunClick();
    ASSERT_TRUE(idle());
    // The transfer after an abort waits kQuietAfterAbort.
    EXPECT_EQ(port.firstWait, window::kQuietAfterAbort);
    EXPECT_EQ(view.status, link::texts::kDone);

    port = FakePort(acceptAll);
    controller.btRunClick();
    ASSERT_TRUE(idle());
    // After one that ended well, the usual time is used again.
    EXPECT_EQ(port.firstWait, defaults.quietTime);
}

// A port behind a USB adapter gets the quiet line the port list gives it, for the port as typed.
TEST_F(WindowController, APortBehindAnAdapterAwaitsItsOwnQuiet) {
    std::vector<std::string> asked;
    // Asked once per start with the port name as typed. The first wait is the larger of this
    // figure and the usual one.
    controller.setQuietTimeFor([&asked](const std::string& name) {
        asked.push_back(name);
        return name == "usb:A1" ? std::chrono::milliseconds(32) : std::chrono::milliseconds(0);
    });
    view.port = "usb:A1";
    controller.btRunClick();
    ASSERT_TRUE(idle());
    EXPECT_EQ(port.firstWait, std::chrono::milliseconds(32));

    // A figure below the usual one does not shorten it.
    const link::TransferOptions defaults;
    port = FakePort(acceptAll);
    view.port = "COM3";
    controller.btRunClick();
    ASSERT_TRUE(idle());
    // COM3's 0 ms gives the usual quiet time.
    EXPECT_EQ(port.firstWait, defaults.quietTime);
    EXPECT_EQ(asked, (std::vector<std::string>{"usb:A1", "COM3"}));
}

TEST_F(WindowController, SettingsComeBackAtTheNextStart) {
    // The settings are written before FormCreate reads them.
    std::ofstream(settingsFile()) << "[Main]\nLeft=0x20\nTop=5000\nWindowState=1\n"
                                     "[USER]\ncomPortName=COM12\nFileName=/x/y.fwx\n";
    controller.FormCreate();
    // Left 0x20 reads as 32, but 5000 is off every screen: the default place is taken.
    EXPECT_EQ(view.log,
              (std::vector<std::string>{"place 200,100 1", "port COM12", "file /x/y.fwx"}));

    // The view's state at shutdown is what gets saved, including the empty file field.
    view.place = {40, 50, window::WindowState::Normal};
    view.port = "ttyUSB7";
    view.file.clear();
    controller.shutdown();
    FakeView next;
    // An empty worker factory: this controller never starts a run.
    window::WindowController again(next, next.waker(), settingsFile(), {});
    again.FormCreate();
    // A Normal window is saved as 0, and the empty file reads back as empty.
    EXPECT_EQ(next.log, (std::vector<std::string>{"place 40,50 0", "port ttyUSB7", "file "}));
    again.shutdown();
}

TEST_F(WindowController, ASettingsFileThatCannotBeWrittenIsReported) {
    // A folder at the settings path makes the write fail.
    std::filesystem::create_directories(settingsFile());  // a folder in its place
    controller.shutdown();
    ASSERT_EQ(view.fatalErrors.size(), 1u);
    // Shutdown reports the failure once, naming the file.
    EXPECT_EQ(view.fatalErrors[0], "Unable to write to " + settingsFile() + ".");
}

}  // namespace
}  // namespace talpir::test

// talpir-flash station through replugs, and the ends of a transfer by signal: SIGHUP, and a
// Ctrl+C in the middle of a block followed at once by a new transfer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "flash_helpers.h"
#include "port_watch.h"
#include "support/child_process.h"
#include "support/devsim_fixture.h"
#include "support/flash_programs.h"
#include "support/subprocess.h"

namespace talpir::test {
namespace {

// The adapter as the station sees it: a link that appears with a device and goes with it.
class Adapter {
public:
    explicit Adapter(std::string link) : m_link(std::move(link)) {}
    ~Adapter() { unplug(); }

    // A fresh device behind the link; false when it did not start.
    bool plug(const std::string& save) {
        m_device =
            std::make_unique<DevSim>(kDevSim, std::vector<std::string>{"--quiet", "--save", save});
        return m_device->isReady() && ::symlink(m_device->path().c_str(), m_link.c_str()) == 0;
    }
    void unplug() {
        ::unlink(m_link.c_str());
        if (m_device) {
            m_device->stop();
            m_device.reset();
        }
    }

private:
    std::string m_link;
    std::unique_ptr<DevSim> m_device;
};

TEST(Station, ProgramsDeviceAfterDeviceThroughReplugs) {
    TempDir dir;
    const UpdateImage image = makeUpdateImage(dir.file("image.fwx"), 4, 200);
    const std::string link = dir.file("ttyADAPTER");
    Adapter adapter(link);
    Child station(
        kFlash, {"station", "--port", link, "--log", dir.file("log.jsonl"), dir.file("image.fwx")});
    ASSERT_TRUE(station.started());
    const Clock::time_point deadline = Clock::now() + 30s;

    // The station waits while nothing is plugged in; then each device in turn.
    for (int n = 1; n <= 2; ++n) {
        const std::string save = dir.file("saved" + std::to_string(n));
        // A replug faster than the station looks would go unseen: wait until it is ready.
        ASSERT_TRUE(
            station.waitForOut(link + ": ready for device " + std::to_string(n) + "\n", deadline))
            << station.out() << station.err();
        ASSERT_TRUE(adapter.plug(save));
        const std::string counts = link + ": good " + std::to_string(n) + ", failed 0";
        ASSERT_TRUE(station.waitForOut(counts, deadline)) << station.out() << station.err();
        adapter.unplug();
        EXPECT_EQ(readFileBytes(save), image.all()) << "device " << n;
    }
    station.signal(SIGINT);
    EXPECT_EQ(station.waitForExit(deadline), 130) << station.err();
    EXPECT_NE(station.out().find(link + ": good 2, failed 0\n"), std::string::npos)
        << station.out();
    EXPECT_EQ(splitLines(readText(dir.file("log.jsonl"))).size(), 2u);
}

// A fixed cable: the port stays, Enter says the next device is there; the end of the input
// ends the station.
TEST(Station, NextDeviceOnEnter) {
    TempDir dir;
    const UpdateImage image = makeUpdateImage(dir.file("image.fwx"), 3, 100);
    DevSim sim(kDevSim, {"--quiet", "--save", dir.file("saved")});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    const std::string keys = dir.file("keys");
    ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
    // Both ends here: opening never blocks, and closing it is the end of the input.
    const int keyboard = ::open(keys.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keyboard, 0);
    Child station("/bin/sh", {"-c", "exec \"$0\" station --next enter --port \"$1\" \"$2\" <\"$3\"",
                              kFlash, sim.path(), dir.file("image.fwx"), keys});
    const Clock::time_point deadline = Clock::now() + 20s;
    const std::string port = sim.path() + ": ";
    ASSERT_TRUE(station.waitForOut(port + "good 1, failed 0\n" + port + "press Enter", deadline))
        << station.out() << station.err();
    EXPECT_EQ(station.out().find("ready for device 2"), std::string::npos);
    ASSERT_EQ(::write(keyboard, "\n", 1), 1);
    ASSERT_TRUE(station.waitForOut(port + "good 2, failed 0\n", deadline))
        << station.out() << station.err();
    ::close(keyboard);
    EXPECT_EQ(station.waitForExit(deadline), 0) << station.err();
    sim.stop();
    const Bytes once = image.all();
    Bytes twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(readFileBytes(dir.file("saved")), twice);
}

// The terminal goes away in the middle of a transfer: the abort path, status 129, the port let
// go.
TEST(Signals, HangUpEndsTheTransferAndReleasesThePort) {
    TempDir dir;
    makeUpdateImage(dir.file("image.fwx"), 16, 1024);
    DevSim sim(kDevSim, {"--quiet", "--baud", "38400"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    const PortWatch watch(sim.path());
    Child flash(kFlash, {"write", "--port", sim.path(), dir.file("image.fwx")});
    const Clock::time_point deadline = Clock::now() + 20s;
    ASSERT_TRUE(flash.waitForErr("progress: 0%", deadline)) << flash.err();
    flash.signal(SIGHUP);
    EXPECT_EQ(flash.waitForExit(deadline), 129) << flash.err();
    EXPECT_TRUE(watch.released()) << watch.lockFile();
    EXPECT_FALSE(watch.locked());
}

// Ctrl+C with several ports: every transfer stops, every port is let go, the table tells.
TEST(Signals, InterruptStopsEveryPort) {
    TempDir dir;
    makeUpdateImage(dir.file("image.fwx"), 16, 1024);
    std::vector<std::unique_ptr<DevSim>> devices;
    std::vector<std::unique_ptr<PortWatch>> watches;
    std::vector<std::string> args{"write"};
    for (int i = 0; i < 3; ++i) {
        devices.push_back(std::make_unique<DevSim>(
            kDevSim, std::vector<std::string>{"--quiet", "--baud", "38400"}));
        ASSERT_TRUE(devices.back()->isReady()) << devices.back()->error();
        watches.push_back(std::make_unique<PortWatch>(devices.back()->path()));
        args.insert(args.end(), {"--port", devices.back()->path()});
    }
    args.push_back(dir.file("image.fwx"));
    Child flash(kFlash, args);
    const Clock::time_point deadline = Clock::now() + 20s;
    for (const auto& device : devices) {
        ASSERT_TRUE(flash.waitForErr(device->path() + ": progress: 0%", deadline)) << flash.err();
    }
    flash.signal(SIGINT);
    EXPECT_EQ(flash.waitForExit(deadline), 130) << flash.err();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_TRUE(watches[i]->released()) << devices[i]->path();
        const auto row = lineStartingWith(flash.out(), devices[i]->path() + " ");
        ASSERT_TRUE(row.has_value()) << flash.out();
        EXPECT_NE(row->find("aborted"), std::string::npos) << *row;
    }
}

// How the device's answers reach the programmer, and what talpir-flash is told of the line.
struct LineCase {
    const char* name;
    std::vector<std::string> devsimArgs;
    std::vector<std::string> flashArgs;
};

void PrintTo(const LineCase& row, std::ostream* out) {
    *out << row.name;
}

class AbortThenStart : public ::testing::TestWithParam<LineCase> {};

// Ctrl+C while a block is on the line, and a new transfer at once: the device may still be
// echoing the cut block (behind a USB adapter, in packets up to a latency apart), and the new
// transfer still gets every block through.
TEST_P(AbortThenStart, MidBlockThenStartAgain) {
    TempDir dir;
    const UpdateImage image = makeUpdateImage(dir.file("image.fwx"), 6, 1024);
    std::vector<std::string> args{"--quiet", "--baud", "38400", "--save", dir.file("saved")};
    args.insert(args.end(), GetParam().devsimArgs.begin(), GetParam().devsimArgs.end());
    DevSim sim(kDevSim, args);
    ASSERT_TRUE(sim.isReady()) << sim.error();
    {
        Child flash(kFlash, {"write", "--port", sim.path(), dir.file("image.fwx")});
        const Clock::time_point deadline = Clock::now() + 20s;
        // The first block (about 270 ms on this line) goes out right after this line.
        ASSERT_TRUE(flash.waitForErr("progress: 0%", deadline)) << flash.err();
        flash.signal(SIGINT);
        EXPECT_EQ(flash.waitForExit(deadline), 130) << flash.err();
    }
    RunOptions options;
    options.timeout = 30s;
    std::vector<std::string> flashArgs{"write", "--port", sim.path(), "--timeout", "2"};
    flashArgs.insert(flashArgs.end(), GetParam().flashArgs.begin(), GetParam().flashArgs.end());
    flashArgs.push_back(dir.file("image.fwx"));
    const RunResult again = runProgram(kFlash, flashArgs, options);
    EXPECT_TRUE(again.exited(0)) << describe(again);
    sim.stop();
    // What the device saved: some whole blocks of the first try, then the whole image.
    const Bytes saved = readFileBytes(dir.file("saved"));
    const Bytes whole = image.all();
    ASSERT_GE(saved.size(), whole.size());
    const std::size_t before = saved.size() - whole.size();
    EXPECT_EQ(Bytes(saved.begin() + static_cast<std::ptrdiff_t>(before), saved.end()), whole);
    bool wholeBlocks = false;
    for (std::size_t k = 0; k <= image.blocks.size(); ++k) {
        wholeBlocks = wholeBlocks ||
                      image.firstBlocks(k) ==
                          Bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(before));
    }
    EXPECT_TRUE(wholeBlocks) << before << " bytes before the image";
}

// A pseudo-terminal cannot say it stands for a USB adapter, so the silence is given as for an
// adapter the system cannot describe. Twice the 16 ms timer would do for a real device, but the
// simulated one is a process that a loaded machine can hold back mid-echo for tens of
// milliseconds, longer than the engine's silence after noise: the window's 200 ms after an
// abort outlasts that, on either line.
const LineCase kLineCases[] = {
    {"SerialLine", {}, {"--quiet-time", "200"}},
    {"UsbAdapter16ms", {"--latency", "16"}, {"--quiet-time", "200"}},
};

INSTANTIATE_TEST_SUITE_P(Signals, AbortThenStart, ::testing::ValuesIn(kLineCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A folder of the given user's own, under /tmp: a folder inside the clone may lie below one
// only its owner can enter (a 0700 home or mktemp -d), and that user must reach the files.
class UserDir {
public:
    explicit UserDir(uid_t uid) : m_uid(uid) {
        std::string pattern = "/tmp/talpir-user-XXXXXX";
        if (mkdtemp(pattern.data()) && ::chown(pattern.c_str(), uid, uid) == 0) {
            m_path = pattern;
        }
    }
    ~UserDir() {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    UserDir(const UserDir&) = delete;
    UserDir& operator=(const UserDir&) = delete;

    bool isReady() const { return !m_path.empty(); }
    // A copy of source in the folder, the user's and executable by it; empty on failure.
    std::string copy(const std::string& source) {
        const std::string target = m_path + "/" + std::filesystem::path(source).filename().string();
        std::error_code error;
        std::filesystem::copy_file(source, target, error);
        if (error || ::chown(target.c_str(), m_uid, m_uid) != 0 ||
            ::chmod(target.c_str(), 0755) != 0) {
            return {};
        }
        return target;
    }

private:
    uid_t m_uid;
    std::string m_path;
};

// A port this user may not open: said in plain words, with the command that fixes it. Needs
// root to run talpir-flash as another user (setpriv); the pty stays root's alone.
TEST(PortAccess, PermissionDeniedSaysHowToFix) {
    const std::string setpriv = "/usr/bin/setpriv";
    if (::geteuid() != 0 || ::access(setpriv.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv to act as a user without the port";
    }
    constexpr uid_t kNobody = 65534;
    UserDir own(kNobody);
    ASSERT_TRUE(own.isReady());
    const std::string flash = own.copy(kFlash);
    const std::string image = own.copy(std::string(TALPIR_EXAMPLES_DIR) + "/hello.fwx");
    ASSERT_FALSE(flash.empty());
    ASSERT_FALSE(image.empty());
    DevSim sim(kDevSim, {"--quiet"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    const RunResult result =
        runProgram(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", flash, "write",
                             "--port", sim.path(), image});
    EXPECT_TRUE(result.exited(3)) << describe(result);
    EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\n    sudo usermod -aG dialout $USER\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("log out and in again"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace talpir::test

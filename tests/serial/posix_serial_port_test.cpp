// PosixSerialPort against talpir-devsim on a pseudo-terminal: echoes, answers, silence, hang-up,
// signals, a full queue, open failures and lock files, and use from a plain thread.
#include "serial/posix/posix_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "support/devsim_fixture.h"

namespace talpir::serial {
namespace {

using link::OpenFailure;
using link::OpenResult;
using link::ReadResult;
using link::SerialPort;

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const std::string kDevSim = TALPIR_DEVSIM;
constexpr std::uint8_t kAccepted = 0x11;
constexpr auto kPoll = 20ms;  // the engine's wait per read

Bytes makeBlock(std::size_t payload) {
    Bytes block{static_cast<std::uint8_t>(payload >> 8), static_cast<std::uint8_t>(payload)};
    for (std::size_t i = 0; i < payload; ++i) {
        block.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    return block;
}

struct Received {
    Bytes bytes;
    bool ok = true;
};

// Reads until count bytes came, a read failed or the deadline passed; never takes more than
// count, so what follows stays in the port.
Received receive(SerialPort& port, std::size_t count, Clock::time_point deadline) {
    Received received;
    std::uint8_t buffer[4096];
    while (received.bytes.size() < count && Clock::now() < deadline) {
        const std::size_t want = std::min(sizeof buffer, count - received.bytes.size());
        const ReadResult got = port.read(std::span(buffer, want), kPoll);
        received.bytes.insert(received.bytes.end(), buffer, buffer + got.count);
        if (!got.ok) {
            received.ok = false;
            break;
        }
    }
    return received;
}

std::chrono::microseconds threadCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

class PosixSerialPortTest : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& options) {
        std::vector<std::string> args{"--quiet"};
        args.insert(args.end(), options.begin(), options.end());
        m_sim = std::make_unique<test::DevSim>(kDevSim, args);
        ASSERT_TRUE(m_sim->isReady()) << m_sim->error();
        const OpenResult opened = m_port.open(m_sim->path());
        ASSERT_TRUE(opened) << opened.error;
        ASSERT_TRUE(m_port.discardInput());
    }

    std::unique_ptr<test::DevSim> m_sim;
    PosixSerialPort m_port;
};

// The largest block fills the transmit queue at once; its echoes must come back while it
// goes out, at the line's pace. The noise after each answer must not reach the next block.
TEST_F(PosixSerialPortTest, FullBlockEchoedAndAnsweredOnAPacedLine) {
    ASSERT_NO_FATAL_FAILURE(start({"--baud", "38400", "--noise"}));
    const Bytes block = makeBlock(2046);
    ASSERT_EQ(block.size(), 2048u);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(m_port.discardInput());
        ASSERT_TRUE(m_port.write(block));
        const Received received = receive(m_port, block.size() + 1, Clock::now() + 10s);
        ASSERT_TRUE(received.ok);
        ASSERT_EQ(received.bytes.size(), block.size() + 1) << "round " << round;
        EXPECT_EQ(Bytes(received.bytes.begin(), received.bytes.end() - 1), block);
        EXPECT_EQ(received.bytes.back(), kAccepted);
    }
}

// A silent line is a timeout after the wait, without burning the processor meanwhile.
TEST_F(PosixSerialPortTest, SilentLineTimesOutAfterTheWait) {
    ASSERT_NO_FATAL_FAILURE(start({"--silent", "0"}));
    ASSERT_TRUE(m_port.write(makeBlock(3)));
    std::uint8_t buffer[64];
    const Clock::time_point begin = Clock::now();
    const auto cpuBefore = threadCpuTime();
    const ReadResult got = m_port.read(buffer, 200ms);
    const auto cpu = threadCpuTime() - cpuBefore;
    const auto took = Clock::now() - begin;
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.count, 0u);
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, 2s);
    EXPECT_LT(cpu, 50ms);
}

// The device hangs up after a few bytes: the reads fail at once, not as timeouts forever.
TEST_F(PosixSerialPortTest, HungUpLineIsAnErrorAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start({"--hangup-after", "10"}));
    const Bytes block = makeBlock(100);
    ASSERT_TRUE(m_port.write(block));
    const Clock::time_point begin = Clock::now();
    const Received received = receive(m_port, block.size() + 1, begin + 5s);
    EXPECT_FALSE(received.ok);
    EXPECT_LT(Clock::now() - begin, 2s);
    EXPECT_LE(received.bytes.size(), 10u);
    // The first failed read can come while the kernel is still hanging the line up; once the
    // device has gone, every later call must fail.
    ASSERT_EQ(m_sim->waitForExit(5s), std::optional<int>(0));
    std::uint8_t buffer[16];
    EXPECT_FALSE(m_port.read(buffer, kPoll).ok);
    EXPECT_FALSE(m_port.read(buffer, 0ms).ok);  // the end of file, not "nothing yet"
    EXPECT_FALSE(m_port.write(block));
    m_port.close();
    EXPECT_FALSE(m_port.isOpen());
}

TEST(PosixSerialPort, MissingDeviceFailsAndStaysClosed) {
    test::TempDir dir;
    PosixSerialPort port;
    const OpenResult opened = port.open(dir.file("no-such-tty"));
    EXPECT_FALSE(opened.error.empty());
    EXPECT_EQ(opened.failure, OpenFailure::NotFound);
    EXPECT_FALSE(port.isOpen());
    std::uint8_t buffer[4];
    EXPECT_FALSE(port.read(buffer, kPoll).ok);
    EXPECT_FALSE(port.write(makeBlock(1)));
    EXPECT_FALSE(port.discardInput());
    port.close();
}

// A second user is turned away while the first has the port, and gets it once it is closed.
TEST(PosixSerialPort, ExclusiveWhileOpen) {
    test::DevSim sim(kDevSim, {"--quiet"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    PosixSerialPort first;
    PosixSerialPort second;
    const OpenResult held = first.open(sim.path());
    ASSERT_TRUE(held) << held.error;
    const OpenResult refused = second.open(sim.path());
    EXPECT_FALSE(second.isOpen());
    EXPECT_FALSE(refused.error.empty());
    EXPECT_EQ(refused.failure, OpenFailure::Busy);
    first.close();
    const OpenResult taken = second.open(sim.path());
    EXPECT_EQ(taken.failure, OpenFailure::None) << taken.error;
    EXPECT_TRUE(taken.error.empty());
}

// A program that keeps no lock file but locks the device it holds keeps the port, root or not.
TEST(PosixSerialPort, RefusedWhileAnotherProgramLocksTheDevice) {
    test::DevSim sim(kDevSim, {"--quiet"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    const int holder = ::open(sim.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    PosixSerialPort port;
    const OpenResult refused = port.open(sim.path());
    EXPECT_FALSE(port.isOpen());
    EXPECT_NE(refused.error.find("in use"), std::string::npos) << refused.error;
    EXPECT_EQ(refused.failure, OpenFailure::Busy);

    ::close(holder);
    const OpenResult taken = port.open(sim.path());
    EXPECT_TRUE(taken) << taken.error;
}

// A wait of 0 takes what is there and returns: nothing on a silent line, the echoes as they
// come on a live one, never blocking.
TEST(PosixSerialPort, ReadWithoutWaitOnlyTakesWhatIsThere) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool answered;
    };
    const Case cases[] = {
        {"silent line", {"--quiet", "--silent", "0"}, false},
        {"echoing line", {"--quiet"}, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test::DevSim sim(kDevSim, row.options);
        ASSERT_TRUE(sim.isReady()) << sim.error();
        PosixSerialPort port;
        const OpenResult opened = port.open(sim.path());
        ASSERT_TRUE(opened) << opened.error;
        ASSERT_TRUE(port.discardInput());
        const Bytes block = makeBlock(100);
        ASSERT_TRUE(port.write(block));
        Bytes received;
        auto slowest = Clock::duration::zero();
        std::uint8_t buffer[64];
        int reads = 0;
        // The silent line is asked as often as the live one needs, give or take.
        const Clock::time_point start = Clock::now();
        for (const auto deadline = start + 5s;
             received.size() < block.size() + 1 && Clock::now() < deadline &&
             (row.answered || reads < 2000);
             ++reads) {
            const Clock::time_point begin = Clock::now();
            const ReadResult got = port.read(buffer, 0ms);
            slowest = std::max(slowest, Clock::now() - begin);
            ASSERT_TRUE(got.ok);
            received.insert(received.end(), buffer, buffer + got.count);
        }
        EXPECT_LT(slowest, 50ms);
        if (row.answered) {
            ASSERT_EQ(received.size(), block.size() + 1);
            EXPECT_EQ(Bytes(received.begin(), received.end() - 1), block);
            EXPECT_EQ(received.back(), kAccepted);
        } else {
            EXPECT_TRUE(received.empty());
            // Even a short wait on each would add up to far more.
            EXPECT_EQ(reads, 2000);
            EXPECT_LT(Clock::now() - start, 2s);
        }
    }
}

void ignoreSignal(int) {}

// A signal (the command line's Ctrl+C) ends a long wait at once, as a timeout: the engine then
// looks at its stop request instead of waiting on, and does not take it for a broken line.
TEST_F(PosixSerialPortTest, SignalEndsTheWaitAsATimeout) {
    ASSERT_NO_FATAL_FAILURE(start({"--silent", "0"}));
    struct sigaction action {};
    action.sa_handler = ignoreSignal;  // no SA_RESTART
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    ASSERT_TRUE(m_port.write(makeBlock(3)));

    // Signalled again and again, as the first may come before the wait began.
    const pthread_t reader = pthread_self();
    std::atomic<bool> done{false};
    std::thread signaller([&] {
        while (!done) {
            pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(5ms);
        }
    });
    std::uint8_t buffer[16];
    const Clock::time_point begin = Clock::now();
    const ReadResult got = m_port.read(buffer, 10s);
    const auto took = Clock::now() - begin;
    done = true;
    signaller.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.count, 0u);
    EXPECT_LT(took, 1s);
}

// A pseudo-terminal whose other end the test plays, taking what the port sends at its own pace.
class PtyPeer {
public:
    PtyPeer() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
            m_path = ptsname(m_master);
        }
    }
    ~PtyPeer() {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& path() const { return m_path; }
    // Reads until count bytes came or the deadline passed, at most chunk bytes every pause.
    Bytes drain(std::size_t count, std::size_t chunk, std::chrono::milliseconds pause,
                Clock::time_point deadline) const {
        Bytes got;
        std::vector<std::uint8_t> buffer(chunk);
        while (got.size() < count && Clock::now() < deadline) {
            pollfd ready{m_master, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                continue;
            }
            const ssize_t read = ::read(m_master, buffer.data(), buffer.size());
            if (read <= 0) {
                break;
            }
            got.insert(got.end(), buffer.begin(), buffer.begin() + read);
            std::this_thread::sleep_for(pause);  // the pace of a slow line
        }
        return got;
    }

private:
    int m_master = -1;
    std::string m_path;
};

constexpr std::size_t kBurst = 16;  // 2048-byte blocks in a row: more than the queue holds

Bytes numberedBlock(std::size_t number) {
    Bytes block = makeBlock(2046);
    block[2] = static_cast<std::uint8_t>(number);
    return block;
}

// Blocks written faster than the line takes them fill the driver's queue: a block it takes only
// in part is finished as room appears. Where none does, the write fails after the line's time
// for the rest, rather than at once or never.
TEST(PosixSerialPort, BlockTakenInPartIsFinishedOrFails) {
    std::size_t fitted = 0;
    {
        SCOPED_TRACE("nobody reads");
        PtyPeer peer;
        ASSERT_FALSE(peer.path().empty());
        PosixSerialPort port;
        const OpenResult opened = port.open(peer.path());
        ASSERT_TRUE(opened) << opened.error;
        auto took = Clock::duration::zero();
        for (; fitted < kBurst; ++fitted) {
            const Clock::time_point begin = Clock::now();
            const bool written = port.write(numberedBlock(fitted));
            took = Clock::now() - begin;
            if (!written) {
                break;
            }
        }
        ASSERT_LT(fitted, kBurst) << "the queue never filled: nothing here was taken in part";
        EXPECT_GE(took, 50ms);
        EXPECT_LT(took, 2s);
    }
    SCOPED_TRACE("read at a slow pace");
    PtyPeer peer;
    ASSERT_FALSE(peer.path().empty());
    PosixSerialPort port;
    const OpenResult opened = port.open(peer.path());
    ASSERT_TRUE(opened) << opened.error;
    Bytes sent;
    for (std::size_t i = 0; i < kBurst; ++i) {
        const Bytes block = numberedBlock(i);
        sent.insert(sent.end(), block.begin(), block.end());
    }
    Bytes received;
    std::thread reader([&] { received = peer.drain(sent.size(), 512, 5ms, Clock::now() + 20s); });
    bool allWritten = true;
    for (std::size_t i = 0; i < kBurst; ++i) {
        allWritten = port.write(numberedBlock(i)) && allWritten;
    }
    reader.join();
    EXPECT_TRUE(allWritten);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "bytes lost, doubled or out of order";
}

// Where QSerialPort and this adapter keep the lock file of a terminal; empty when that
// folder cannot be written here.
std::string lockFileFor(const std::string& device) {
    if (::access("/var/lock", W_OK) != 0) {
        return {};
    }
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    std::replace(name.begin(), name.end(), '/', '_');
    return "/var/lock/LCK.." + name;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string ownProgram() {
    char path[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string text(path, length > 0 ? static_cast<std::size_t>(length) : 0);
    return text.substr(text.rfind('/') + 1);
}

// A lock file as QLockFile writes it: process id, program, host.
std::string lockText(long long pid, const std::string& program) {
    return std::to_string(pid) + '\n' + program + '\n' + hostName() + '\n';
}

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
        found.push_back(line);
    }
    return found;
}

// The id of a process that has ended.
pid_t deadProcess() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// The reasons an open fails, each in the class the operator's advice depends on.
TEST(PosixSerialPort, OpenFailuresAreClassified) {
    enum class Scene {
        Missing,
        DeviceLocked,
        OpenHere,
        LockFileOfALiveProgram,
        LinkAtTheLockFile,
        NotATerminal
    };
    struct Case {
        const char* name;
        Scene scene;
        OpenFailure failure;
        const char* words;  // in the system's words
    };
    const Case cases[] = {
        {"no such device", Scene::Missing, OpenFailure::NotFound, ""},
        {"another program locks the device", Scene::DeviceLocked, OpenFailure::Busy, "in use"},
        {"open in another port of this program", Scene::OpenHere, OpenFailure::Busy, "in use"},
        {"the lock file names a live program", Scene::LockFileOfALiveProgram, OpenFailure::Busy,
         "locked by"},
        {"a link planted where the lock file goes", Scene::LinkAtTheLockFile, OpenFailure::Other,
         "cannot take the lock file"},
        {"a plain file", Scene::NotATerminal, OpenFailure::Other, "not a serial port"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        std::unique_ptr<test::DevSim> sim;
        std::string path = dir.file("no-such-tty");
        if (row.scene != Scene::Missing && row.scene != Scene::NotATerminal) {
            sim = std::make_unique<test::DevSim>(kDevSim, std::vector<std::string>{"--quiet"});
            ASSERT_TRUE(sim->isReady()) << sim->error();
            path = sim->path();
        }
        int holder = -1;
        PosixSerialPort first;
        std::string lockFile;
        switch (row.scene) {
            case Scene::Missing:
                break;
            case Scene::DeviceLocked:
                holder = ::open(path.c_str(), O_RDWR | O_NOCTTY);
                ASSERT_GE(holder, 0);
                ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
                break;
            case Scene::OpenHere: {
                const OpenResult held = first.open(path);
                ASSERT_TRUE(held) << held.error;
                break;
            }
            case Scene::LockFileOfALiveProgram:
                lockFile = lockFileFor(path);
                if (lockFile.empty()) {
                    std::printf("skipped: /var/lock is not writable here\n");
                    continue;
                }
                std::ofstream(lockFile) << lockText(getpid(), ownProgram());
                break;
            case Scene::LinkAtTheLockFile:
                lockFile = lockFileFor(path);
                if (lockFile.empty()) {
                    std::printf("skipped: /var/lock is not writable here\n");
                    continue;
                }
                ASSERT_EQ(::symlink(dir.file("target").c_str(), lockFile.c_str()), 0);
                break;
            case Scene::NotATerminal:
                std::ofstream(path) << "text\n";
                break;
        }
        PosixSerialPort port;
        const OpenResult refused = port.open(path);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(refused.failure, row.failure);
        EXPECT_NE(refused.error.find(row.words), std::string::npos) << refused.error;
        EXPECT_FALSE(refused.error.empty());
        if (holder >= 0) {
            ::close(holder);
        }
        if (!lockFile.empty()) {
            struct stat left {};
            EXPECT_EQ(::lstat(lockFile.c_str(), &left), 0) << "someone else's lock file was taken";
            std::remove(lockFile.c_str());
        }
        EXPECT_FALSE(exists(dir.file("target"))) << "written through the planted link";
    }
}

// A program killed while it made its lock file leaves it empty or unreadable; one that died
// leaves its own. Nobody holds the device, so the lock is stale: it goes, and the port opens
// with a lock file of its own, as QLockFile writes it, gone again at the close.
TEST(PosixSerialPort, StaleLockFileIsTakenOver) {
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {{"empty", ""},
                          {"no process number", "garbage\nx\n"},
                          {"a program that ended", lockText(deadProcess(), ownProgram())},
                          {"its process id now another program's", lockText(getpid(), "other")}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test::DevSim sim(kDevSim, {"--quiet"});
        ASSERT_TRUE(sim.isReady()) << sim.error();
        const std::string file = lockFileFor(sim.path());
        if (file.empty()) {
            GTEST_SKIP() << "/var/lock is not writable here";
        }
        std::ofstream(file) << row.content;
        ASSERT_TRUE(exists(file));

        PosixSerialPort port;
        const OpenResult opened = port.open(sim.path());
        EXPECT_TRUE(opened) << opened.error;
        const std::vector<std::string> written = lines(file);
        ASSERT_GE(written.size(), 3u);
        EXPECT_EQ(written[0], std::to_string(getpid()));
        EXPECT_EQ(written[1], ownProgram());
        EXPECT_EQ(written[2], hostName());
        port.close();
        EXPECT_FALSE(exists(file));
        std::remove(file.c_str());
    }
}

// Refused for want of permission: sorted so, for the advice on joining the group.
TEST(PosixSerialPort, PermissionDeniedIsSorted) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the open as nobody";
    }
    test::DevSim sim(kDevSim, {"--quiet"});
    ASSERT_TRUE(sim.isReady()) << sim.error();
    // The terminal belongs to root and its group (tty, or root's), with no access for others.
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        PosixSerialPort port;
        const OpenResult opened = port.open(sim.path());
        _exit(opened.failure == OpenFailure::PermissionDenied ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused as permission denied";
}

}  // namespace
}  // namespace talpir::serial

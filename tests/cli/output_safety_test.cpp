// talpir-flash and the files it is given: no option destroys a file, no planted link is
// written through, no FIFO holds it, a terminal gets its settings back, a closed pipe costs
// output only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flash_helpers.h"
#include "support/devsim_fixture.h"
#include "support/spawn_util.h"
#include "support/subprocess.h"

extern char** environ;

namespace talpir::test {
namespace {

using namespace std::chrono_literals;

const std::string kFlash = TALPIR_FLASH;
const std::string kDevSim = TALPIR_DEVSIM;
const std::string kExamples = TALPIR_EXAMPLES_DIR;
constexpr char kDone[] = "Передача файла завершена.";

// A pseudo-terminal pair: a terminal that is no serial device, and nobody answering on it.
struct Pty {
    Pty() { ok = openpty(&master, &slave, name, nullptr, nullptr) == 0; }
    ~Pty() {
        close(master);
        close(slave);
    }
    // Whether anything was written to the terminal.
    bool heardAnything() const {
        pollfd ready{master, POLLIN, 0};
        return poll(&ready, 1, 0) > 0;
    }
    bool ok = false;
    int master = -1;
    int slave = -1;
    char name[256] = {};
};

std::string copyOfHello(const TempDir& dir) {
    const std::string path = dir.file("x.fwx");
    std::ofstream(path) << readText(kExamples + "/hello.fwx");
    return path;
}

// Each case names the files of one command line; the victim must come out byte for byte as it
// went in, and the terminal must hear nothing.
struct ClashCase {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&, const std::string& port)> args;
    const char* victim;  // in dir
};

void PrintTo(const ClashCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::string> writeArgs(const std::string& port, std::vector<std::string> rest) {
    std::vector<std::string> args{"write", "--port", port};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

const ClashCase kClashCases[] = {
    {"TraceIsTheUpdateFile",
     [](const TempDir& d, const std::string& p) {
         return writeArgs(p, {"--trace", d.file("x.fwx"), d.file("x.fwx")});
     },
     "x.fwx"},
    {"TraceIsTheUpdateFileByAnotherName",
     [](const TempDir& d, const std::string& p) {
         return writeArgs(p, {"--trace", d.path() + "/./x.fwx", d.file("x.fwx")});
     },
     "x.fwx"},
    {"LogIsAHardLinkOfTheUpdateFile",
     [](const TempDir& d, const std::string& p) {
         link(d.file("x.fwx").c_str(), d.file("hard").c_str());
         return writeArgs(p, {"--log", d.file("hard"), d.file("x.fwx")});
     },
     "x.fwx"},
    {"LogIsASymlinkToTheUpdateFile",
     [](const TempDir& d, const std::string& p) {
         symlink(d.file("x.fwx").c_str(), d.file("soft").c_str());
         return writeArgs(p, {"--log", d.file("soft"), d.file("x.fwx")});
     },
     "x.fwx"},
    {"TraceIsTheLog",
     [](const TempDir& d, const std::string& p) {
         std::ofstream(d.file("prod.log")) << "{\"earlier\":1}\n";
         return writeArgs(
             p, {"--log", d.file("prod.log"), "--trace", d.file("prod.log"), d.file("x.fwx")});
     },
     "prod.log"},
    {"TraceIsAHardLinkOfTheLog",
     [](const TempDir& d, const std::string& p) {
         std::ofstream(d.file("prod.log")) << "{\"earlier\":1}\n";
         link(d.file("prod.log").c_str(), d.file("trace").c_str());
         return writeArgs(
             p, {"--trace", d.file("trace"), "--log", d.file("prod.log"), d.file("x.fwx")});
     },
     "prod.log"},
    {"LogIsThePort",
     [](const TempDir& d, const std::string& p) {
         return writeArgs(p, {"--log", p, d.file("x.fwx")});
     },
     "x.fwx"},
    {"TraceIsALinkToThePort",
     [](const TempDir& d, const std::string& p) {
         symlink(p.c_str(), d.file("port-link").c_str());
         return writeArgs(p, {"--trace", d.file("port-link"), d.file("x.fwx")});
     },
     "x.fwx"},
    {"UpdateFileIsThePort", [](const TempDir&, const std::string& p) { return writeArgs(p, {p}); },
     "x.fwx"},
    {"SeveralPortsTraceIsTheUpdateFile",
     [](const TempDir& d, const std::string& p) {
         return writeArgs(p,
                          {"--port", d.file("other"), "--trace", d.file("x.fwx"), d.file("x.fwx")});
     },
     "x.fwx"},
    {"StationTraceIsTheUpdateFile",
     [](const TempDir& d, const std::string& p) {
         return std::vector<std::string>{"station", "--port",        p,
                                         "--trace", d.file("x.fwx"), d.file("x.fwx")};
     },
     "x.fwx"},
};

class Clash : public ::testing::TestWithParam<ClashCase> {};

TEST_P(Clash, UsageErrorAndNothingTouched) {
    const ClashCase& c = GetParam();
    TempDir dir;
    Pty pty;
    ASSERT_TRUE(pty.ok);
    copyOfHello(dir);
    const std::vector<std::string> args = c.args(dir, pty.name);
    const auto before = readFileBytes(dir.file(c.victim));
    ASSERT_FALSE(before.empty());
    const RunResult result = runProgram(kFlash, args);
    EXPECT_TRUE(result.exited(1)) << describe(result);
    EXPECT_NE(result.err.find("are the same file"), std::string::npos) << result.err;
    EXPECT_EQ(readFileBytes(dir.file(c.victim)), before);
    EXPECT_FALSE(pty.heardAnything());
}

INSTANTIATE_TEST_SUITE_P(Cases, Clash, ::testing::ValuesIn(kClashCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Another user's link in a shared folder (world-writable, sticky) leads to root's file: it is
// not followed. Only root can give a link to another user.
TEST(PlantedLink, RefusedBeforeSending) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can plant a link as another user";
    }
    constexpr uid_t kOther = 65534;
    for (const char* option : {"--log", "--trace"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        Pty pty;
        ASSERT_TRUE(pty.ok);
        const std::string shared = dir.file("shared");
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        const std::string secret = dir.file("secret");
        std::ofstream(secret) << "root's own\n";
        ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
        const std::string planted = shared + "/out";
        ASSERT_EQ(symlink(secret.c_str(), planted.c_str()), 0);
        ASSERT_EQ(lchown(planted.c_str(), kOther, kOther), 0);

        const RunResult result = runProgram(
            kFlash, writeArgs(pty.name, {"--timeout", "0.3", option, planted, copyOfHello(dir)}));
        EXPECT_TRUE(result.exited(1)) << describe(result);
        EXPECT_NE(result.err.find("belongs to another user"), std::string::npos) << result.err;
        EXPECT_EQ(readText(secret), "root's own\n");
        EXPECT_FALSE(pty.heardAnything());

        // The user's own link is followed.
        ASSERT_EQ(lchown(planted.c_str(), 0, 0), 0);
        const RunResult own = runProgram(
            kFlash, writeArgs(dir.file("no-port"), {option, planted, dir.file("x.fwx")}));
        EXPECT_TRUE(own.exited(3)) << describe(own);
        if (option == std::string("--log")) {
            EXPECT_NE(readText(secret).find("\"outcome\":\"port not opened\""), std::string::npos);
        }
        EXPECT_EQ(readText(secret).rfind("root's own\n", 0), 0u);
    }
}

// The device is programmed and says so; the lost record or trace makes the status 6.
TEST(FullOutput, DeviceOutcomeStandsStatusSaysLost) {
    for (const char* option : {"--log", "--trace"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        DevSim sim(kDevSim, {"--quiet", "--save", dir.file("saved.bin")});
        ASSERT_TRUE(sim.isReady()) << sim.error();
        const RunResult result =
            runProgram(kFlash, writeArgs(sim.path(), {option, "/dev/full", copyOfHello(dir)}));
        EXPECT_TRUE(result.exited(6)) << describe(result);
        EXPECT_NE(result.out.find(kDone), std::string::npos) << result.out;
        EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    }
}

// A FIFO with nobody at its other end: each command ends by itself, at once, saying why.
struct FifoCase {
    const char* name;
    std::vector<std::string> args;  // FIFO stands for the FIFO's path, FILE for an update file
    int exit;
};

void PrintTo(const FifoCase& c, std::ostream* os) {
    *os << c.name;
}

const FifoCase kFifoCases[] = {
    {"Info", {"info", "FIFO"}, 2},
    {"Dump", {"dump", "FIFO"}, 2},
    {"WriteFile", {"write", "--port", "PORT", "FIFO"}, 2},
    {"WriteFileSeveralPorts", {"write", "--port", "PORT", "--port", "PORT2", "FIFO"}, 2},
    {"Log", {"write", "--port", "PORT", "--log", "FIFO", "FILE"}, 1},
    {"Trace", {"write", "--port", "PORT", "--trace", "FIFO", "FILE"}, 1},
};

class Fifo : public ::testing::TestWithParam<FifoCase> {};

TEST_P(Fifo, EndsAtOnceSayingWhy) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        arg = arg == "FIFO"    ? fifo
              : arg == "FILE"  ? copyOfHello(dir)
              : arg == "PORT"  ? dir.file("port")
              : arg == "PORT2" ? dir.file("port2")
                               : arg;
    }
    RunOptions options;
    options.timeout = 10s;
    const RunResult result = runProgram(kFlash, args, options);
    EXPECT_FALSE(result.timedOut) << "still waiting on the FIFO at the deadline";
    EXPECT_TRUE(result.exited(GetParam().exit)) << describe(result);
    EXPECT_NE(result.err.find("not a regular file (a FIFO)"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, Fifo, ::testing::ValuesIn(kFifoCases),
                         [](const auto& param) { return std::string(param.param.name); });

// talpir-flash started with stdout and stderr as given (-1: closed) and SIGPIPE at its default.
class Flash {
public:
    Flash(const std::vector<std::string>& args, int out, int err) {
        std::vector<std::string> strings{kFlash};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv = pointers(strings);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (const auto& [from, to] : {std::pair{out, 1}, {err, 2}}) {
            if (from < 0) {
                posix_spawn_file_actions_addclose(&actions, to);
            } else {
                posix_spawn_file_actions_adddup2(&actions, from, to);
            }
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&m_pid, kFlash.c_str(), &actions, &attributes, argv.data(), environ) == 0) {
            m_pidFd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Flash() {
        if (m_pidFd >= 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            close(m_pidFd);
        }
    }
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    void signal(int number) { kill(m_pid, number); }
    // Its exit status (128 + signal), or nothing when it still runs after limit.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        pollfd exited{m_pidFd, POLLIN, 0};
        if (m_pidFd < 0 || poll(&exited, 1, static_cast<int>(limit.count())) <= 0) {
            return std::nullopt;
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        close(m_pidFd);
        m_pidFd = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    int m_pidFd = -1;
};

// Standard output into a pipe whose reader has gone, or standard output and error closed: the
// transfer still completes, its record is the one line of the log, the status is the device's
// (events of --json that never arrived count as a lost record).
TEST(Streams, ClosedPipeOrClosedStreams) {
    struct Case {
        const char* name;
        bool closedStreams;
        std::vector<std::string> extra;
        int exit;
    };
    const Case cases[] = {
        {"stdout's reader gone", false, {}, 0},
        {"stdout and stderr closed", true, {}, 0},
        {"stdout's reader gone, events lost", false, {"--json"}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool closedStreams = c.closedStreams;
        TempDir dir;
        DevSim sim(kDevSim, {"--quiet", "--save", dir.file("saved.bin")});
        ASSERT_TRUE(sim.isReady()) << sim.error();
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        close(pipeFds[0]);
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        std::vector<std::string> rest = c.extra;
        rest.insert(rest.end(), {"--log", dir.file("log"), copyOfHello(dir)});
        Flash flash(writeArgs(sim.path(), rest), closedStreams ? -1 : pipeFds[1],
                    closedStreams ? -1 : devNull);
        close(pipeFds[1]);
        close(devNull);
        EXPECT_EQ(flash.wait(20s), c.exit);
        const std::vector<std::string> lines = splitLines(readText(dir.file("log")));
        EXPECT_EQ(lines.size(), 1u) << readText(dir.file("log"));
        const auto record = JsonObject::parse(lines.empty() ? std::string() : lines[0]);
        EXPECT_TRUE(record && record->at("outcome") == "done") << readText(dir.file("log"));
    }
}

// Several ports: an interruption that comes once every transfer has ended (while the output
// waits on a full pipe) stops nothing, and the devices give the status.
TEST(SeveralPorts, InterruptAfterEveryTransferEndedLeavesTheStatusToTheDevices) {
    TempDir dir;
    DevSim a(kDevSim, {"--quiet"});
    DevSim b(kDevSim, {"--quiet"});
    ASSERT_TRUE(a.isReady() && b.isReady()) << a.error() << b.error();
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
    while (::write(out[1], "x", 1) == 1) {
    }
    fcntl(out[1], F_SETFL, 0);  // the program's first line now waits for the test to read
    const std::string log = dir.file("log");
    std::ofstream(log).close();
    const int changes = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(changes, log.c_str(), IN_MODIFY), 0);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Flash flash(writeArgs(a.path(), {"--port", b.path(), "--log", log, copyOfHello(dir)}), out[1],
                devNull);
    close(out[1]);
    close(devNull);

    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (splitLines(readText(log)).size() < 2) {  // a record is written once its transfer ended
        pollfd changed{changes, POLLIN, 0};
        ASSERT_GT(poll(&changed, 1, remainingMs(deadline)), 0)
            << "no two records: " << readText(log);
        char events[4096];
        ASSERT_GT(read(changes, events, sizeof events), 0);
    }
    close(changes);
    flash.signal(SIGINT);
    for (char buffer[4096];;) {  // let the output go
        pollfd readable{out[0], POLLIN, 0};
        ASSERT_GT(poll(&readable, 1, remainingMs(deadline)), 0);
        if (read(out[0], buffer, sizeof buffer) == 0) {
            break;
        }
    }
    close(out[0]);
    EXPECT_EQ(flash.wait(15s), 0);
}

// A terminal that is no serial device gets back the settings it had: nobody answers on it, the
// program gives up, and the terminal is as cooked as before.
TEST(Terminal, SettingsGivenBackAtClose) {
    Pty pty;
    ASSERT_TRUE(pty.ok);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_oflag |= OPOST;
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);

    const RunResult result =
        runProgram(kFlash, writeArgs(pty.name, {"--timeout", "0.3", kExamples + "/hello.fwx"}));
    EXPECT_TRUE(result.exited(5)) << describe(result);
    EXPECT_TRUE(pty.heardAnything()) << "the program used the terminal";
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

}  // namespace
}  // namespace talpir::test

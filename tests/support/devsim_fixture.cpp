// Runs talpir-devsim for a test (posix_spawn, its stdout read with deadlines), temporary
// directories for its --save files.
#include "support/devsim_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/spawn_util.h"

// The test's own environment, handed unchanged to the device by posix_spawn.
extern char** environ;

namespace talpir::test {

namespace {

using Clock = std::chrono::steady_clock;

// Default dispositions and no blocked signals in the device, whatever the test runner set.
void resetSignals(posix_spawnattr_t& attributes) {
    // Signals in this set start at their default action in the device, even when the test runner
    // ignores or catches them.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) {
        sigaddset(&defaults, signal);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // posix_spawn applies the sigdefault and sigmask set above only when these flags are set.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int outFd,
            std::string& error) {
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(strings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the device's stdout; stderr is not redirected, so it stays the
    // test's stderr.
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    resetSignals(attributes);
    pid_t pid = -1;
    const int result =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno, which is why result
    // goes to strerror.
    if (result != 0) {
        error = "cannot start " + program + ": " + std::strerror(result);
        return -1;
    }
    return pid;
}

// How many paths the device prints: the last --devices in args, or 1.
std::size_t devicesIn(const std::vector<std::string>& args) {
    // The last --devices wins: {"--devices", "4", "--devices=2"} gives 2; a trailing "--devices"
    // with no value is skipped.
    std::string value = "1";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--devices" && i + 1 < args.size()) {
            value = args[i + 1];
        } else if (args[i].starts_with("--devices=")) {
            value = args[i].substr(std::strlen("--devices="));
        }
    }
    std::size_t count = 1;
    // On a parse failure from_chars leaves count at 1, so "abc" gives 1, while "4x" parses as 4.
    std::from_chars(value.data(), value.data() + value.size(), count);
    // "--devices 0" would wait for no line at all, so it is raised to 1.
    return std::max<std::size_t>(count, 1);
}

}  // namespace

DevSim::DevSim(const std::string& program, const std::vector<std::string>& args,
               std::chrono::milliseconds startTimeout) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    m_pid = spawn(program, args, out[1], m_error);
    // The parent's write end must close, or the pipe would never hang up when the device exits and
    // waitForExit would always run into its deadline.
    close(out[1]);
    m_out = out[0];
    // When the paths do not come, the device is stopped and m_paths stays empty, so isReady() is
    // false; when spawn failed, m_error is already set.
    if (m_pid > 0 && !readPaths(devicesIn(args), startTimeout)) {
        stop();
    }
}

DevSim::~DevSim() {
    // stop() runs while m_out is still open, since waitForExit polls it.
    stop();
    if (m_out >= 0) {
        close(m_out);
    }
}

// The first count lines of the device's stdout are its pty paths.
bool DevSim::readPaths(std::size_t count, std::chrono::milliseconds timeout) {
    // One deadline for the whole read, so several short reads cannot stretch it past timeout.
    const auto deadline = Clock::now() + timeout;
    std::string text;
    // A read may bring several lines or part of one, so this counts newlines in all text read so
    // far; with count 2, "/dev/pts/3\n/dev/pts/4" still needs another read.
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < count) {
        pollfd fd{m_out, POLLIN, 0};
        if (poll(&fd, 1, remainingMs(deadline)) <= 0) {
            m_error = "talpir-devsim printed no path in time";
            return false;
        }
        char buffer[256];
        const ssize_t size = read(m_out, buffer, sizeof buffer);
        // A read of 0 is end of file: the device closed its stdout by exiting.
        if (size <= 0) {
            m_error = "talpir-devsim ended before printing its paths";
            return false;
        }
        text.append(buffer, size);
    }
    std::vector<std::string> paths;
    // At least count newlines are in text, so each find succeeds; output after the count-th
    // newline is dropped.
    for (std::size_t at = 0; paths.size() < count;) {
        const std::size_t end = text.find('\n', at);
        paths.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    m_paths = std::move(paths);
    return true;
}

const std::string& DevSim::path() const {
    // A static empty string, so the returned reference stays valid when no path is known.
    static const std::string none;
    return m_paths.empty() ? none : m_paths.front();
}

std::optional<int> DevSim::waitForExit(std::chrono::milliseconds timeout) {
    // A known exit code is returned again without waiting; a device that never started gives
    // nothing.
    if (m_exitCode || m_pid <= 0) {
        return m_exitCode;
    }
    // The device never closes its stdout, so the pipe's hang-up means it has exited.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd fd{m_out, POLLIN, 0};
        if (poll(&fd, 1, remainingMs(deadline)) <= 0) {
            return std::nullopt;
        }
        char buffer[256];
        // Output after the paths is read and thrown away until end of file or a read error, after
        // which waitpid in reap() is expected not to block long.
        if (read(m_out, buffer, sizeof buffer) <= 0) {
            break;
        }
    }
    m_exitCode = reap();
    return m_exitCode;
}

int DevSim::stop(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) {
        return -1;
    }
    // Once the exit code is known the process has been reaped, so no signal is sent to its pid.
    if (!m_exitCode) {
        kill(m_pid, SIGTERM);
        if (!waitForExit(timeout)) {
            kill(m_pid, SIGKILL);
            // The exit status after SIGKILL is collected to reap the process, but -1 is reported
            // instead.
            reap();
            m_exitCode = -1;
        }
    }
    return *m_exitCode;
}

int DevSim::reap() {
    int status = 0;
    pid_t result = 0;
    // waitpid is retried when a signal interrupts it; any other failure gives -1.
    while ((result = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (result < 0) {
        return -1;
    }
    if (WIFSIGNALED(status)) {
        // A device ended by SIGTERM, 15 on Linux, gives 143.
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talpir-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern in place; on failure m_path stays empty and the
    // destructor removes nothing.
    if (mkdtemp(pattern.data())) {
        m_path = pattern;
    }
}

TempDir::~TempDir() {
    if (!m_path.empty()) {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::vector<unsigned char> readFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace talpir::test

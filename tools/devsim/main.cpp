// talpir-devsim: simulated TALPIR devices on pseudo-terminals, for trying the programmer and
// for tests.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_server.h"
#include "options.h"
#include "simulated_device.h"

namespace {

using namespace talpir::devsim;

constexpr int kExitUsage = 1;  // bad command line or save file
constexpr int kExitPty = 2;    // a pty or its link cannot be set up, or failed

// Set by the stop signals, read by every device's thread.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
int g_wakeWrite = -1;  // write end of the pipe that wakes the devices' polls; never read

void requestStop() {
    g_stop = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(g_wakeWrite, &byte, 1);
}

void onStopSignal(int) {
    requestStop();
}

// Returns the pipe's read end, or -1.
int installStopSignals() {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    g_wakeWrite = wake[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return wake[0];
}

// While it lives, threads started are born with the stop signals blocked, so that the signals
// land in the main thread and every device learns of them through the pipe alone.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() {
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, &m_previous);
    }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t m_previous;
};

int openSaveFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(("devsim: cannot open " + path).c_str());
    }
    return fd;
}

using Devices = std::vector<std::unique_ptr<SimulatedDevice>>;

// Each device on a thread of its own; a failed one stops the others.
bool runDevices(const Devices& devices, int wakeRead) {
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    {
        const StopSignalsBlocked blocked;
        for (const auto& device : devices) {
            threads.emplace_back([&failed, &device, wakeRead] {
                if (device->run(g_stop, wakeRead) == DeviceServer::Outcome::Failed) {
                    failed = true;
                    requestStop();
                }
            });
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return !failed;
}

int serve(const Devices& devices) {
    for (const auto& device : devices) {
        std::string error;
        if (!device->plugIn(error)) {
            std::fprintf(stderr, "%s: %s\n", device->name().c_str(), error.c_str());
            return kExitPty;
        }
    }
    // Signals are caught before the paths are out, so whoever reads them may stop us at once.
    const int wakeRead = installStopSignals();
    if (wakeRead < 0) {
        std::perror("devsim: pipe");
        return kExitPty;
    }
    for (const auto& device : devices) {
        std::printf("%s\n", device->path().c_str());
    }
    std::fflush(stdout);
    return runDevices(devices, wakeRead) ? 0 : kExitPty;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "talpir-devsim: %s\n%s", error.c_str(), usageText());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("talpir-devsim " TALPIR_VERSION);
        return 0;
    }
    Devices devices;
    for (std::uint32_t index = 0; index < options.devices; ++index) {
        int saveFd = -1;
        if (!options.savePath.empty()) {
            saveFd = openSaveFile(devicePath(options.savePath, index, options.devices));
            if (saveFd < 0) {
                return kExitUsage;
            }
        }
        devices.push_back(std::make_unique<SimulatedDevice>(options, index, saveFd));
    }
    return serve(devices);
}

// talpir-flash station: device after device on every port, until Ctrl+C.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "cli/cli.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/port_board.h"
#include "cli/transfer_job.h"

namespace talpir::cli {

namespace {

// Both waits sleep this long between tries, so a stop, a new device or a removal is noticed within
// about one interval plus one probe.
constexpr auto kProbeInterval = std::chrono::milliseconds(200);  // how often a port is tried

// Enter on the standard input, counted, for ports on a fixed cable.
class EnterKey {
public:
    EnterKey() = default;
    EnterKey(const EnterKey&) = delete;
    EnterKey& operator=(const EnterKey&) = delete;
    // A reader still waiting for a key is left to the process's end (it holds its counts
    // itself). One that has ended is joined: with the MinGW thread library a detached thread
    // that ends while a port's thread starts can keep that one from ever running.
    ~EnterKey() {
        if (m_reader.joinable()) {
            if (m_keys->closed.load()) {
                m_reader.join();
            } else {
                m_reader.detach();
            }
        }
    }

    void start() {
        // The lambda holds its own share of Keys, so a detached reader can keep counting after the
        // EnterKey is gone.
        m_reader = std::thread([keys = m_keys] {
            for (int c; (c = std::getchar()) != EOF;) {
                if (c == '\n') {
                    ++keys->presses;
                }
            }
            // Set at the end of input; stopping() then ends every port's loop, so closing standard
            // input ends the station when Enter mode is on.
            keys->closed = true;
        });
    }
    unsigned presses() const { return m_keys->presses.load(); }
    bool closed() const { return m_keys->closed.load(); }

private:
    struct Keys {
        std::atomic<unsigned> presses{0};
        std::atomic<bool> closed{false};
    };
    // Shared between the owner and the reader thread; both fields are atomic because port threads
    // read them while the reader writes.
    std::shared_ptr<Keys> m_keys = std::make_shared<Keys>();
    std::thread m_reader;
};

struct Counts {
    unsigned good = 0;
    unsigned failed = 0;

    std::string text() const {
        return "good " + std::to_string(good) + ", failed " + std::to_string(failed);
    }
};

class Station {
public:
    // One Counts per port, indexed like args.ports.
    Station(JobContext& context, const StationArgs& args)
        : m_context(context), m_args(args), m_board(args.ports), m_counts(args.ports.size()) {}

    // Runs one servePort body per port under runWithBoard, then prints each port's counts to the
    // status stream and picks the exit: an interruption first, then an ambiguous selector, else
    // kExitOk, however many devices failed.
    int run() {
        if (m_args.next == NextDevice::Enter) {
            m_enter.start();
        }
        std::FILE* status = m_context.statusStream();
        BoardDrawer drawer(stderr, status, hasCursorControl(stderr));
        std::vector<std::function<void()>> bodies;
        for (std::size_t i = 0; i < m_args.ports.size(); ++i) {
            bodies.push_back([this, i] { servePort(i); });
        }
        runWithBoard(std::move(bodies), m_board, drawer);
        // Printed after runWithBoard has returned, once the port loops have ended, e.g. "COM3:
        // good 2, failed 1".
        for (std::size_t i = 0; i < m_args.ports.size(); ++i) {
            std::fprintf(status, "%s: %s\n", m_args.ports[i].c_str(), m_counts[i].text().c_str());
        }
        std::fflush(status);
        if (interrupted()) {
            std::fputs("talpir-flash station: interrupted, every port is closed\n", stderr);
            return outputsExit(m_context, "station", interruptExit());
        }
        if (m_unresolved) {
            std::fputs(
                "talpir-flash station: a --port selector matches several ports; every port "
                "is closed\n",
                stderr);
            return outputsExit(m_context, "station", kExitUsage);
        }
        return outputsExit(m_context, "station", kExitOk);
    }

private:
    // One port's ambiguous selector stops every port, since m_unresolved is shared.
    bool stopping() const { return interrupted() || m_enter.closed() || m_unresolved; }

    // A selector that several ports match would program whichever came first: the station
    // stops, as for any usage error, and says which ports those are.
    void unresolved(std::size_t i, const std::string& text) {
        m_board.message(i, true, text);
        m_unresolved = true;
    }

    void pause() { std::this_thread::sleep_for(kProbeInterval); }

    // Until the port opens; false when the station stops first.
    bool waitForDevice(std::size_t i) {
        // The permission advice is posted once per wait rather than every interval.
        bool told = false;
        while (!stopping()) {
            std::string error;
            const link::OpenFailure failure =
                probePort(m_context.provider, m_args.ports[i], &error);
            if (failure == link::OpenFailure::None) {
                return true;
            }
            // An ambiguous selector will not resolve by waiting, so the wait ends at once.
            if (failure == link::OpenFailure::Unresolved) {
                unresolved(i, error);
                return false;
            }
            if (failure == link::OpenFailure::PermissionDenied && !told) {
                m_board.message(i, true,
                                "permission denied: this user may not use serial ports; run\n"
                                "    sudo usermod -aG dialout $USER\n"
                                "then log out and in again");
                told = true;
            }
            pause();
        }
        return false;
    }

    // Until the port has gone (or Enter was pressed, on a fixed cable).
    bool waitForNext(std::size_t i, unsigned presses) {
        while (!stopping()) {
            if (m_args.next == NextDevice::Enter) {
                // Any change from the count taken after the transfer means a press since then;
                // presses made during the transfer are not taken as one.
                if (m_enter.presses() != presses) {
                    return true;
                }
            } else {
                const link::OpenFailure failure = probePort(m_context.provider, m_args.ports[i]);
                // PermissionDenied and a successful open both mean the device is still there, so
                // only these two failures count as gone.
                if (failure == link::OpenFailure::NotFound || failure == link::OpenFailure::Other) {
                    return true;
                }
            }
            pause();
        }
        return false;
    }

    void servePort(std::size_t i) {
        const std::string& port = m_args.ports[i];
        Counts& counts = m_counts[i];
        while (!stopping()) {
            m_board.note(i, counts.text() + "; waiting for a device");
            // Device numbers run over both tallies: after 3 good and 1 failed the port is ready
            // for device 5.
            m_board.message(i, false,
                            "ready for device " + std::to_string(counts.good + counts.failed + 1));
            if (!waitForDevice(i)) {
                break;
            }
            putEvent(m_context, "arrived", port,
                     JsonMembers().count("device", counts.good + counts.failed + 1));
            m_board.note(i, counts.text() + "; programming");
            BoardHost host(m_board, i, port);
            const JobResult result = runJob(m_context, port, host);
            m_board.stopped(i);
            const link::Outcome outcome = result.report.outcome;
            if (outcome == link::Outcome::Aborted) {
                // An interrupted transfer is counted neither good nor failed.
                break;
            }
            if (outcome == link::Outcome::PortNotOpened) {
                if (result.report.portFailure == link::OpenFailure::Unresolved) {
                    unresolved(i, result.report.portError);
                    break;
                }
                putEvent(m_context, "left", port);
                continue;  // gone again before the transfer: no device was served
            }
            (outcome == link::Outcome::Done ? counts.good : counts.failed) += 1;
            // Only Done was counted as good; every other outcome reaching that tally, such as an
            // echo mismatch or a lost connection, counted as failed.
            m_board.message(i, false, counts.text());
            if (m_args.next == NextDevice::Enter) {
                m_board.message(i, false, "press Enter when the next device is connected");
            }
            // Sampled after the transfer, so waitForNext moves on only for a press made from here
            // on.
            const unsigned presses = m_enter.presses();
            m_board.note(i,
                         counts.text() + "; last " + link::outcomeName(outcome) +
                             (m_args.next == NextDevice::Enter ? "; press Enter for the next device"
                                                               : "; waiting for the device to go"));
            if (!waitForNext(i, presses)) {
                break;
            }
            putEvent(m_context, "left", port);
        }
        m_board.note(i, counts.text() + "; stopped");
    }

    JobContext& m_context;
    const StationArgs& m_args;
    PortBoard m_board;
    std::vector<Counts> m_counts;  // each written by its port's thread only
    EnterKey m_enter;
    // Atomic because any port's thread may set it while all of them read it through stopping().
    std::atomic<bool> m_unresolved{false};
};

}  // namespace

int runStation(serial::PortProvider& provider, const StationArgs& args) {
    prepareConsole();
    JobContext context(provider, args);
    // A value here is an exit status from a failed preparation; the third argument is true, as
    // write passes it for more than one port.
    if (const std::optional<int> status = prepareJobs(context, "station", true)) {
        return *status;
    }
    // Installed only after preparation has succeeded.
    installInterruptHandler();
    Station station(context, args);
    return station.run();
}

}  // namespace talpir::cli

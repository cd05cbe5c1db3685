// Stop latency: from the stop request to the port released, for talpir-flash and the window,
// in the middle of a 2 KiB block on a line at the real pace. talpir-flash gets SIGINT, the
// window a confirmed abort.
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>

#include "bench_link.h"
#include "bench_window.h"
#include "pty_open_watch.h"

namespace talpir::bench {

namespace {

constexpr int kInterruptedStatus = 130;     // talpir-flash after Ctrl-C
constexpr std::size_t kStopPayload = 2046;  // 2 KiB blocks: 2048 bytes on the wire
// The echoes and the answer of one block at the line's pace: 2049 characters of 10 bits.
constexpr double kBlockMs = (kStopPayload + 3) * 10 * 1000.0 / kBaud;
// The stop comes half-way through block 1 (the first, 0, is taken by then).
constexpr auto kIntoBlock = std::chrono::milliseconds(static_cast<int>(kBlockMs / 2));
constexpr auto kEndDeadline = std::chrono::seconds(5);  // for the port to close after a stop
constexpr auto kAbortDeadline = std::chrono::seconds(30);
constexpr char kBlockOne[] = "block 1 send 0 ";  // talpir-devsim --verbose, as it takes block 1

double msBetween(Clock::time_point from, Clock::time_point to) {
    return 1000 * secondsBetween(from, to);
}

// devsim logs a block as it takes it, in one piece from the pseudo-terminal; its echoes then
// go out at the line's pace. So that line is when the block went out.
std::optional<Clock::time_point> blockOneTaken(DevSim& devsim, std::size_t from,
                                               Clock::time_point deadline) {
    const auto line = devsim.log().waitFor(
        [](const TimedLine& l) { return l.text.find(kBlockOne) != std::string::npos; }, deadline,
        from);
    return line ? std::optional(line->at) : std::nullopt;
}

// How far into the block the stop came; false (and said) when it was not in the middle.
bool midBlock(double intoMs) {
    if (intoMs < 0 || intoMs > kBlockMs - 100) {
        return fail(format("the stop came %.1f ms into a block of %.0f ms", intoMs, kBlockMs));
    }
    return true;
}

struct StopTimes {
    std::vector<double> releasedMs;  // the request to the port released
    std::vector<double> endMs;       // the request to the process ended, or the window idle
    std::vector<double> intoMs;      // how far into the block the request came
};

// One interrupt in the middle of block 1.
bool interruptFlash(const Context& context, DevSim& devsim, const std::string& file,
                    StopTimes& times) {
    const std::size_t from = devsim.logSize();
    PortWatch watch(devsim.port());
    if (!watch.watching()) {
        return fail("cannot watch " + devsim.port());
    }
    ChildOptions options;
    options.captureErr = true;  // its progress lines
    Child flash({context.flash(), "write", "--port", devsim.port(), file}, options);
    const auto taken = blockOneTaken(devsim, from, Clock::now() + kStartDeadline);
    if (!taken) {
        return fail("talpir-flash did not reach block 1");
    }
    std::this_thread::sleep_until(*taken + kIntoBlock);
    const Clock::time_point request = Clock::now();
    flash.signal(SIGINT);
    const auto released = watch.releasedAt(request, Clock::now() + kEndDeadline);
    const Usage usage = flash.wait(Clock::now() + kEndDeadline);
    if (!released || !usage.exited || usage.status != kInterruptedStatus) {
        return fail("talpir-flash did not stop as asked (status " + std::to_string(usage.status) +
                    ")");
    }
    times.intoMs.push_back(msBetween(*taken, request));
    times.releasedMs.push_back(msBetween(request, *released));
    times.endMs.push_back(msBetween(request, usage.ended));
    note(
        format("talpir-flash interrupted %.1f ms into block 1: port released after %.2f ms, "
               "exited after %.2f ms",
               times.intoMs.back(), times.releasedMs.back(), times.endMs.back()));
    return midBlock(times.intoMs.back());
}

// One confirmed abort in the window, which the driver makes half-way through block 1.
bool abortWindow(const std::string& exe, DevSim& devsim, const std::string& file,
                 StopTimes& times) {
    const std::size_t from = devsim.logSize();
    PortWatch watch(devsim.port());
    if (!watch.watching()) {
        return fail("cannot watch " + devsim.port());
    }
    const DriverRun run =
        runDriver(exe, "abort", devsim.port(), file, Clock::now() + kAbortDeadline);
    if (!run.ok || run.values.count("abort_ns") == 0 || run.values.count("idle_ns") == 0) {
        return fail("the window did not abort as asked");
    }
    const Clock::time_point request = fromMonotonicNs(std::stoll(run.values.at("abort_ns")));
    const Clock::time_point idle = fromMonotonicNs(std::stoll(run.values.at("idle_ns")));
    const auto taken = blockOneTaken(devsim, from, Clock::now());
    const auto released = watch.releasedAt(request, Clock::now() + kEndDeadline);
    if (!taken || !released) {
        return fail("no block 1 or no release seen around the window's abort");
    }
    times.intoMs.push_back(msBetween(*taken, request));
    times.releasedMs.push_back(msBetween(request, *released));
    times.endMs.push_back(msBetween(request, idle));
    note(
        format("window aborted %.1f ms into block 1: port released after %.2f ms, idle after "
               "%.2f ms",
               times.intoMs.back(), times.releasedMs.back(), times.endMs.back()));
    return midBlock(times.intoMs.back());
}

}  // namespace

bool measureStop(const Context& context) {
    const ImageFiles files = prepareImage(context, "stop", kSmallImage, kStopPayload);
    DevSim devsim(context, {"--baud", std::to_string(kBaud), "--verbose"});
    if (!devsim.ready()) {
        return fail("talpir-devsim did not start");
    }
    StopTimes times;
    for (int run = 0; run < context.runs; ++run) {
        if (!interruptFlash(context, devsim, files.text, times)) {
            return false;
        }
    }
    putResult("stop_flash_close_ms", median(times.releasedMs), 2);
    putResult("stop_flash_exit_ms", median(times.endMs), 2);
    putResult("stop_flash_into_ms", median(times.intoMs), 1);
    putResult("stop_block_ms", kBlockMs, 1);
    return true;
}

bool measureWindowStop(const Context& context) {
    const ImageFiles files = prepareImage(context, "stop", kSmallImage, kStopPayload);
    DevSim devsim(context, {"--baud", std::to_string(kBaud), "--verbose"});
    if (!devsim.ready()) {
        return fail("talpir-devsim did not start");
    }
    const std::string exe = prepareWindow(context, devsim.port(), files.text);
    StopTimes times;
    for (int run = 0; run < context.runs; ++run) {
        if (!abortWindow(exe, devsim, files.text, times)) {
            return false;
        }
    }
    putResult("stop_window_close_ms", median(times.releasedMs), 2);
    putResult("stop_window_idle_ms", median(times.endMs), 2);
    putResult("stop_window_into_ms", median(times.intoMs), 1);
    return true;
}

}  // namespace talpir::bench

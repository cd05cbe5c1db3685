// Line efficiency of talpir-flash on a line paced at 38400 baud, and its processor share;
// again with a USB adapter's latency timer on the way back.
#include <cstdio>
#include <string>

#include "bench_link.h"

namespace talpir::bench {

namespace {

constexpr std::size_t kPayloads[] = {64, 256, 1024, 2046};  // from small to the largest block
constexpr auto kRunSlack = std::chrono::seconds(30);        // beyond twice the line's bound, a hang
constexpr int kAdapterLatencyMs = 16;  // an FTDI adapter's latency timer unless lowered

// Runs talpir-flash over the 64 KiB image of payload-byte blocks; results named by key, over
// a line the device reaches through a USB adapter with the given latency timer (0: none).
bool measurePayload(const Context& context, std::size_t payload, int latencyMs,
                    const std::string& key) {
    const std::string size = std::to_string(payload);
    const ImageFiles files = prepareImage(context, "line-" + size, kSmallImage, payload);
    // Behind an adapter every answer can come one latency late: the line's time plus that.
    const double bound = lineBoundSeconds(files.image, kBaud) +
                         static_cast<double>(files.image.wireSizes.size()) * latencyMs / 1000.0;
    std::vector<std::string> args{"--baud", std::to_string(kBaud)};
    if (latencyMs > 0) {
        args.insert(args.end(), {"--latency", std::to_string(latencyMs)});
    }
    DevSim devsim(context, args);
    if (!devsim.ready()) {
        return fail("talpir-devsim did not start");
    }
    std::vector<double> walls;
    std::vector<double> shares;
    for (int run = 1; run <= context.runs; ++run) {
        Child flash({context.flash(), "write", "--port", devsim.port(), files.text}, {});
        const auto deadline =
            Clock::now() +
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(2 * bound)) +
            kRunSlack;
        const Usage usage = flash.wait(deadline);
        if (!endedWith(usage, 0, "talpir-flash write")) {
            return false;
        }
        walls.push_back(usage.wallSeconds());
        shares.push_back(usage.cpuSeconds / usage.wallSeconds());
        note(format("%zu-byte blocks, run %d: %.3f s (bound %.3f s), processor %.3f %%", payload,
                    run, usage.wallSeconds(), bound, 100 * shares.back()));
    }
    putResult(key + "_blocks", static_cast<double>(files.image.wireSizes.size()), 0);
    putResult(key + "_bound_s", bound, 3);
    putResult(key + "_wall_s", median(walls), 3);
    putResult(key + "_eff", bound / median(walls), 4);
    if (payload == kUsualPayload && latencyMs == 0) {
        putResult("cpu_flash_pct", 100 * median(shares), 3);
    }
    return true;
}

}  // namespace

bool measureLine(const Context& context) {
    for (const std::size_t payload : kPayloads) {
        if (!measurePayload(context, payload, 0, "line_" + std::to_string(payload))) {
            return false;
        }
    }
    return true;
}

bool measureLatency(const Context& context) {
    return measurePayload(context, kUsualPayload, kAdapterLatencyMs,
                          "latency_" + std::to_string(kUsualPayload));
}

}  // namespace talpir::bench

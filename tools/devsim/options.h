// Command line of talpir-devsim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "faults.h"

namespace talpir::devsim {

enum class Verbosity { Quiet, Normal, Verbose };

struct Options {
    Faults faults;
    std::optional<std::uint64_t> hangupAfter;  // bytes received before the line hangs up
    std::uint32_t baud = 0;                    // 0: echo as fast as the pty takes it
    std::uint32_t latencyMs = 0;               // USB adapter's latency timer; 0: no adapter
    std::uint32_t devices = 1;                 // simulated devices, each on a pty of its own
    std::optional<std::uint32_t> replugAfter;  // transfers before the device vanishes
    std::uint32_t replugDelayMs = 500;         // how long it stays away before it comes back
    std::string linkPath;                      // with several devices: PATH.0, PATH.1...
    std::string savePath;                      // with several devices: FILE.0, FILE.1...
    Verbosity verbosity = Verbosity::Normal;
    bool help = false;
    bool version = false;
};

inline constexpr std::uint32_t kMostDevices = 64;     // one thread and one pty each
inline constexpr std::uint32_t kMostLatencyMs = 255;  // an FTDI adapter's timer goes no higher

// Fills options from argv; false with error set on a usage error.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);
const char* usageText();

// The name of device index's link or save file made from base: base itself with one device,
// base.index with several.
std::string devicePath(const std::string& base, std::uint32_t index, std::uint32_t devices);

}  // namespace talpir::devsim

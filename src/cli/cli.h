// talpir-flash: the commands, their parsed arguments and the exit codes they share.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "link/transfer_engine.h"
#include "serial/port_provider.h"

namespace talpir::cli {

enum Exit : int {
    kExitOk = 0,
    kExitUsage = 1,       // also: no memory for the image, a log that cannot be opened
    kExitBadFile = 2,     // cannot be opened or read, damaged, empty or too large
    kExitPort = 3,        // the port could not be opened
    kExitRefused = 4,     // echo mismatch, version error, fourth refusal
    kExitLinkLost = 5,    // connection lost, or no answer within --timeout
    kExitRecordLost = 6,  // every device done, but a log record or the trace is not written
    kExitHangUp = 129,    // the terminal went away (SIGHUP)
    kExitInterrupted = 130,
};

// What write and station share.
struct TransferArgs {
    std::vector<std::string> ports;
    std::string file;
    std::optional<std::chrono::milliseconds> timeout;
    // Silence before the first block, in place of the port's own figure; none: the port's.
    std::optional<std::chrono::milliseconds> quietTime;
    std::string logPath;       // empty: no log
    std::string tracePath;     // empty: no trace
    std::string expectSha256;  // lower-case hex; empty: any image
    bool json = false;         // events as JSON lines on stdout, every text on stderr
};

enum class NextDevice { Unplug, Enter };

struct StationArgs : TransferArgs {
    NextDevice next = NextDevice::Unplug;
};

int runInfo(const std::string& path);
int runDump(const std::string& path);
int runWrite(serial::PortProvider& ports, const TransferArgs& args);
int runStation(serial::PortProvider& ports, const StationArgs& args);
// Every port with its details, readable at 80 columns; json: one JSON object a line.
int runPorts(serial::PortProvider& ports, bool json);

// The exit status a transfer's outcome ends with.
int exitStatus(link::Outcome outcome);
// The same, but a device selector that chose no one port (several match) is a usage error.
int exitStatus(const link::TransferReport& report);
// Of two exit statuses, the one to end with: an interruption first, then
// 5 > 4 > 3 > 2 > 1 (what may have left a device half-programmed before what left it alone).
int worseExit(int a, int b);

}  // namespace talpir::cli

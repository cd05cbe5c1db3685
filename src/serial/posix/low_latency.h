// Low latency on a serial port whose driver offers it (Linux: a USB adapter's driver then
// passes bytes on at once instead of at its latency timer, 1 ms instead of 16 with FTDI).
#pragma once

namespace talpir::serial {

// What was changed on a port, so that close can give its own setting back.
struct LatencyChange {
    bool changed = false;  // the port was not at low latency and now is
};

// The driver's flags with low latency asked for.
int withLowLatency(int flags);
// The driver's flags at close: the low-latency bit as it was before the open, the rest as now.
int restoredLatency(int flagsNow, const LatencyChange& change);

// Asks the driver of the terminal fd for low latency. A driver without the setting (a
// pseudo-terminal, a native port's driver that refuses it): nothing changes, silently.
LatencyChange requestLowLatency(int fd);
// Gives back the port's own setting; harmless when nothing was changed.
void restoreLatency(int fd, const LatencyChange& change);

}  // namespace talpir::serial

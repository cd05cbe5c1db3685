// How long the line must stay silent before the first block, from what the system knows of
// the port: an adapter that holds the device's bytes back needs a longer silence.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "serial/port_info.h"

namespace talpir::serial {

// A line that holds nothing back (a native UART, a pseudo-terminal): about 8 characters at
// 38400 baud.
inline constexpr std::chrono::milliseconds kQuietOnDirectLine{2};
// A USB adapter whose latency timer nobody tells (CH340, CP210x, CDC ACM): twice the 16 ms
// an FTDI adapter holds bytes by default.
inline constexpr std::chrono::milliseconds kQuietOnUnknownAdapter{32};

// Not on USB: kQuietOnDirectLine. A USB adapter with a known latency timer: two timers (an
// echo may be held a whole timer, and the silence must outlast it), at least
// kQuietOnDirectLine. Any other USB adapter: kQuietOnUnknownAdapter.
std::chrono::milliseconds quietTimeFor(const PortInfo& port);
// The same for a port as the operator named it (its name, its device path, or a selector),
// looked up in ports; a port not among them is taken for a direct line.
std::chrono::milliseconds quietTimeFor(const std::string& name, const std::vector<PortInfo>& ports);

}  // namespace talpir::serial

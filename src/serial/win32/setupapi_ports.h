// The serial ports of this Windows machine with what the system knows of them: SetupAPI's
// devices, and the registry's port map for the ports no device stands for.
#pragma once

#include <string>
#include <vector>

#include "serial/port_info.h"

namespace talpir::serial {

// Every serial port present (the Ports class and the devices offering a COM port interface;
// printer ports left out), with its friendly name ("USB-SERIAL CH340 (COM5)"), manufacturer,
// USB ids from the hardware id, serial number from the instance id (a composite device's from
// its parent), location path, and an FTDI adapter's latency timer. Ports only the registry's
// SERIALCOMM map knows (Wine's COM links, some virtual port drivers) come with their names
// alone. Sorted as operators count: COM2 before COM10.
std::vector<PortInfo> listSerialPorts();

// A latency timer above this holds every block's answer back that long.
inline constexpr int kLatencyAdviceAboveMs = 2;

// How to lower the port's latency timer, when the system told it and it is above the limit;
// empty otherwise.
std::string latencyAdvice(const PortInfo& port);

}  // namespace talpir::serial

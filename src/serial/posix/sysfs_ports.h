// The serial ports of a Linux machine as sysfs describes them, read without opening any device.
#pragma once

#include <string>
#include <vector>

#include "serial/port_info.h"

namespace talpir::serial {

// Every tty under sysRoot/class/tty that a device backs, with what sysfs tells of it (USB ids,
// strings, hub location, an FTDI adapter's latency timer); devices lie under devRoot. Ordered
// by portNameLess.
std::vector<PortInfo> sysfsPorts(const std::string& sysRoot = "/sys",
                                 const std::string& devRoot = "/dev");

}  // namespace talpir::serial

// The serial ports of a Linux machine as sysfs describes them, read without opening any device.
#pragma once

#include <string>
#include <vector>

#include "serial/port_info.h"

namespace talpir::serial {

// Every tty under sysRoot/class/tty that a device backs, with what sysfs tells of it (USB ids,
// strings, hub location, an FTDI adapter's latency timer); devices lie under devRoot. Ordered
// by portNameLess.
std::vector<PortInfo> sysfsPorts(const std::string& sysRoot, const std::string& devRoot);

// The same under /sys and /dev, or under the roots TALPIR_SYSFS_ROOT and TALPIR_DEV_ROOT name
// when set: a test points the lookup at a tree of its own, as udev's SYSFS_PATH does.
std::vector<PortInfo> sysfsPorts();

}  // namespace talpir::serial

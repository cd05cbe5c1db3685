// The serial ports present on this Windows machine, for the port lists.
#pragma once

#include <string>
#include <vector>

namespace talpir::serial {

// The ports the system knows now (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), such as "COM3",
// sorted by number; empty when there are none or the key cannot be read.
std::vector<std::string> presentSerialPorts();

}  // namespace talpir::serial

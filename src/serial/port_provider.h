// The serial ports of this machine as every face sees them: which are there, and a port to open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "serial/port_info.h"

namespace talpir::serial {

class PortProvider {
public:
    virtual ~PortProvider() = default;

    // The ports present now with what the system knows of each, ordered as by portNameLess.
    virtual std::vector<PortInfo> listPorts() = 0;
    // A closed port that opens by name (as the operator typed it); it may run on any thread.
    virtual std::unique_ptr<link::SerialPort> makePort() = 0;
    // How to lower a port's latency timer where this system's way is known and it is too
    // high; empty otherwise.
    virtual std::string latencyAdvice(const PortInfo& /*port*/) { return {}; }
};

// This platform's provider; one definition a platform, in its adapter folder.
std::unique_ptr<PortProvider> makePortProvider();

}  // namespace talpir::serial

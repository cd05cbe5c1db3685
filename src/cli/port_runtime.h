// The serial-port layer of this platform as the command line sees it: ports to open, the ports
// present, and threads that may drive a port.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/serial_port.h"

namespace talpir::cli {

using OpenFailure = link::OpenFailure;

// A port as `talpir-flash ports` lists it.
struct PortInfo {
    std::string name;         // what to give to --port
    std::string description;  // empty when unknown
    std::string usbId;        // "vvvv:pppp" (hex), empty when unknown
    std::string location;     // the device path
};

// One per process, made in main before any port is used (Qt wants its application object
// first); one file per platform.
class PortRuntime {
public:
    virtual ~PortRuntime() = default;

    virtual std::unique_ptr<link::SerialPort> makePort() = 0;
    // Why the last open of port failed (a port made by makePort).
    virtual OpenFailure openFailure(const link::SerialPort& port) = 0;
    virtual std::vector<PortInfo> listPorts() = 0;
    // Runs every body on a thread of its own that may drive a port, and returns when all have
    // ended; all they did is then seen by the caller, by race checkers too.
    virtual void runConcurrently(std::vector<std::function<void()>> bodies) = 0;
};

std::unique_ptr<PortRuntime> makePortRuntime();

}  // namespace talpir::cli

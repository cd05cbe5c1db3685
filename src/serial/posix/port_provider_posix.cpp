// The provider on POSIX systems: terminals opened with termios, the list from sysfs.
#include "serial/port_provider.h"
#include "serial/posix/posix_serial_port.h"
#include "serial/posix/sysfs_ports.h"

namespace talpir::serial {

namespace {

class PosixPortProvider : public PortProvider {
public:
    std::vector<PortInfo> listPorts() override { return sysfsPorts(); }
    std::unique_ptr<link::SerialPort> makePort() override {
        return std::make_unique<PosixSerialPort>();
    }
};

}  // namespace

std::unique_ptr<PortProvider> makePortProvider() {
    return std::make_unique<PosixPortProvider>();
}

}  // namespace talpir::serial

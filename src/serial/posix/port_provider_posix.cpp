// The provider on POSIX systems: terminals opened with termios, the list from sysfs.
#include "serial/port_provider.h"
#include "serial/posix/posix_serial_port.h"
#include "serial/posix/sysfs_ports.h"
#include "serial/selecting_port.h"

namespace talpir::serial {

namespace {

class PosixPortProvider : public PortProvider {
public:
    std::vector<PortInfo> listPorts() override { return sysfsPorts(); }
    // A device selector for a name is looked up in sysfs at every open.
    std::unique_ptr<link::SerialPort> makePort() override {
        return std::make_unique<SelectingPort>(std::make_unique<PosixSerialPort>(),
                                               [] { return sysfsPorts(); });
    }
};

}  // namespace

std::unique_ptr<PortProvider> makePortProvider() {
    return std::make_unique<PosixPortProvider>();
}

}  // namespace talpir::serial

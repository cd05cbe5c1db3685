// The provider on Windows: Win32 ports, the list SetupAPI and the registry's map give.
#include "serial/port_provider.h"
#include "serial/selecting_port.h"
#include "serial/win32/setupapi_ports.h"
#include "serial/win32/win32_serial_port.h"

namespace talpir::serial {

namespace {

class Win32PortProvider : public PortProvider {
public:
    std::vector<PortInfo> listPorts() override { return listSerialPorts(); }
    // A device selector for a name is looked up at every open: FTDI's driver gives a replugged
    // adapter the COM number of its chip's serial, others a new one.
    std::unique_ptr<link::SerialPort> makePort() override {
        return std::make_unique<SelectingPort>(std::make_unique<Win32SerialPort>(),
                                               [] { return listSerialPorts(); });
    }
    std::string latencyAdvice(const PortInfo& port) override { return serial::latencyAdvice(port); }
};

}  // namespace

std::unique_ptr<PortProvider> makePortProvider() {
    return std::make_unique<Win32PortProvider>();
}

}  // namespace talpir::serial

// The provider on Windows: Win32 ports, the names the registry's map holds.
#include "serial/port_provider.h"
#include "serial/win32/present_ports.h"
#include "serial/win32/win32_serial_port.h"

namespace talpir::serial {

namespace {

class Win32PortProvider : public PortProvider {
public:
    // The registry knows names only: no description or USB id without the setup API.
    std::vector<PortInfo> listPorts() override {
        std::vector<PortInfo> ports;
        for (const std::string& name : presentSerialPorts()) {
            PortInfo port;
            port.name = name;
            port.systemLocation = "\\\\.\\" + name;
            ports.push_back(std::move(port));
        }
        return ports;
    }
    std::unique_ptr<link::SerialPort> makePort() override {
        return std::make_unique<Win32SerialPort>();
    }
};

}  // namespace

std::unique_ptr<PortProvider> makePortProvider() {
    return std::make_unique<Win32PortProvider>();
}

}  // namespace talpir::serial

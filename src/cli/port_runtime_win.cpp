// The command line's port layer on Windows: Win32 ports, the registry's list, plain threads.
#include <thread>

#include "cli/port_runtime.h"
#include "serial/win32/present_ports.h"
#include "serial/win32/win32_serial_port.h"

namespace talpir::cli {

namespace {

class Win32PortRuntime : public PortRuntime {
public:
    std::unique_ptr<link::SerialPort> makePort() override {
        return std::make_unique<link::Win32SerialPort>();
    }

    OpenFailure openFailure(const link::SerialPort& port) override {
        const auto* win32 = dynamic_cast<const link::Win32SerialPort*>(&port);
        return win32 != nullptr ? win32->openFailure() : OpenFailure::Other;
    }

    // The registry knows names only: no description or USB id without the setup API.
    std::vector<PortInfo> listPorts() override {
        std::vector<PortInfo> ports;
        for (const std::string& name : link::presentSerialPorts()) {
            ports.push_back({name, {}, {}, "\\\\.\\" + name});
        }
        return ports;
    }

    void runConcurrently(std::vector<std::function<void()>> bodies) override {
        std::vector<std::thread> threads;
        threads.reserve(bodies.size());
        for (std::function<void()>& body : bodies) {
            threads.emplace_back(std::move(body));
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
};

}  // namespace

std::unique_ptr<PortRuntime> makePortRuntime() {
    return std::make_unique<Win32PortRuntime>();
}

}  // namespace talpir::cli

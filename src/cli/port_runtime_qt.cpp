// The command line's port layer over Qt: QSerialPort ports, QSerialPortInfo's list.
#include <QCoreApplication>
#include <QSerialPortInfo>

#include <cstdio>
#include <thread>

#include "cli/port_runtime.h"
#include "serial/qt/qt_serial_port.h"

namespace talpir::cli {

namespace {

std::string usbId(const QSerialPortInfo& info) {
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier()) {
        return {};
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", info.vendorIdentifier(),
                  info.productIdentifier());
    return text;
}

class QtPortRuntime : public PortRuntime {
public:
    // QSerialPort wants an event dispatcher on its thread, even when it is used blocking.
    QtPortRuntime() : m_app(m_argc, s_argv) {}

    std::unique_ptr<link::SerialPort> makePort() override {
        return std::make_unique<link::QtSerialPort>();
    }

    OpenFailure openFailure(const link::SerialPort& port) override {
        const auto* qt = dynamic_cast<const link::QtSerialPort*>(&port);
        return qt == nullptr || qt->openError().empty() ? OpenFailure::None : OpenFailure::Other;
    }

    std::vector<PortInfo> listPorts() override {
        std::vector<PortInfo> ports;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            ports.push_back({info.portName().toStdString(), info.description().toStdString(),
                             usbId(info), info.systemLocation().toStdString()});
        }
        return ports;
    }

    void runConcurrently(std::vector<std::function<void()>> bodies) override {
        std::vector<std::thread> threads;
        for (std::function<void()>& body : bodies) {
            threads.emplace_back(std::move(body));
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

private:
    inline static char s_name[] = "talpir-flash";
    inline static char* s_argv[] = {s_name, nullptr};
    int m_argc = 1;
    QCoreApplication m_app;
};

}  // namespace

std::unique_ptr<PortRuntime> makePortRuntime() {
    return std::make_unique<QtPortRuntime>();
}

}  // namespace talpir::cli

// A port that takes a device selector for a name: the port it stands for is looked up when it
// is opened, so a device that comes back under another name is found again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "serial/port_info.h"

namespace talpir::serial {

// Passes every call to the inner port. open(name): a port's own name goes through as it is; a
// selector (see device_selector.h) is looked up in what listPorts gives at that moment and the
// port it chose is opened by its systemLocation (its name when that is empty). A selector that
// chooses nothing fails the open with a text: NotFound when no port matches, Unresolved when
// several do or it is malformed.
class SelectingPort : public link::SerialPort {
public:
    // Called on the thread that opens; ports opened side by side call it at the same time.
    using PortLister = std::function<std::vector<PortInfo>()>;

    SelectingPort(std::unique_ptr<link::SerialPort> inner, PortLister listPorts);

    link::OpenResult open(const std::string& name) override;
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    link::ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) override {
        return m_inner->read(buffer, wait);
    }
    bool write(std::span<const std::uint8_t> block) override { return m_inner->write(block); }
    bool discardInput() override { return m_inner->discardInput(); }

    // What the last open gave the inner port (empty when a selector chose nothing): the port a
    // selector stood for, for the log and the operator.
    std::string openedName() const override { return m_openedName; }
    link::SerialPort& inner() { return *m_inner; }

private:
    std::unique_ptr<link::SerialPort> m_inner;
    PortLister m_listPorts;
    std::string m_openedName;
};

}  // namespace talpir::serial

// SelectingPort: looks a selector up at every open and hands the chosen port to the inner one.
#include "serial/selecting_port.h"

#include <utility>

#include "serial/device_selector.h"

namespace talpir::serial {

SelectingPort::SelectingPort(std::unique_ptr<link::SerialPort> inner, PortLister listPorts)
    : m_inner(std::move(inner)), m_listPorts(std::move(listPorts)) {}

link::OpenResult SelectingPort::open(const std::string& name) {
    m_openedName.clear();
    if (!isSelector(name)) {
        m_openedName = name;
        return m_inner->open(name);
    }
    // The port it stood for last time may be gone: a replugged device, a new name.
    m_inner->close();
    const Selection selection = selectPort(name, m_listPorts());
    switch (selection.result) {
        case Selection::Result::Found:
            break;
        case Selection::Result::NotFound:
            return {link::OpenFailure::NotFound, selection.text};
        case Selection::Result::Ambiguous:
        case Selection::Result::Malformed:
            return {link::OpenFailure::Unresolved, selection.text};
    }
    const PortInfo& chosen = selection.ports.front();
    m_openedName = chosen.systemLocation.empty() ? chosen.name : chosen.systemLocation;
    link::OpenResult opened = m_inner->open(m_openedName);
    if (!opened) {
        // The operator named a selector: say which port it led to.
        opened.error = opened.error.empty() ? m_openedName : m_openedName + ": " + opened.error;
        m_openedName.clear();
    }
    return opened;
}

}  // namespace talpir::serial

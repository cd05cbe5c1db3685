// SelectingPort: looks a selector up at every open and hands the chosen port to the inner one.
#include "serial/selecting_port.h"

#include <utility>

#include "serial/device_selector.h"

namespace talpir::serial {

SelectingPort::SelectingPort(std::unique_ptr<link::SerialPort> inner, PortLister listPorts)
    : m_inner(std::move(inner)), m_listPorts(std::move(listPorts)) {}

bool SelectingPort::open(const std::string& name, std::string* error) {
    m_selectionFailure = link::OpenFailure::None;
    m_openedName.clear();
    if (!isSelector(name)) {
        m_openedName = name;
        return m_inner->open(name, error);
    }
    // The port it stood for last time may be gone: a replugged device, a new name.
    m_inner->close();
    const Selection selection = selectPort(name, m_listPorts());
    switch (selection.result) {
        case Selection::Result::Found:
            break;
        case Selection::Result::NotFound:
            return fail(link::OpenFailure::NotFound, selection.text, error);
        case Selection::Result::Ambiguous:
        case Selection::Result::Malformed:
            return fail(link::OpenFailure::Other, selection.text, error);
    }
    const PortInfo& chosen = selection.ports.front();
    m_openedName = chosen.systemLocation.empty() ? chosen.name : chosen.systemLocation;
    std::string words;
    if (m_inner->open(m_openedName, &words)) {
        return true;
    }
    // The operator named a selector: say which port it led to.
    if (error != nullptr) {
        *error = words.empty() ? m_openedName : m_openedName + ": " + words;
    }
    m_openedName.clear();
    return false;
}

link::OpenFailure SelectingPort::openFailure() const {
    return m_selectionFailure != link::OpenFailure::None ? m_selectionFailure
                                                         : m_inner->openFailure();
}

bool SelectingPort::fail(link::OpenFailure failure, const std::string& text, std::string* error) {
    m_selectionFailure = failure;
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

}  // namespace talpir::serial

// The port names a selector offers, in the order an operator counts them.
#pragma once

#include <string>
#include <vector>

#include "serial/port_info.h"

namespace talpir::serial {

// COM2 before COM10: the names compared by their text before the trailing number, then by it.
bool portNameLess(const std::string& a, const std::string& b);

// The names offered whether present or not: COM1 to COM9 on Windows, where operators expect
// them; none elsewhere.
std::vector<std::string> fixedPortNames();

// The present ports' names merged with the fixed ones, each once, ordered by portNameLess.
std::vector<std::string> offeredPortNames(const std::vector<PortInfo>& present,
                                          const std::vector<std::string>& fixed = fixedPortNames());

// An item of a port list: what it shows, and the name it puts into the field when chosen.
struct PortListItem {
    std::string name;
    std::string text;  // "ttyUSB0 — FT232R USB UART"; the name alone when no description
};

// The offered names (as offeredPortNames), each with the present port's description beside it.
std::vector<PortListItem> portListItems(const std::vector<PortInfo>& present,
                                        const std::vector<std::string>& fixed = fixedPortNames());

// The port name a field holds: an item's text (as an editor may complete or keep it) gives
// the item's name; anything else is the name as typed.
std::string portNameInField(const std::string& field, const std::vector<PortListItem>& items);

}  // namespace talpir::serial

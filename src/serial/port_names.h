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

}  // namespace talpir::serial

// Port names: their order, the fixed ones, and what a selector offers.
#include "serial/port_names.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace talpir::serial {

namespace {

// The name without its trailing digits, and the number they make (-1 when none).
std::pair<std::string, long> splitNumber(const std::string& name) {
    std::size_t digits = name.size();
    // The scan runs back over the trailing digits: "COM10" splits into "COM" and 10, and "ttyUSB"
    // into "ttyUSB" and -1.
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) {
        --digits;
    }
    const std::string tail = name.substr(digits);
    // Tails longer than 9 digits count as no number, which keeps stol within range; such names
    // then compare by text alone.
    const long number = tail.empty() || tail.size() > 9 ? -1 : std::stol(tail);
    return {name.substr(0, digits), number};
}

}  // namespace

bool portNameLess(const std::string& a, const std::string& b) {
    const auto [prefixA, numberA] = splitNumber(a);
    const auto [prefixB, numberB] = splitNumber(b);
    // When the prefixes differ or the numbers are equal, plain text decides: "COM01" comes before
    // "COM1", while "COM2" comes before "COM10" by number.
    if (prefixA != prefixB || numberA == numberB) {
        return a < b;
    }
    return numberA < numberB;
}

std::vector<std::string> fixedPortNames() {
    std::vector<std::string> names;
#ifdef _WIN32
    for (int n = 1; n <= 9; ++n) {
        names.push_back("COM" + std::to_string(n));
    }
#endif
    return names;
}

std::vector<std::string> offeredPortNames(const std::vector<PortInfo>& present,
                                          const std::vector<std::string>& fixed) {
    std::vector<std::string> names = fixed;
    for (const PortInfo& port : present) {
        names.push_back(port.name);
    }
    // Sorting puts equal names side by side, so unique leaves a fixed name that is also present
    // only once.
    std::sort(names.begin(), names.end(), portNameLess);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<PortListItem> portListItems(const std::vector<PortInfo>& present,
                                        const std::vector<std::string>& fixed) {
    std::vector<PortListItem> items;
    for (const std::string& name : offeredPortNames(present, fixed)) {
        // The description comes from the first present port with that name; a fixed name with no
        // port shows the name alone.
        const auto port = std::find_if(present.begin(), present.end(),
                                       [&](const PortInfo& info) { return info.name == name; });
        const bool described = port != present.end() && !port->description.empty();
        items.push_back({name, described ? name + " \u2014 " + port->description : name});
    }
    return items;
}

std::string portNameInField(const std::string& field, const std::vector<PortListItem>& items) {
    // Only an exact match with an item's text is translated, so "COM5 — USB-SERIAL CH340" gives
    // "COM5" and any other text is returned unchanged.
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const PortListItem& each) { return each.text == field; });
    return item != items.end() ? item->name : field;
}

}  // namespace talpir::serial

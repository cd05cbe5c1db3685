// talpir-flash ports: the serial ports of this machine, one a line.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "serial/port_provider.h"

namespace talpir::cli {

namespace {

constexpr char kUnknown[] = "-";

// A port as the table shows it.
struct Row {
    std::string name;         // what to give to --port
    std::string description;  // or kUnknown
    std::string usbId;        // "vvvv:pppp" (hex), or kUnknown
    std::string location;     // the device path
};

// Display width of UTF-8 text: descriptions may hold more than ASCII.
std::size_t columns(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width - std::min(width, columns(text)), ' ');
}

void printRows(const std::vector<Row>& rows) {
    std::size_t nameWidth = 0;
    std::size_t descriptionWidth = 0;
    for (const Row& row : rows) {
        nameWidth = std::max(nameWidth, columns(row.name));
        descriptionWidth = std::max(descriptionWidth, columns(row.description));
    }
    for (const Row& row : rows) {
        std::printf("%s  %s  %-9s  %s\n", padded(row.name, nameWidth).c_str(),
                    padded(row.description, descriptionWidth).c_str(), row.usbId.c_str(),
                    row.location.c_str());
    }
}

std::string usbId(const serial::PortInfo& port) {
    if (!port.vendorId || !port.productId) {
        return kUnknown;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", *port.vendorId, *port.productId);
    return text;
}

}  // namespace

int runPorts(serial::PortProvider& provider) {
    std::vector<Row> rows;
    for (const serial::PortInfo& port : provider.listPorts()) {
        rows.push_back({port.name, port.description.empty() ? kUnknown : port.description,
                        usbId(port), port.systemLocation});
    }
    if (rows.empty()) {
        std::puts("no serial ports found");
    } else {
        printRows(rows);
    }
    return kExitOk;
}

}  // namespace talpir::cli

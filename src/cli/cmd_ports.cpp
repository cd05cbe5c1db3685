// talpir-flash ports: the serial ports of this machine, one a line.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/port_runtime.h"

namespace talpir::cli {

namespace {

constexpr char kUnknown[] = "-";

// Display width of UTF-8 text: descriptions may hold more than ASCII.
std::size_t columns(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width - std::min(width, columns(text)), ' ');
}

void printRows(const std::vector<PortInfo>& rows) {
    std::size_t nameWidth = 0;
    std::size_t descriptionWidth = 0;
    for (const PortInfo& row : rows) {
        nameWidth = std::max(nameWidth, columns(row.name));
        descriptionWidth = std::max(descriptionWidth, columns(row.description));
    }
    for (const PortInfo& row : rows) {
        std::printf("%s  %s  %-9s  %s\n", padded(row.name, nameWidth).c_str(),
                    padded(row.description, descriptionWidth).c_str(), row.usbId.c_str(),
                    row.location.c_str());
    }
}

}  // namespace

int runPorts(PortRuntime& runtime) {
    std::vector<PortInfo> rows = runtime.listPorts();
    for (PortInfo& row : rows) {
        if (row.description.empty()) {
            row.description = kUnknown;
        }
        if (row.usbId.empty()) {
            row.usbId = kUnknown;
        }
    }
    if (rows.empty()) {
        std::puts("no serial ports found");
    } else {
        printRows(rows);
    }
    return kExitOk;
}

}  // namespace talpir::cli

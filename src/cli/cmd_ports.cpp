// talpir-flash ports: the serial ports of this machine, a line a port with its details below,
// or one JSON object a port.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/transfer_log.h"
#include "serial/port_provider.h"

namespace talpir::cli {

namespace {

constexpr std::size_t kWidth = 80;  // a terminal's width, the details' lines kept within it
constexpr char kIndent[] = "    ";

// Display width of UTF-8 text: descriptions may hold more than ASCII.
std::size_t columns(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string hexId(std::uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id));
    return text;
}

// The pieces, separated, in indented lines that stay within kWidth; a piece is never split
// (one longer than a line stands alone).
void printPacked(const std::vector<std::string>& pieces, std::string_view separator) {
    // A line broken after a separator keeps it without its spaces: "a, b," then "c".
    const std::string_view lineEnd = separator.substr(0, separator.find_last_not_of(' ') + 1);
    std::string line;
    for (const std::string& piece : pieces) {
        std::string longer = line.empty() ? piece : line + std::string(separator) + piece;
        if (!line.empty() && columns(kIndent) + columns(longer) > kWidth) {
            std::printf("%s%s%.*s\n", kIndent, line.c_str(), static_cast<int>(lineEnd.size()),
                        lineEnd.data());
            longer = piece;
        }
        line = std::move(longer);
    }
    if (!line.empty()) {
        std::printf("%s%s\n", kIndent, line.c_str());
    }
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = std::min(text.find(' ', from), text.size());
        if (end > from) {
            list.push_back(text.substr(from, end - from));
        }
        from = end + 1;
    }
    return list;
}

void printPort(const serial::PortInfo& port, const std::string& advice) {
    std::printf("%s%s%s\n", port.name.c_str(), port.description.empty() ? "" : "  ",
                port.description.c_str());
    std::vector<std::string> details;
    if (!port.systemLocation.empty() && port.systemLocation != port.name) {
        details.push_back(port.systemLocation);
    }
    if (port.vendorId && port.productId) {
        details.push_back("USB " + hexId(*port.vendorId) + ":" + hexId(*port.productId));
    }
    if (!port.serialNumber.empty()) {
        details.push_back("serial number " + port.serialNumber);
    }
    if (!port.manufacturer.empty()) {
        details.push_back("manufacturer " + port.manufacturer);
    }
    if (!port.location.empty()) {
        details.push_back("location " + port.location);
    }
    if (port.latencyTimerMs) {
        details.push_back("latency timer " + std::to_string(*port.latencyTimerMs) + " ms");
    }
    printPacked(details, ", ");
    if (!advice.empty()) {
        printPacked(words(advice), " ");
    }
}

std::string jsonLine(const serial::PortInfo& port, const std::string& advice) {
    JsonMembers members;
    members.text("name", port.name)
        .text("path", port.systemLocation)
        .text("description", port.description)
        .text("manufacturer", port.manufacturer)
        .text("serial_number", port.serialNumber);
    if (port.vendorId && port.productId) {
        members.text("vendor_id", hexId(*port.vendorId)).text("product_id", hexId(*port.productId));
    }
    members.text("location", port.location);
    if (port.latencyTimerMs && *port.latencyTimerMs >= 0) {
        members.count("latency_timer_ms", static_cast<std::uint64_t>(*port.latencyTimerMs));
    }
    if (!advice.empty()) {
        members.text("latency_advice", advice);
    }
    return members.line();
}

}  // namespace

int runPorts(serial::PortProvider& provider, bool json) {
    const std::vector<serial::PortInfo> ports = provider.listPorts();
    if (ports.empty() && !json) {
        std::puts("no serial ports found");
    }
    for (const serial::PortInfo& port : ports) {
        const std::string advice = provider.latencyAdvice(port);
        if (json) {
            std::fputs(jsonLine(port, advice).c_str(), stdout);
        } else {
            printPort(port, advice);
        }
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitUsage;
}

}  // namespace talpir::cli

// Device selectors: the forms, matching, and the texts of a lookup that chose nothing.
#include "serial/device_selector.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "link/texts.h"
#include "serial/ascii_text.h"
#include "serial/texts.h"

namespace talpir::serial {

namespace {

constexpr std::string_view kUsbPrefix = "usb:";
constexpr std::string_view kPathPrefix = "usb-path:";
using ascii::equalNoCase;
using ascii::parseId;
using ascii::startsWithNoCase;
using link::texts::fillIn;

std::string hexId(std::uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id));
    return text;
}

// "ttyUSB0 (0403:6001, серийный номер A1, место 1-1.2)": enough to write a narrower selector.
std::string portIdentity(const PortInfo& port) {
    // Each known fact becomes one part: the id pair only when both ids are known, then the serial
    // number and the location when not empty.
    std::vector<std::string> parts;
    if (port.vendorId && port.productId) {
        parts.push_back(hexId(*port.vendorId) + ":" + hexId(*port.productId));
    }
    if (!port.serialNumber.empty()) {
        parts.push_back(texts::kSerialNumber + port.serialNumber);
    }
    if (!port.location.empty()) {
        parts.push_back(texts::kLocation + port.location);
    }
    // The first part opens the parenthesis and the later ones follow commas, so a port with no
    // known facts shows its bare name with no empty "()".
    std::string text = port.name;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? " (" : ", ") + parts[i];
    }
    return parts.empty() ? text : text + ")";
}

}  // namespace

bool isSelector(std::string_view name) {
    return startsWithNoCase(name, kUsbPrefix) || startsWithNoCase(name, kPathPrefix);
}

std::optional<DeviceSelector> parseSelector(std::string_view name) {
    DeviceSelector selector;
    if (startsWithNoCase(name, kPathPrefix)) {
        // Everything after the prefix is the location, colons included; "usb-path:" alone is
        // malformed.
        selector.location = name.substr(kPathPrefix.size());
        if (selector.location.empty()) {
            return std::nullopt;
        }
        return selector;
    }
    if (!startsWithNoCase(name, kUsbPrefix)) {
        return std::nullopt;
    }
    const std::string_view body = name.substr(kUsbPrefix.size());
    const std::size_t first = body.find(':');
    if (first == std::string_view::npos) {
        // With no colon after the prefix the whole body is a serial number, so "usb:6001" asks for
        // serial "6001", and a bare "usb:" is malformed.
        selector.serialNumber = body;
        return body.empty() ? std::nullopt : std::optional(selector);
    }
    // When there is no second colon, second is npos and the length below runs past the end, so
    // substr takes the rest: "usb:0403:6001" gives product 0x6001.
    const std::size_t second = body.find(':', first + 1);
    selector.vendorId = parseId(body.substr(0, first));
    selector.productId = parseId(body.substr(first + 1, second - first - 1));
    if (second != std::string_view::npos) {
        // Only the second colon is searched for, so "usb:0403:6001:SE:RI" gives vendor 0x0403,
        // product 0x6001 and serial "SE:RI".
        selector.serialNumber = body.substr(second + 1);
        // A trailing colon, as in "usb:0403:6001:", names an empty serial and is malformed.
        if (selector.serialNumber.empty()) {
            return std::nullopt;
        }
    }
    // Both ids must parse: "usb:0403:" (empty product) or "usb:0403:g1" give no selector.
    if (!selector.vendorId || !selector.productId) {
        return std::nullopt;
    }
    return selector;
}

bool selectorMatches(const DeviceSelector& selector, const PortInfo& port) {
    // An asked-for id compared with a port whose id is unknown is unequal, so ports without USB
    // ids never match an id selector.
    if (selector.vendorId && selector.vendorId != port.vendorId) {
        return false;
    }
    if (selector.productId && selector.productId != port.productId) {
        return false;
    }
    // A port with no known serial number fails any selector that names one.
    if (!selector.serialNumber.empty() && !equalNoCase(selector.serialNumber, port.serialNumber)) {
        return false;
    }
    return selector.location.empty() || equalNoCase(selector.location, port.location);
}

Selection selectPort(std::string_view name, const std::vector<PortInfo>& ports) {
    Selection selection;
    const std::optional<DeviceSelector> selector = parseSelector(name);
    if (!selector) {
        selection.result = Selection::Result::Malformed;
        selection.text = fillIn(texts::kSelectorMalformed, {name});
        return selection;
    }
    // All matching ports are collected rather than the first, so an ambiguous selector can list
    // every candidate.
    std::copy_if(ports.begin(), ports.end(), std::back_inserter(selection.ports),
                 [&](const PortInfo& port) { return selectorMatches(*selector, port); });
    if (selection.ports.empty()) {
        selection.result = Selection::Result::NotFound;
        selection.text = fillIn(texts::kSelectorNotFound, {name});
    } else if (selection.ports.size() > 1) {
        selection.result = Selection::Result::Ambiguous;
        std::string list;
        for (const PortInfo& port : selection.ports) {
            list += (list.empty() ? "" : ", ") + portIdentity(port);
        }
        selection.text = fillIn(texts::kSelectorAmbiguous, {name, list});
    } else {
        // A single match leaves text empty and the one port in ports.
        selection.result = Selection::Result::Found;
    }
    return selection;
}

}  // namespace talpir::serial

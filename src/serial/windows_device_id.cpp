// Windows device ids: "ENUMERATOR\DEVICE\INSTANCE", the device part a list of tokens.
#include "serial/windows_device_id.h"

#include <utility>
#include <vector>

#include "serial/ascii_text.h"

namespace talpir::serial {

namespace {

using ascii::equalNoCase;
using ascii::startsWithNoCase;

constexpr std::string_view kVendorToken = "VID_";
constexpr std::string_view kProductToken = "PID_";
constexpr std::string_view kInterfaceToken = "MI_";  // a composite device's function

// The text before the first separator and the text after it (empty when there is none).
std::pair<std::string_view, std::string_view> splitFirst(std::string_view text, char separator) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        return {text, {}};
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto [part, rest] = splitFirst(text, separator);
        parts.push_back(part);
        if (part.size() == text.size()) {
            return parts;
        }
        text = rest;
    }
}

// The system makes an instance id up ("5&2B4E2A6F&0&3") when a device has no serial number;
// a '&' is what tells it from one.
bool madeUp(std::string_view instance) {
    return instance.find('&') != std::string_view::npos;
}

}  // namespace

WindowsDeviceId parseWindowsDeviceId(std::string_view id) {
    WindowsDeviceId parsed;
    const auto [enumerator, rest] = splitFirst(id, '\\');
    const auto [device, instance] = splitFirst(rest, '\\');
    // FTDI's own bus driver names its ports "VID_0403+PID_6001+<serial><port letter>"; its
    // hardware ids ("FTDIBUS\COMPORT&VID_0403&PID_6001") are written as USB's are.
    const bool ftdi = equalNoCase(enumerator, "FTDIBUS");
    if (!ftdi && !equalNoCase(enumerator, "USB")) {
        return parsed;
    }
    const bool ftdiPorts = ftdi && device.find('+') != std::string_view::npos;
    std::string_view ftdiSerial;
    for (const std::string_view token : splitAll(device, ftdiPorts ? '+' : '&')) {
        if (startsWithNoCase(token, kVendorToken)) {
            parsed.vendorId = ascii::parseId(token.substr(kVendorToken.size()));
        } else if (startsWithNoCase(token, kProductToken)) {
            parsed.productId = ascii::parseId(token.substr(kProductToken.size()));
        } else if (startsWithNoCase(token, kInterfaceToken)) {
            parsed.interface = true;
        } else if (ftdiPorts && parsed.productId && ftdiSerial.empty()) {
            ftdiSerial = token;
        }
    }
    if (!parsed.vendorId || !parsed.productId) {
        return WindowsDeviceId{};
    }
    if (ftdiPorts) {
        // The letter is there with or without a serial number: the chip's port, A to H.
        if (!ftdiSerial.empty() && ftdiSerial.back() >= 'A' && ftdiSerial.back() <= 'Z') {
            parsed.portLetter = ftdiSerial.back();
            ftdiSerial.remove_suffix(1);
        }
        if (!madeUp(ftdiSerial)) {
            parsed.serialNumber = ftdiSerial;
        }
        return parsed;
    }
    if (!parsed.interface && !madeUp(instance)) {
        parsed.serialNumber = instance;
    }
    return parsed;
}

}  // namespace talpir::serial

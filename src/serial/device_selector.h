// Choosing a port by the adapter behind it: `usb:SERIAL`, `usb:VID:PID`, `usb:VID:PID:SERIAL`
// and `usb-path:LOCATION`, looked up in the ports present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/port_info.h"

namespace talpir::serial {

// The parts a selector asks for; what it leaves empty matches anything.
//
// The colons decide the form, never the look of the text: `usb:X` (no colon after the prefix)
// is always a serial number, even when X looks like a hex id ("0001", "6001"); `usb:X:Y` is
// always a vendor and product id; with a third part, everything after the second colon is the
// serial number, so a serial that holds a colon is chosen as `usb:VID:PID:SE:RI:AL`.
struct DeviceSelector {
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::string serialNumber;
    std::string location;
};

// A name that begins `usb:` or `usb-path:` (in any case, as Windows names are): a selector,
// well formed or not. Every other name is a port's own name.
bool isSelector(std::string_view name);

// The selector a name holds; none when it is malformed (or is no selector at all). Ids are
// hexadecimal, 1 to 4 digits; serial numbers and locations are not empty.
std::optional<DeviceSelector> parseSelector(std::string_view name);

// Ids compare as numbers; serial numbers and locations without regard to ASCII case, as
// Windows writes them in upper case in its instance ids.
bool selectorMatches(const DeviceSelector& selector, const PortInfo& port);

// How a selector was looked up among the ports present.
struct Selection {
    enum class Result { Found, NotFound, Ambiguous, Malformed };
    Result result = Result::NotFound;
    std::vector<PortInfo> ports;  // Found: the one port; Ambiguous: every port that matched
    std::string text;             // why nothing was chosen (Russian); empty when Found
};

Selection selectPort(std::string_view selector, const std::vector<PortInfo>& ports);

}  // namespace talpir::serial
